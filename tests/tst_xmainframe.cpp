/*
 * Tests the main-window frame: the menu bar and status-bar label it builds, and how its log viewer
 * is opened, reused, restored and deleted. TestFrame exposes the frame's protected members and
 * records every updateData and showAbout call, so each test can check which hooks ran. Every test
 * function builds its own frame, and cleanup checks afterwards that no log viewer is left among
 * the top-level windows. The logger exists for the whole run, so the viewer can show what was
 * appended to it.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

#include "xlogdialog.h"
#include "xlogger.h"
#include "xmainframe.h"
#include "xstatusbarlabel.h"

namespace {
// A window as an application derives it: its own form first, then the frame.
class TestFrame : public XMainFrame
{
public:
    using XMainFrame::aboutAction;
    using XMainFrame::exitAction;
    using XMainFrame::fileMenu;
    using XMainFrame::helpMenu;
    using XMainFrame::logAction;
    using XMainFrame::logDialog;
    using XMainFrame::statusLabel;

    // Each save flag passed to updateData, in call order; closeDeletesViewer expects one true per
    // close of the frame.
    QList<bool> updates;
    int aboutCalls = 0;

    TestFrame()
    {
        setCentralWidget(new QWidget(this));
        // initFrame comes after setCentralWidget, so the frame's menus, actions and status label
        // are added to a window whose own form is already in place.
        initFrame();
    }

    void updateData(bool save) override { updates << save; }
    void showAbout() override { ++aboutCalls; }
};

// Counts the mouse presses that arrive at a widget.
class PressCounter : public QObject
{
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // The base filter returns false, so the press is only counted and still reaches the widget
        // as before.
        return QObject::eventFilter(watched, event);
    }
};

// Scans every top-level widget rather than trusting frame.logDialog, so a second viewer or one
// left behind after its frame is gone is still found.
QList<XLogDialog *> viewers()
{
    QList<XLogDialog *> found;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *viewer = qobject_cast<XLogDialog *>(window))
            found << viewer;
    }
    return found;
}

QString viewerText(XLogDialog *viewer)
{
    // Reads the viewer's text through its QTextEdit child found by the object name "teLog".
    return viewer->findChild<QTextEdit *>(QStringLiteral("teLog"))->toPlainText();
}
} // namespace

class tst_XMainFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { XLogger::createInstance(0); }
    void cleanupTestCase() { XLogger::destroyInstance(); }
    // Runs after every test function and data row, so a viewer that outlives its test fails that
    // same test.
    void cleanup() { QCOMPARE(viewers().size(), 0); }

    void menusAndStatusBar()
    {
        TestFrame frame;
        const QList<QAction *> bar = frame.menuBar()->actions();
        QCOMPARE(bar.size(), 2);
        QCOMPARE(bar.at(0)->menu(), frame.fileMenu);
        QCOMPARE(bar.at(1)->menu(), frame.helpMenu);
        QCOMPARE(frame.fileMenu->title(), QStringLiteral("文件"));
        QCOMPARE(frame.helpMenu->title(), QStringLiteral("帮助"));
        QCOMPARE(frame.fileMenu->actions(), QList<QAction *>{frame.exitAction});
        // The help menu holds the log action first and the about action second.
        QCOMPARE(frame.helpMenu->actions(), (QList<QAction *>{frame.logAction, frame.aboutAction}));

        const QList<QPair<QAction *, QString>> actions{{frame.exitAction, QStringLiteral("退出")},
                                                       {frame.logAction, QStringLiteral("日志")},
                                                       {frame.aboutAction, QStringLiteral("关于")}};
        for (const auto &[action, text] : actions) {
            QCOMPARE(action->text(), text);
            QCOMPARE(action->statusTip(), text);
            // The actions are children of the frame itself, not of the menus that show them.
            QCOMPARE(action->parent(), &frame);
        }

        XStatusBarLabel *label = frame.statusLabel;
        QCOMPARE(label->parent(), frame.statusBar());
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
        QCOMPARE(label->frameShadow(), QFrame::Plain);
        QVERIFY(label->text().isEmpty());
        frame.setStatusText(QStringLiteral("开始转换..."));
        QCOMPARE(label->text(), QStringLiteral("开始转换..."));

        // The about action reaches only the showAbout override: no viewer is made and updateData
        // is not called.
        frame.aboutAction->trigger();
        QCOMPARE(frame.aboutCalls, 1);
        QVERIFY(!frame.logDialog);
        QVERIFY(frame.updates.isEmpty());
    }

    void statusLabelPress_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("left") << Qt::LeftButton << true;
        QTest::newRow("right") << Qt::RightButton << false;
        QTest::newRow("middle") << Qt::MiddleButton << false;
    }

    // Only a left press on the status label emits sign_clicked and opens the viewer. For every
    // button, the filter on the status bar must count zero presses, so no press reaches the bar
    // through the label.
    void statusLabelPress()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, opens);

        TestFrame frame;
        frame.show();
        // Waits for the window to be exposed, so the synthetic mouse events land on a shown
        // widget.
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        PressCounter barPresses;
        frame.statusBar()->installEventFilter(&barPresses);
        QSignalSpy clicked(frame.statusLabel, &XStatusBarLabel::sign_clicked);

        QTest::mousePress(frame.statusLabel, button);
        QTest::mouseRelease(frame.statusLabel, button);

        QCOMPARE(clicked.count(), opens ? 1 : 0);
        QCOMPARE(frame.logDialog != nullptr, opens);
        QCOMPARE(viewers().size(), opens ? 1 : 0);
        if (opens)
            QVERIFY(frame.logDialog->isVisible());
        QCOMPARE(barPresses.presses, 0);
    }

    void repeatedRequests()
    {
        TestFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        frame.logAction->trigger();
        XLogDialog *viewer = frame.logDialog;
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        // The viewer is a separate top-level window with no parent, and it is not modal, so the
        // frame stays usable while it is open.
        QVERIFY(!viewer->parent());
        QVERIFY(!viewer->isModal());
        QVERIFY(QTest::qWaitForWindowExposed(viewer));

        // Visible: the same viewer is activated, no second one appears.
        frame.activateWindow();
        // Activation goes through the window system asynchronously, so the check retries until the
        // frame is active.
        QTRY_COMPARE(QApplication::activeWindow(), &frame);
        frame.logAction->trigger();
        QCOMPARE(frame.logDialog, viewer);
        QCOMPARE(viewers(), QList<XLogDialog *>{viewer});
        QTRY_COMPARE(QApplication::activeWindow(), viewer);

        // Minimized: restored.
        viewer->showMinimized();
        QVERIFY(viewer->windowState() & Qt::WindowMinimized);
        // showLog is called directly here; it must give the same result as triggering logAction.
        frame.showLog();
        QCOMPARE(frame.logDialog, viewer);
        QCOMPARE(viewer->windowState(), Qt::WindowNoState);
        QVERIFY(viewer->isVisible());

        // Closed: the same viewer comes back with what was logged meanwhile.
        viewer->close();
        QVERIFY(viewer->isHidden());
        // Appended while the viewer is hidden: the reopened viewer must still end with this line.
        XLogger::instance()->append(QStringLiteral("logged while closed"));
        frame.showLog();
        QCOMPARE(frame.logDialog, viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewerText(viewer).endsWith(QStringLiteral("logged while closed")));
        QCOMPARE(viewers().size(), 1);
        QVERIFY(frame.updates.isEmpty());
    }

    void closeDeletesViewer_data()
    {
        QTest::addColumn<bool>("viaExit");
        QTest::addColumn<bool>("viewerOpen");
        QTest::newRow("close, viewer open") << false << true;
        QTest::newRow("exit action, viewer open") << true << true;
        QTest::newRow("close, no viewer") << false << false;
    }

    // Whether the frame is closed directly or through the exit action, updateData(true) runs once,
    // and the viewer is destroyed and forgotten. The row without a viewer checks that closing
    // works when none was ever opened.
    void closeDeletesViewer()
    {
        QFETCH(bool, viaExit);
        QFETCH(bool, viewerOpen);

        TestFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        if (viewerOpen)
            frame.showLog();
        // A QPointer becomes null when the dialog is destroyed, which a raw pointer copy would not
        // show.
        QPointer<XLogDialog> viewer = frame.logDialog;
        QCOMPARE(viewer.isNull(), !viewerOpen);

        if (viaExit)
            frame.exitAction->trigger();
        else
            QVERIFY(frame.close());

        QVERIFY(viewer.isNull());
        QVERIFY(!frame.logDialog);
        QVERIFY(viewers().isEmpty());
        QVERIFY(frame.isHidden());
        QCOMPARE(frame.updates, QList<bool>{true});

        // A request after the close makes a new viewer.
        frame.showLog();
        QVERIFY(frame.logDialog);
        QVERIFY(frame.logDialog->isVisible());
        QCOMPARE(viewers(), QList<XLogDialog *>{frame.logDialog});
        // The frame is shown again because the first close hid it; the second close must also call
        // updateData(true) and remove the new viewer.
        frame.show();
        QVERIFY(frame.close());
        QVERIFY(viewers().isEmpty());
        QCOMPARE(frame.updates, (QList<bool>{true, true}));
    }

    void destroyedWithoutClose()
    {
        auto *frame = new TestFrame;
        frame->showLog();
        QPointer<XLogDialog> viewer = frame->logDialog;
        QVERIFY(viewer);
        // Deleting the frame without closing it must still destroy the viewer, even though the
        // viewer has no parent.
        delete frame;
        QVERIFY(viewer.isNull());
    }
};

QTEST_MAIN(tst_XMainFrame)
#include "tst_xmainframe.moc"
