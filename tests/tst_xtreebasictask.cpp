/*
 * Tests the run loop of XTreeBasicTask on the global thread pool. Each run must post TaskBegin,
 * then an ItemBegin/ItemEnd pair per item, then TaskEnd, to its receiver. The tests also check
 * what each event carries, which lines are logged, and how the stop flag and a list that changes
 * during the run are handled. ScriptedTask gives each doTask call a scripted result, and it can
 * block on a semaphore so the test thread can set the stop flag while an item is being worked.
 * Receiver copies every event into a Record and renders them as "type result message item" strings
 * for comparison. HoldAfterEndTask and Receiver's deleteTaskOnEnd together cover a task that is
 * deleted as soon as TaskEnd arrives.
 */
#include <QList>
#include <QSemaphore>
#include <QThreadPool>
#include <QTreeWidgetItem>
#include <QtTest>

#include <atomic>
#include <functional>

#include "xlogger.h"
#include "xtreebasictask.h"
#include "xtreebasictaskevent.h"

namespace {

// Saved in initTestCase and restored in cleanupTestCase, so messages reach the earlier handler
// again after the tests.
QtMessageHandler previousHandler = nullptr;

// Everything goes into the in-memory log; warnings also reach QtTest so that they are seen.
void chainedHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // messageHandler receives every message first, which is how log output reaches the logger that
    // logWithoutTime reads.
    messageHandler(type, context, message);
    // Info messages stay in the in-memory log only; every other type is also passed to the handler
    // that was installed before.
    if (type != QtInfoMsg && previousHandler)
        previousHandler(type, context, message);
}

QString addressOf(const void *pointer)
{
    // Lowercase hex with a "0x" prefix; for example, a pointer with value 0x1f0 becomes "0x1f0".
    // logLine uses this to build the expected task address.
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

// The log lines without their time stamp ("yyyy-MM-dd hh:mm:ss ").
QStringList logWithoutTime()
{
    QStringList lines;
    for (const QString &line : XLogger::instance()->lines())
        lines.append(line.mid(20));
    return lines;
}

// One scripted outcome for a doTask call: result and message are copied into the task, and block
// makes the call wait at the gate first.
struct Step
{
    int result = 0;
    QString message;
    bool block = false;
};

// doTask follows a script, one step per call; a blocking step waits until the test opens the gate.
class ScriptedTask : public XTreeBasicTask
{
public:
    QList<Step> script;
    // Incremented on the pool thread and read by the test thread, hence atomic.
    std::atomic<int> calls{0};
    // Released by the pool thread when it reaches a blocking step; the test waits on it before
    // setting stop, then releases gate to let doTask go on.
    QSemaphore entered;
    QSemaphore gate;
    // Run by doTask before its step, on the pool thread.
    std::function<void()> sideEffect;

    void doTask(QTreeWidgetItem *) override
    {
        // Past the end of the script, value() yields a default Step: result 0, an empty message
        // and no blocking.
        const Step step = script.value(calls++);
        // Runs after calls was incremented, so during the first item calls is 1.
        if (sideEffect)
            sideEffect();
        if (step.block) {
            entered.release();
            gate.tryAcquire(1, 60000); // bounded, so a failing test cannot hang the pool
        }
        // The task's result and message are what the events posted after this call carry.
        result = step.result;
        message = step.message;
    }
};

// Holds run() right after it has posted TaskEnd until the receiver has deleted the task, so
// any later use of the task by run() is a use after free, whatever the thread timing.
QSemaphore taskDeleted;

class HoldAfterEndTask : public XTreeBasicTask
{
public:
    void postTaskEvent(int type, QTreeWidgetItem *item) override
    {
        // The base call posts the event first, so TaskEnd is already queued for the receiver
        // before run() is held.
        XTreeBasicTask::postTaskEvent(type, item);
        if (type == XTreeBasicTaskEvent::TaskEnd)
            taskDeleted.tryAcquire(1, 60000);
    }
};

class Receiver : public QObject
{
    Q_OBJECT

public:
    struct Record
    {
        int type;
        int result;
        QString message;
        QTreeWidgetItem *item;
        XTreeBasicTask *task;
        QList<QTreeWidgetItem *> *items;
    };

    QList<Record> records;
    int ended = 0;
    bool deleteTaskOnEnd = false;

    bool event(QEvent *e) override
    {
        XTreeBasicTaskEvent::markReceived(e);
        const int type = e->type();
        // Only types 1001 to 1004 are task events; anything else goes to the base class.
        if (type < XTreeBasicTaskEvent::TaskBegin || type > XTreeBasicTaskEvent::TaskEnd)
            return QObject::event(e);
        auto *taskEvent = static_cast<XTreeBasicTaskEvent *>(e);
        // Every field is copied now, because the task may be deleted below and later events read
        // the task fields again.
        records.append({type, taskEvent->result, taskEvent->message(), taskEvent->item,
                        taskEvent->task, taskEvent->items});
        if (type == XTreeBasicTaskEvent::TaskEnd) {
            ++ended;
            if (deleteTaskOnEnd) {
                // Deletes the task on the receiver's thread, then releases the semaphore so the
                // held run() can go on past its TaskEnd post.
                delete taskEvent->task;
                taskDeleted.release();
            }
        }
        return true;
    }

    // One text per event, "type result message item", items named by their position in list.
    QStringList describe(const QList<QTreeWidgetItem *> &list) const
    {
        QStringList texts;
        for (const Record &r : records) {
            const qsizetype index = list.indexOf(r.item);
            // "-" means the event has no item, "?" an item not in the list, and "i<n>" the item at
            // index n.
            const QString item = r.item ? (index >= 0 ? QStringLiteral("i%1").arg(index) : QStringLiteral("?"))
                                        : QStringLiteral("-");
            // An empty message leaves two spaces, for example "1001 0  -"; a failed second item
            // gives "1003 -1 坏了 i1".
            texts.append(QStringLiteral("%1 %2 %3 %4").arg(r.type).arg(r.result).arg(r.message, item));
        }
        return texts;
    }
};

} // namespace

