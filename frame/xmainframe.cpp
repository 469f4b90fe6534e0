/*
 * Sets up the menus and the status label in initFrame and keeps at most one log viewer, made on
 * first request and deleted when the frame closes or is destroyed. The Log action and a left press
 * on the status label both lead to showLog, and About leads to showAbout; both are virtual, so a
 * derived window can replace them. Exit goes through close(), so it passes closeEvent like any
 * other close.
 */
#include "xmainframe.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "xlogdialog.h"
#include "xstatusbarlabel.h"

XMainFrame::XMainFrame(QWidget *parent)
    : QMainWindow(parent)
    , fileMenu(nullptr)
    , exitAction(nullptr)
    , helpMenu(nullptr)
    , logAction(nullptr)
    , aboutAction(nullptr)
    , statusLabel(nullptr)
    , logDialog(nullptr)
{
}

XMainFrame::~XMainFrame()
{
    // The viewer has no parent: a frame destroyed without a close event must not leave it.
    delete logDialog;
}

void XMainFrame::initFrame()
{
    exitAction = new QAction(tr("退出"), this);
    // A status tip appears in the status bar while the pointer rests on the menu entry.
    exitAction->setStatusTip(exitAction->text());
    connect(exitAction, &QAction::triggered, this, &XMainFrame::slot_atExit);

    logAction = new QAction(tr("日志"), this);
    logAction->setStatusTip(logAction->text());
    connect(logAction, &QAction::triggered, this, &XMainFrame::slot_atLog);

    aboutAction = new QAction(tr("关于"), this);
    aboutAction->setStatusTip(aboutAction->text());
    connect(aboutAction, &QAction::triggered, this, &XMainFrame::slot_atAbout);

    fileMenu = menuBar()->addMenu(tr("文件"));
    fileMenu->addAction(exitAction);

    helpMenu = menuBar()->addMenu(tr("帮助"));
    helpMenu->addAction(logAction);
    helpMenu->addAction(aboutAction);

    statusLabel = new XStatusBarLabel(statusBar(), Qt::WindowFlags());
    statusLabel->setFrameShape(QFrame::NoFrame);
    statusLabel->setFrameShadow(QFrame::Plain);
    connect(statusLabel, &XStatusBarLabel::sign_clicked, this, &XMainFrame::slot_atLog);
    // Permanent widgets sit at the right and are not covered by temporary status messages.
    statusBar()->addPermanentWidget(statusLabel, 0);
}

void XMainFrame::setStatusText(const QString &text)
{
    statusLabel->setText(text);
}

// The base hooks do nothing; a derived window overrides them.
void XMainFrame::setRunning(bool running)
{
    Q_UNUSED(running);
}

void XMainFrame::updateData(bool save)
{
    Q_UNUSED(save);
}

void XMainFrame::showAbout()
{
}

void XMainFrame::showLog()
{
    // None yet: created and shown; minimized: restored; visible: activated; hidden after a close:
    // shown again, which reloads its text.
    if (!logDialog) {
        logDialog = new XLogDialog(nullptr);
        logDialog->show();
    } else if (logDialog->windowState() & Qt::WindowMinimized) {
        logDialog->showNormal();
    } else if (!logDialog->isHidden()) {
        logDialog->activateWindow();
    } else {
        logDialog->show();
    }
}

void XMainFrame::closeEvent(QCloseEvent *event)
{
    // Deleting the viewer closes its window together with the frame.
    if (logDialog) {
        delete logDialog;
        logDialog = nullptr;
    }
    updateData(true);
    event->accept();
}

void XMainFrame::slot_atExit()
{
    close();
}

void XMainFrame::slot_atLog()
{
    showLog();
}

void XMainFrame::slot_atAbout()
{
    showAbout();
}
