#pragma once

#include <QMainWindow>

class QAction;
class QCloseEvent;
class QMenu;
class XLogDialog;
class XStatusBarLabel;

// The base of an application's main window: File and Help menus, a clickable status
// label that opens the log viewer, and hooks through which the window plugs in.
class XMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    explicit XMainFrame(QWidget *parent = nullptr);
    ~XMainFrame() override;

    // Called once by the derived window, after its own form is set up.
    void initFrame();
    void setStatusText(const QString &text);

    virtual void setRunning(bool running);
    // true copies the controls into the settings, false the settings into the controls.
    virtual void updateData(bool save);
    virtual void showAbout();
    virtual void showLog();

protected:
    void closeEvent(QCloseEvent *event) override;

    QMenu *fileMenu;
    QAction *exitAction;
    QMenu *helpMenu;
    QAction *logAction;
    QAction *aboutAction;
    XStatusBarLabel *statusLabel;
    // A top-level window of its own, owned through this pointer.
    XLogDialog *logDialog;

protected Q_SLOTS:
    void slot_atExit();
    void slot_atLog();
    void slot_atAbout();
};