class tst_XTreeBasicTask : public QObject
{
    Q_OBJECT

private:
    QList<QTreeWidgetItem *> list;

    // The list owns these items; cleanup deletes them after each test.
    void makeItems(int count)
    {
        for (int i = 0; i < count; ++i)
            list.append(new QTreeWidgetItem(QTreeWidgetItem::Type));
    }

    // Runs the task on the global pool and waits until run() has returned.
    static void runToEnd(XTreeBasicTask *task, Receiver *receiver)
    {
        task->receiver = receiver;
        // Auto-delete is off because the tests own the task, mostly on the stack.
        task->setAutoDelete(false);
        QThreadPool::globalInstance()->start(task);
        // QTRY spins the event loop, which delivers the posted events; waitForDone then makes sure
        // run() itself has returned.
        QTRY_COMPARE_WITH_TIMEOUT(receiver->ended, 1, 30000);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    }

    // Every event must carry the same task pointer and the same items list pointer.
    static void checkIdentity(const Receiver &receiver, const XTreeBasicTask *task, QList<QTreeWidgetItem *> *items)
    {
        for (const Receiver::Record &r : receiver.records) {
            QCOMPARE(r.task, task);
            QCOMPARE(r.items, items);
        }
    }

    static QString logLine(const char *text, const void *task)
    {
        // Builds the expected log text after the stamp: "i ", the message, the task address, and a
        // trailing space.
        return QStringLiteral("i ") + QString::fromUtf8(text) + QLatin1Char(' ') + addressOf(task) + QLatin1Char(' ');
    }

private Q_SLOTS:
    void initTestCase()
    {
        XLogger::createInstance(0);
        previousHandler = qInstallMessageHandler(chainedHandler);
    }

    void init()
    {
        // Called before each test function; the tests then compare the whole log against only
        // their own lines.
        XLogger::createInstance(1);
    }

    void cleanup()
    {
        // Waits for the pool before deleting items that a task might still be working on.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        qDeleteAll(list);
        list.clear();
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        XLogger::destroyInstance();
    }

    void initialState()
    {
        const XTreeBasicTask task;
        QCOMPARE(task.stop.load(), false);
        QCOMPARE(task.receiver, nullptr);
        QCOMPARE(task.result, 0);
        QCOMPARE(task.message, QString());
        QCOMPARE(task.items, nullptr);
        // A new task deletes itself after running unless setAutoDelete(false) is called, as
        // runToEnd does.
        QVERIFY(task.autoDelete());

        QCOMPARE(int(XTreeBasicTaskEvent::TaskBegin), 1001);
        QCOMPARE(int(XTreeBasicTaskEvent::ItemBegin), 1002);
        QCOMPARE(int(XTreeBasicTaskEvent::ItemEnd), 1003);
        QCOMPARE(int(XTreeBasicTaskEvent::TaskEnd), 1004);
        const XTreeBasicTaskEvent event(XTreeBasicTaskEvent::ItemEnd);
        QCOMPARE(int(event.type()), 1003);
        QCOMPARE(event.task, nullptr);
        QCOMPARE(event.result, 0);
        QCOMPARE(event.message(), QString());
        QCOMPARE(event.items, nullptr);
        QCOMPARE(event.item, nullptr);
    }

