/*
 * Drives whole runs from the window: it writes small Visual Studio project files into a temporary
 * working directory, lists them, clicks Start and follows the task events the window receives.
 * RunWatcher, an event filter on the window, records each event together with the item's state
 * column and the status text as they were before the window handled it, and it can act on the GUI
 * thread at a chosen event. gateHandler, a Qt message handler, holds the worker at the start of a
 * chosen project until the run's stop flag is set, so a stop or close arrives while that project
 * is in progress. After each run, the filters files, directory listings and item states show what
 * was written, left alone or reported.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <functional>

#include "cfgsort.h"
#include "fileconverttask.h"
#include "fileitemdata.h"
#include "kestrum.h"
#include "leaseholder.h"
#include "qfiletreeitem.h"
#include "xfilelistwidget.h"
#include "xlogger.h"
#include "xstatusbarlabel.h"
#include "xtreebasictaskevent.h"
#include "testfiles.h"

namespace {

// Status label texts at the start and end of a run, and the state text of a line whose filters
// file is absent.
const QString Started = QStringLiteral("开始转换...");
const QString Finished = QStringLiteral("完成转换。");
const QString Missing = QStringLiteral("filters文件不存在");

// Minimal project with two compile items and one header. ProjectItems lists their Include values,
// which checkFilters expects to find in every written filters file.
const char ProjectText[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Project DefaultTargets=\"Build\" ToolsVersion=\"4.0\" "
    "xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
    "  <ItemGroup>\n"
    "    <ClCompile Include=\"main.cpp\" />\n"
    "    <ClCompile Include=\"src\\util.cpp\" />\n"
    "    <ClInclude Include=\"src\\util.h\" />\n"
    "  </ItemGroup>\n"
    "</Project>\n";
const QStringList ProjectItems{"main.cpp", "src\\util.cpp", "src\\util.h"};
// A filters file with no item groups: a run has every item left to place, and a test can recognize
// an untouched file by comparing bytes.
const char EmptyFilters[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Project ToolsVersion=\"4.0\" xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
    "</Project>\n";


// Returns an empty array when the file cannot be opened, so an unreadable file compares unequal to
// EmptyFilters.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The project files p1.vcxproj ... pN.vcxproj in their own directories under root.
QStringList makeProjects(const QString &root, int count, bool withFilters)
{
    QStringList paths;
    // Numbered from 1, so project i lives at root/di/pi.vcxproj, with its filters file, when
    // requested, beside it as pi.vcxproj.filters.
    for (int i = 1; i <= count; ++i) {
        const QString dir = QStringLiteral("%1/d%2").arg(root).arg(i);
        QDir().mkpath(dir);
        const QString path = QStringLiteral("%1/p%2.vcxproj").arg(dir).arg(i);
        writeFile(path, ProjectText);
        if (withFilters)
            writeFile(path + QStringLiteral(".filters"), EmptyFilters);
        paths << path;
    }
    return paths;
}

// Every project item stands in the filters file, each with a filter that is defined there.
QString checkFilters(const QString &path)
{
    QDomDocument doc;
    // Parsed without namespace processing, so tag names are compared as they are written in the
    // file.
    if (!doc.setContent(readFile(path), false))
        return QStringLiteral("does not parse");
    QStringList defined;
    QMap<QString, QString> filterOf;
    const QDomNodeList groups = doc.elementsByTagName(QStringLiteral("ItemGroup"));
    for (int g = 0; g < groups.size(); ++g) {
        for (QDomElement e = groups.at(g).firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString include = e.attribute(QStringLiteral("Include"));
            if (e.tagName() == QLatin1String("Filter")) {
                // 38 is the length of a braced GUID, so each Filter must carry one.
                if (e.firstChildElement(QStringLiteral("UniqueIdentifier")).text().size() != 38)
                    return QStringLiteral("filter without identifier: ") + include;
                defined << include;
            } else {
                // Every non-Filter element maps its Include to the text of its Filter child; for a
                // duplicate Include, the last one wins.
                filterOf.insert(include, e.firstChildElement(QStringLiteral("Filter")).text());
            }
        }
    }
    // An empty string means success; otherwise the first problem found is returned.
    for (const QString &item : ProjectItems) {
        if (!filterOf.contains(item))
            return QStringLiteral("item missing: ") + item;
        if (filterOf.value(item).isEmpty() || !defined.contains(filterOf.value(item)))
            return QStringLiteral("item without a defined filter: ") + item;
    }
    return QString();
}

// Holds the worker at the start of one project until the run's stop flag is set, so that a
// stop or a close arrives exactly while that project is being worked on.
QtMessageHandler previousHandler = nullptr;
// Absolute path of the project whose start holds the worker; an empty value turns the gate off.
QString gatedProject;
// Atomic because the GUI thread sets it while the held thread polls it.
std::atomic<XTreeBasicTask *> gateTask{nullptr};
// Set when the 30-second wait runs out. cleanup fails the test on it, so a gate that never opened
// shows up as a failure rather than a hang.
std::atomic<bool> gateTimedOut{false};

void gateHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Matches only the start message that quotes the gated project's path, so messages for other
    // projects pass straight through.
    if (!gatedProject.isEmpty() && message.startsWith(QStringLiteral("开始任务项"))
        && message.contains(QLatin1Char('"') + gatedProject + QLatin1Char('"'))) {
        // Blocks whichever thread logged the message, polling the task's stop flag and yielding
        // between polls.
        const QDeadlineTimer deadline(30000);
        for (;;) {
            XTreeBasicTask *task = gateTask.load();
            if (task && task->stop.load())
                break;
            if (deadline.hasExpired()) {
                gateTimedOut = true;
                break;
            }
            QThread::yieldCurrentThread();
        }
    }
    // After the wait, the message still goes on to the handler that was installed before this one.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Sees the progress events before the window handles them.
class RunWatcher : public QObject
{
public:
    // One task event as the watcher saw it, with the item's state and the status text captured
    // before the window acted on it.
    struct Seen
    {
        int type;
        QTreeWidgetItem *item;
        int result;
        QString message;
        QString stateBefore;
        QString statusBefore;
    };

    // Installing itself on the window makes its filter run before the window's own event handling.
    RunWatcher(Kestrum &window, XStatusBarLabel *statusLabel) : status(statusLabel) { window.installEventFilter(this); }

    QList<Seen> seen;
    // Called with the event and the number of ItemBegin events seen so far.
    std::function<void(XTreeBasicTaskEvent *, int)> onEvent;

    QList<int> types() const
    {
        QList<int> list;
        for (const Seen &s : seen)
            list << s.type;
        return list;
    }
    QList<QTreeWidgetItem *> begun() const
    {
        QList<QTreeWidgetItem *> list;
        for (const Seen &s : seen)
            if (s.type == XTreeBasicTaskEvent::ItemBegin)
                list << s.item;
        return list;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const int type = event->type();
        // Only events whose type lies in the range from TaskBegin to TaskEnd are recorded.
        if (type >= XTreeBasicTaskEvent::TaskBegin && type <= XTreeBasicTaskEvent::TaskEnd) {
            auto *taskEvent = static_cast<XTreeBasicTaskEvent *>(event);
            // Column 3 is the state column; both texts are read before the window changes them.
            seen << Seen{type, taskEvent->item, taskEvent->result, taskEvent->message(),
                         taskEvent->item ? taskEvent->item->text(3) : QString(), status->text()};
            // Counted before onEvent is called, so the count passed to it includes the current
            // ItemBegin: it is 2 at the second project's start.
            if (type == XTreeBasicTaskEvent::ItemBegin)
                ++itemBegins;
            if (onEvent)
                onEvent(taskEvent, itemBegins);
        }
        // The base class returns false, so the window still receives every event.
        return QObject::eventFilter(watched, event);
    }

private:
    // The status label whose text each Seen records.
    XStatusBarLabel *status;
    int itemBegins = 0;
};

// Lists the projects; returns them in the order the sorted list shows them.
QStringList addInDisplayOrder(Kestrum &window, const QStringList &projects)
{
    // The list sorts as items are added, so the shown order can differ from the order given;
    // callers index projects by the order returned here.
    for (const QString &project : projects)
        window.addProjectFile(QFileInfo(project));
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("twFiles"));
    QStringList shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        shown << static_cast<QFileTreeItem *>(list->topLevelItem(i))->fileData->projectFile.filePath();
    return shown;
}

} // namespace

// A run from the window, as a user starts, follows, stops and closes it.
class TestKestrumRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fullRun();
    void emptyList();
    void stopDuringSecondProject();
    void closeDuringRun();
    void stopAfterLastProject();
    void leaseWaitEnded_data();
    void leaseWaitEnded();
    void foreignEventsIgnored();

private:
    struct Ui
    {
        XFileListWidget *list;
        QPushButton *stop;
        QToolButton *start;
        XStatusBarLabel *status;
    };
    static Ui controls(Kestrum &window);
    static bool isIdle(const Ui &ui);

    QTemporaryDir *dir = nullptr;
    QString oldCurrent;
};

void TestKestrumRun::initTestCase()
{
    // closeDuringRun and leaseWaitEnded close the window, and the application must not quit when
    // they do.
    QApplication::setQuitOnLastWindowClosed(false);
    XLogger::createInstance(0);
    // Installed once for the whole case; previousHandler keeps the chain to the handler that was
    // there before.
    previousHandler = qInstallMessageHandler(gateHandler);
}

void TestKestrumRun::init()
{
    // A new directory for each test, made current so that the settings file and relative paths
    // resolve inside it.
    dir = new QTemporaryDir;
    QVERIFY2(dir->isValid(), qPrintable(dir->errorString()));
    oldCurrent = QDir::currentPath();
    QDir::setCurrent(dir->path());
    // As the program starts: defaults, then the settings file of the working directory.
    CfgSort::createInstance(1)->loadFile(QStringLiteral("./kestrum.cfg"));
    gatedProject.clear();
    gateTask = nullptr;
    gateTimedOut = false;
}

void TestKestrumRun::cleanup()
{
    // Waits for every worker first, so nothing still logs, polls the gate or touches files when
    // the gate is cleared and the directory deleted.
    QThreadPool::globalInstance()->waitForDone();
    gatedProject.clear();
    gateTask = nullptr;
    // A timed-out gate means the stop flag was never set while the project was held.
    QVERIFY(!gateTimedOut);
    CfgSort::destroyInstance();
    QDir::setCurrent(oldCurrent);
    delete dir;
    dir = nullptr;
}

TestKestrumRun::Ui TestKestrumRun::controls(Kestrum &window)
{
    return Ui{window.findChild<XFileListWidget *>(QStringLiteral("twFiles")),
              window.findChild<QPushButton *>(QStringLiteral("btStop")),
              window.findChild<QToolButton *>(QStringLiteral("btStart")),
              window.findChild<XStatusBarLabel *>()};
}

bool TestKestrumRun::isIdle(const Ui &ui)
{
    // Idle means Start on, Stop off, sorting on and both delete actions enabled; fullRun checks
    // that a run reverses every one of these.
    return ui.start->isEnabled() && !ui.stop->isEnabled() && ui.list->isSortingEnabled()
        && ui.list->delSelAction->isEnabled() && ui.list->delAllAction->isEnabled();
}

void TestKestrumRun::fullRun()
{
    // Three projects without filters files, so each one is listed with the Missing state.
    QStringList projects = makeProjects(dir->path(), 3, false);
    // A filters "file" that is a directory cannot be backed up or read: that line fails.
    const QString broken = dir->filePath(QStringLiteral("d4/p4.vcxproj"));
    QVERIFY(QDir().mkpath(broken + QStringLiteral(".filters")));
    QVERIFY(writeFile(broken, ProjectText));
    projects << broken;

    Kestrum window;
    window.show();
    const Ui ui = controls(window);
    for (const QString &project : projects)
        window.addProjectFile(QFileInfo(project));
    // Sorting by file name in descending order puts p4 first, since "p4" > "p3" > "p2" > "p1" as
    // strings, so the broken project runs first.
    ui.list->sortItems(1, Qt::DescendingOrder);
    QList<QTreeWidgetItem *> shown;
    for (int i = 0; i < ui.list->topLevelItemCount(); ++i)
        shown << ui.list->topLevelItem(i);
    QCOMPARE(shown.first()->text(1), QStringLiteral("p4.vcxproj"));

    RunWatcher watcher(window, ui.status);
    bool runningState = false;
    // At the first ItemBegin, while the run is surely going, every idle condition must be
    // reversed.
    watcher.onEvent = [&](XTreeBasicTaskEvent *, int begins) {
        if (begins == 1)
            runningState = !ui.start->isEnabled() && ui.stop->isEnabled() && !ui.list->isSortingEnabled()
                && !ui.list->delSelAction->isEnabled() && !ui.list->delAllAction->isEnabled();
    };
    QTest::mouseClick(ui.start, Qt::LeftButton);
    // Right after the click, before any event has arrived, the window is already out of idle.
    QVERIFY(!isIdle(ui));
    QTRY_COMPARE_WITH_TIMEOUT(ui.status->text(), Finished, 20000);

    QVERIFY(runningState);
    QVERIFY(isIdle(ui));
    using E = XTreeBasicTaskEvent;
    // TaskBegin, then four begin/end pairs in turn, then TaskEnd, so projects never overlap.
    QCOMPARE(watcher.types(), (QList<int>{E::TaskBegin, E::ItemBegin, E::ItemEnd, E::ItemBegin, E::ItemEnd,
                                          E::ItemBegin, E::ItemEnd, E::ItemBegin, E::ItemEnd, E::TaskEnd}));
    // The lines run in the order shown at Start, and the order holds.
    QCOMPARE(watcher.begun(), shown);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(ui.list->topLevelItem(i), shown.at(i));

    for (const RunWatcher::Seen &s : watcher.seen) {
        if (s.type == E::ItemBegin) {
            // Before its start, the broken line shows no state because something exists at its
            // filters path; the other lines show Missing. Every start sees the started status.
            QCOMPARE(s.stateBefore, s.item == shown.first() ? QString() : Missing);
            QCOMPARE(s.statusBefore, Started);
        } else if (s.type == E::ItemEnd) {
            // Each item's begin has set the in-progress text by the time its end arrives.
            QCOMPARE(s.stateBefore, QStringLiteral("开始..."));
        } else if (s.type == E::TaskEnd) {
            QCOMPARE(s.statusBefore, Started);
        }
    }

    // Index 2 is the first ItemEnd, after TaskBegin and the first ItemBegin.
    const RunWatcher::Seen failed = watcher.seen.at(2);
    QCOMPARE(failed.item, shown.first());
    QVERIFY(failed.result < 0);
    QVERIFY(!failed.message.isEmpty());
    // The failure reaches the state column as the error prefix followed by the event's message, in
    // red.
    QCOMPARE(shown.first()->text(3), QStringLiteral("错误：") + failed.message);
    QCOMPARE(shown.first()->foreground(3).color(), QColor(Qt::red));
    // The directory standing at the filters path is left in place.
    QVERIFY(QFileInfo(broken + QStringLiteral(".filters")).isDir());
    for (int i = 1; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i)->text(3), QStringLiteral("完成"));
        QCOMPARE(shown.at(i)->foreground(3).color(), QColor(Qt::black));
        QCOMPARE(shown.at(i)->foreground(3).style(), Qt::SolidPattern);
    }
    // The three good projects got filters files that place every item under a defined filter.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(checkFilters(projects.at(i) + QStringLiteral(".filters")), QString());
    // The last line run becomes the current item.
    QCOMPARE(ui.list->currentItem(), shown.last());
}

void TestKestrumRun::emptyList()
{
    Kestrum window;
    window.show();
    const Ui ui = controls(window);
    RunWatcher watcher(window, ui.status);
    QTest::mouseClick(ui.start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.status->text(), Finished, 20000);
    // An empty list still begins and ends the task, with no item events between.
    QCOMPARE(watcher.types(), (QList<int>{XTreeBasicTaskEvent::TaskBegin, XTreeBasicTaskEvent::TaskEnd}));
    QCOMPARE(watcher.seen.last().statusBefore, Started);
    QVERIFY(isIdle(ui));
}

void TestKestrumRun::stopDuringSecondProject()
{
    const QStringList unordered = makeProjects(dir->path(), 5, false);
    Kestrum window;
    window.show();
    const Ui ui = controls(window);
    // Display order, so projects.at(1) is the second line to run.
    const QStringList projects = addInDisplayOrder(window, unordered);
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < controls(window).list->topLevelItemCount(); ++i)
        items << controls(window).list->topLevelItem(i);

    RunWatcher watcher(window, ui.status);
    bool stopGreyed = false;
    watcher.onEvent = [&](XTreeBasicTaskEvent *event, int begins) {
        // At the second project's start, the task is recorded for the gate, then Stop is clicked
        // on the GUI thread. The held worker can go on only once that click has set the stop flag.
        if (event->type() == XTreeBasicTaskEvent::ItemBegin && begins == 2) {
            gateTask = event->task;
            QTest::mouseClick(ui.stop, Qt::LeftButton);
            // Right after Stop, both buttons are off until the run ends.
            stopGreyed = !ui.stop->isEnabled() && !ui.start->isEnabled();
        }
    };
    // Made absolute to match the path quoted in the start message.
    gatedProject = QFileInfo(projects.at(1)).absoluteFilePath();
    QTest::mouseClick(ui.start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.status->text(), Finished, 20000);

    QVERIFY(stopGreyed);
    QVERIFY(isIdle(ui));
    QCOMPARE(watcher.begun(), items.mid(0, 2));
    QCOMPARE(watcher.seen.last().type, int(XTreeBasicTaskEvent::TaskEnd));
    // An aborted run ends with result 1 and its own message.
    QCOMPARE(watcher.seen.last().result, 1);
    QCOMPARE(watcher.seen.last().message, QStringLiteral("中止任务"));
    // The second project, already in progress when Stop was clicked, is still finished in full.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(items.at(i)->text(3), QStringLiteral("完成"));
        QCOMPARE(checkFilters(projects.at(i) + QStringLiteral(".filters")), QString());
    }
    // Later lines are untouched: no filters file is created, and they keep their Missing state in
    // red.
    for (int i = 2; i < 5; ++i) {
        QCOMPARE(items.at(i)->text(3), Missing);
        QCOMPARE(items.at(i)->foreground(3).color(), QColor(Qt::red));
        QVERIFY(!QFile::exists(projects.at(i) + QStringLiteral(".filters")));
    }
}

// Closing waits for the project in progress, leaves the later ones alone, and only then takes
// the controls into the settings: the backup switch turned off during the run still holds
// for the project in progress.
void TestKestrumRun::closeDuringRun()
{
    const QStringList unordered = makeProjects(dir->path(), 5, true);
    Kestrum window;
    window.show();
    const Ui ui = controls(window);
    const QStringList projects = addInDisplayOrder(window, unordered);
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < controls(window).list->topLevelItemCount(); ++i)
        items << controls(window).list->topLevelItem(i);

    RunWatcher watcher(window, ui.status);
    bool closed = false;
    // At the second project's start, backup is switched off and the window closed, both on the GUI
    // thread while the worker is held. close() must therefore end the gate's wait, since it
    // returns only after the run has.
    watcher.onEvent = [&](XTreeBasicTaskEvent *event, int begins) {
        if (event->type() == XTreeBasicTaskEvent::ItemBegin && begins == 2) {
            gateTask = event->task;
            window.findChild<QCheckBox *>(QStringLiteral("cbBackupFile"))->setChecked(false);
            closed = window.close();
        }
    };
    gatedProject = QFileInfo(projects.at(1)).absoluteFilePath();
    QTest::mouseClick(ui.start, Qt::LeftButton);
    // close() runs inside the event filter, and the flag is set once it returns.
    QTRY_VERIFY_WITH_TIMEOUT(closed, 20000);

    // The run has returned by the time close() does.
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    QVERIFY(!window.isVisible());
    // Closing took the unchecked switch into the settings.
    QVERIFY(!CfgSort::instance()->BackupFile);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(checkFilters(projects.at(i) + QStringLiteral(".filters")), QString());
        // Three files each: the project, the filters file and the backup made while the switch
        // still held for the run.
        QCOMPARE(QDir(QFileInfo(projects.at(i)).absolutePath()).entryList(QDir::Files).size(), 3);
    }
    for (int i = 2; i < 5; ++i) {
        // Later projects keep their filters files byte for byte and gain no backup.
        QCOMPARE(readFile(projects.at(i) + QStringLiteral(".filters")), QByteArray(EmptyFilters));
        QCOMPARE(QDir(QFileInfo(projects.at(i)).absolutePath()).entryList(QDir::Files).size(), 2);
    }

    // What the run still had queued reaches a window that no longer holds it.
    QCoreApplication::processEvents();
    QCOMPARE(watcher.seen.last().type, int(XTreeBasicTaskEvent::TaskEnd));
    // The window no longer applies them: the second line's state and the status text stay as they
    // were when it closed.
    QCOMPARE(items.at(1)->text(3), QString());
    QCOMPARE(ui.status->text(), Started);
}

void TestKestrumRun::stopAfterLastProject()
{
    const QStringList projects = makeProjects(dir->path(), 1, false);
    Kestrum window;
    window.show();
    const Ui ui = controls(window);
    QTreeWidgetItem *item = window.addProjectFile(QFileInfo(projects.first()));

    RunWatcher watcher(window, ui.status);
    // Stop is clicked after the only project has ended, when nothing remains to stop.
    watcher.onEvent = [&](XTreeBasicTaskEvent *event, int) {
        if (event->type() == XTreeBasicTaskEvent::ItemEnd)
            QTest::mouseClick(ui.stop, Qt::LeftButton);
    };
    QTest::mouseClick(ui.start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.status->text(), Finished, 20000);
    QCOMPARE(watcher.seen.last().type, int(XTreeBasicTaskEvent::TaskEnd));
    // Result 0, not the aborted run's 1: a stop with nothing left to do changes the outcome in no
    // way.
    QCOMPARE(watcher.seen.last().result, 0);
    QCOMPARE(item->text(3), QStringLiteral("完成"));
    QVERIFY(isIdle(ui));
}

void TestKestrumRun::leaseWaitEnded_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("stop button") << false;
    QTest::newRow("window closed") << true;
}

// A file server's lease that its holder never gives up: a stop or a close ends the run's wait
// for it at once. A wait not ended would last until the system breaks the lease, and the file
// would then be saved.
void TestKestrumRun::leaseWaitEnded()
{
#ifndef Q_OS_LINUX
    QSKIP("leases are Linux's");
#else
    QFETCH(bool, byClosing);
    // A project with an existing filters file, which the lease covers.
    const QString project = makeProjects(dir->path(), 1, true).first();
    const QString filters = project + QStringLiteral(".filters");
    Kestrum window;
    window.show();
    const Ui ui = controls(window);
    QTreeWidgetItem *item = window.addProjectFile(QFileInfo(project));
    // Declared after the window, so given up before the window ends: a failing run's wait then
    // ends there instead of holding the window up.
    LeaseHolder holder;
    // F_WRLCK asks for a write lease; the test is skipped where the file system refuses one.
    if (!holder.take(filters, F_WRLCK, LeaseHolder::NeverGivesUp))
        QSKIP("this file system takes no leases");

    QTest::mouseClick(ui.start, Qt::LeftButton);
    // Waits until the holder reports the lease broken, which the test takes as the run waiting on
    // the file.
    QTRY_VERIFY_WITH_TIMEOUT(holder.broken, 20000);
    if (byClosing) {
        QVERIFY(window.close());
        // The run has returned by the time close() does.
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    } else {
        QTest::mouseClick(ui.stop, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ui.status->text(), Finished, 20000);
        // An ended wait reports the file as left unchanged, in red, and the window returns to
        // idle.
        QCOMPARE(item->text(3), QStringLiteral("错误：整理已中止，文件未改动。"));
        QCOMPARE(item->foreground(3).color(), QColor(Qt::red));
        QVERIFY(isIdle(ui));
    }
    // Given up only now, after the run has ended, so anything written would have had to happen
    // during the wait.
    holder.release();
    // Unchanged bytes, and a listing that includes hidden files shows no backup or other file was
    // left beside the project.
    QCOMPARE(readFile(filters), QByteArray(EmptyFilters));
    QCOMPARE(QDir(QFileInfo(project).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("p1.vcxproj"), QStringLiteral("p1.vcxproj.filters")}));
#endif
}

void TestKestrumRun::foreignEventsIgnored()
{
    const QStringList projects = makeProjects(dir->path(), 1, false);
    Kestrum window;
    window.show();
    const Ui ui = controls(window);
    QTreeWidgetItem *item = window.addProjectFile(QFileInfo(projects.first()));
    // A marker text that any handling of the posted events would replace.
    ui.status->setText(QStringLiteral("idle"));

    // A task the window did not start. Its events, and those with no task at all, must be ignored.
    FileConvertTask stranger;
    for (XTreeBasicTask *task : {static_cast<XTreeBasicTask *>(&stranger), static_cast<XTreeBasicTask *>(nullptr)}) {
        for (int type : {XTreeBasicTaskEvent::TaskBegin, XTreeBasicTaskEvent::ItemBegin,
                         XTreeBasicTaskEvent::ItemEnd, XTreeBasicTaskEvent::TaskEnd}) {
            auto *event = new XTreeBasicTaskEvent(type);
            event->task = task;
            // Item events carry the listed item, so a handled event would change that item's
            // state.
            event->item = type == XTreeBasicTaskEvent::ItemBegin || type == XTreeBasicTaskEvent::ItemEnd ? item
                                                                                                          : nullptr;
            // A negative result, which fullRun shows marking a line as failed when the window
            // handles it.
            event->result = -1;
            QCoreApplication::postEvent(&window, event);
        }
    }
    // Delivers every posted event before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(ui.status->text(), QStringLiteral("idle"));
    // Still Missing, the state it had when it was listed without a filters file.
    QCOMPARE(item->text(3), Missing);
    QVERIFY(isIdle(ui));
}

// Creates the application, then runs each private slot as a test between init and cleanup.
QTEST_MAIN(TestKestrumRun)
#include "tst_kestrumrun.moc"
