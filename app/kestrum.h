#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "xmainframe.h"

class QCloseEvent;
class QEvent;
class QFileInfo;
class QTreeWidgetItem;
class FileConvertTask;
class ProjectIndex;
class QFileTreeItem;
class Ui_Kestrum;

// The organizer window: the project list, the organizing options and the run controls.
class Kestrum : public XMainFrame
{
    Q_OBJECT

public:
    explicit Kestrum(QWidget *parent = nullptr);
    ~Kestrum() override;

    void setRunning(bool running) override;
    // true copies the controls into the settings, false the settings into the controls.
    void updateData(bool save) override;
    void showAbout() override;

    // The first listed entry of the same file as info (QFileInfo's equality), or null.
    QFileTreeItem *findFileItem(const QFileInfo &info);
    // The entry of that project file: the one already listed, or a new one; never null.
    QFileTreeItem *addProjectFile(const QFileInfo &info);
    // 0 when the path is on the list afterwards, -1 when nothing exists there.
    int openPath(QString path);
    // Lists every project file of the directory tree: files before subdirectories, by name.
    void addDirectory(QString path);
    // Lists the files chosen in the Add File dialog, those whose text names them.
    void addFiles(const QStringList &files);
    // Says in the log and the status bar that a path text cannot hold was left off the list.
    void refusePath(const QByteArray &path);

protected:
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void on_btStart_clicked();
    void on_btStop_clicked();
    void on_btAddFile_clicked();
    void on_btAddPath_clicked();

private:
    void initUi();
    void fillComboHistory();
    // Waits for the run to return and deletes its task.
    void finishRun();

    FileConvertTask *currentTask;
    // The lines of the current run, in display order; the task reads them through items.
    QList<QTreeWidgetItem *> runItems;
    Ui_Kestrum *ui;
    ProjectIndex *projectIndex;
};