    // Each row pairs a script, one step per item, with the exact events expected from the
    // receiver.
    void sequence_data()
    {
        QTest::addColumn<QList<Step>>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all succeed")
                << QList<Step>{{0, {}}, {0, {}}}
                << QStringList{"1001 0  -", "1002 0  i0", "1003 0  i0", "1002 0  i1", "1003 0  i1", "1004 0  -"};
        // A failing item does not steer the loop; ItemBegin carries what the item before left.
        QTest::newRow("failure in the middle")
                << QList<Step>{{0, {}}, {-1, QStringLiteral("坏了")}, {0, {}}}
                << QStringList{"1001 0  -", "1002 0  i0", "1003 0  i0", "1002 0  i1", "1003 -1 坏了 i1",
                               "1002 -1 坏了 i2", "1003 0  i2", "1004 0  -"};
        // When the last item fails, TaskEnd carries that item's result and message.
        QTest::newRow("last fails")
                << QList<Step>{{0, {}}, {-1, QStringLiteral("坏了")}}
                << QStringList{"1001 0  -", "1002 0  i0", "1003 0  i0", "1002 0  i1", "1003 -1 坏了 i1",
                               "1004 -1 坏了 -"};
    }

    void sequence()
    {
        QFETCH(QList<Step>, script);
        QFETCH(QStringList, expected);
        // One item per script step, so every step is used exactly once.
        makeItems(int(script.size()));
        Receiver receiver;
        ScriptedTask task;
        task.script = script;
        task.items = &list;

        runToEnd(&task, &receiver);
        QCOMPARE(receiver.describe(list), expected);
        checkIdentity(receiver, &task, &list);
        QCOMPARE(task.calls.load(), int(script.size()));
        // An uninterrupted run logs exactly two lines, both with the task's address.
        QCOMPARE(logWithoutTime(), (QStringList{logLine("任务启动。任务=", &task), logLine("任务结束。任务=", &task)}));
    }

    void nothingToWorkOn_data()
    {
        QTest::addColumn<bool>("nullList");
        QTest::addColumn<bool>("stopRequested");
        QTest::newRow("null list") << true << false;
        QTest::newRow("null list, stop requested") << true << true;
        QTest::newRow("empty list, stop requested") << false << true;
    }

    // Without items the stop flag is never looked at: the outcome stays the initial one.
    void nothingToWorkOn()
    {
        QFETCH(bool, nullList);
        QFETCH(bool, stopRequested);
        Receiver receiver;
        ScriptedTask task;
        // A null list pointer and an empty list must both produce only TaskBegin and TaskEnd.
        task.items = nullList ? nullptr : &list;
        task.stop = stopRequested;

        runToEnd(&task, &receiver);
        QCOMPARE(receiver.describe(list), (QStringList{"1001 0  -", "1004 0  -"}));
        checkIdentity(receiver, &task, task.items);
        QCOMPARE(task.result, 0);
        QCOMPARE(task.message, QString());
        QCOMPARE(logWithoutTime(), (QStringList{logLine("任务启动。任务=", &task), logLine("任务结束。任务=", &task)}));
    }

    void stopBeforeFirstItem()
    {
        makeItems(2);
        Receiver receiver;
        ScriptedTask task;
        task.script = {{0, {}}, {0, {}}};
        task.items = &list;
        // Stop is set before the run starts: doTask is never called, TaskEnd carries result 1 with
        // the stop message, and an extra stop line is logged.
        task.stop = true;

        runToEnd(&task, &receiver);
        QCOMPARE(receiver.describe(list), (QStringList{"1001 0  -", "1004 1 中止任务 -"}));
        QCOMPARE(task.calls.load(), 0);
        QCOMPARE(logWithoutTime(), (QStringList{logLine("任务启动。任务=", &task), logLine("任务中止。任务=", &task),
                                                logLine("任务结束。任务=", &task)}));
    }

    // The item being worked is finished and reported; the next pass ends the loop.
    void stopDuringItem()
    {
        makeItems(3);
        Receiver receiver;
        ScriptedTask task;
        task.script = {{-1, QStringLiteral("坏了"), true}, {0, {}}, {0, {}}};
        task.items = &list;
        task.receiver = &receiver;
        task.setAutoDelete(false);

        QThreadPool::globalInstance()->start(&task);
        // Waits until the pool thread is blocked inside the first item, so stop is set while that
        // item is still being worked.
        QVERIFY(task.entered.tryAcquire(1, 30000));
        task.stop = true;
        task.gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(receiver.ended, 1, 30000);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));

        // The first item's failure still appears in its ItemEnd, but TaskEnd carries result 1 and
        // the stop message instead.
        QCOMPARE(receiver.describe(list),
                 (QStringList{"1001 0  -", "1002 0  i0", "1003 -1 坏了 i0", "1004 1 中止任务 -"}));
        QCOMPARE(task.calls.load(), 1);
        QCOMPARE(logWithoutTime(), (QStringList{logLine("任务启动。任务=", &task), logLine("任务中止。任务=", &task),
                                                logLine("任务结束。任务=", &task)}));
    }

    // The size test ends the loop first: no stop line, and TaskEnd carries the last outcome.
    void stopDuringLastItem()
    {
        makeItems(2);
        Receiver receiver;
        ScriptedTask task;
        // The block is on the last item, so stop is set only when no item is left to start.
        task.script = {{0, {}}, {-1, QStringLiteral("坏了"), true}};
        task.items = &list;
        task.receiver = &receiver;
        task.setAutoDelete(false);

        QThreadPool::globalInstance()->start(&task);
        QVERIFY(task.entered.tryAcquire(1, 30000));
        task.stop = true;
        task.gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(receiver.ended, 1, 30000);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));

        QCOMPARE(receiver.describe(list), (QStringList{"1001 0  -", "1002 0  i0", "1003 0  i0", "1002 0  i1",
                                                       "1003 -1 坏了 i1", "1004 -1 坏了 -"}));
        QCOMPARE(logWithoutTime(), (QStringList{logLine("任务启动。任务=", &task), logLine("任务结束。任务=", &task)}));
    }

    // A derived task may change its own list from doTask: the loop goes by the current size.
    void listShrinksDuringRun()
    {
        makeItems(3);
        QTreeWidgetItem *last = list.last();
        Receiver receiver;
        ScriptedTask task;
        task.script = {{0, {}}, {0, {}}, {0, {}}};
        task.items = &list;
        // The first call removes the third item, so the loop works two items and makes only two
        // doTask calls.
        task.sideEffect = [&task] {
            if (task.calls == 1)
                task.items->removeLast();
        };

        runToEnd(&task, &receiver);
        // The removed item is put back so that describe can name items by index and cleanup
        // deletes it too.
        list.append(last);
        QCOMPARE(receiver.describe(list),
                 (QStringList{"1001 0  -", "1002 0  i0", "1003 0  i0", "1002 0  i1", "1003 0  i1", "1004 0  -"}));
    }

    // The owner may delete the task as soon as TaskEnd arrives; run() is held after that post
    // until the deletion has happened, so a late use of the task shows under AddressSanitizer.
    void receiverDeletesTaskOnEnd()
    {
        makeItems(2);
        Receiver receiver;
        receiver.deleteTaskOnEnd = true;
        // Allocated on the heap because the receiver deletes it when TaskEnd arrives.
        auto *task = new HoldAfterEndTask;
        // The address is kept as a plain value, since the task pointer dangles once the receiver
        // has deleted it.
        const void *address = task;
        task->items = &list;
        task->receiver = &receiver;
        task->setAutoDelete(false);

        QThreadPool::globalInstance()->start(task);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.ended, 1, 30000);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        // Two items give six events: TaskBegin, two ItemBegin/ItemEnd pairs, and TaskEnd.
        QCOMPARE(receiver.records.size(), 6);
        QCOMPARE(receiver.records.last().type, int(XTreeBasicTaskEvent::TaskEnd));
        QCOMPARE(logWithoutTime(), (QStringList{logLine("任务启动。任务=", address), logLine("任务结束。任务=", address)}));
    }
};

// A GUI-less main is enough, since the tree items are used without any widget.
QTEST_GUILESS_MAIN(tst_XTreeBasicTask)
#include "tst_xtreebasictask.moc"
