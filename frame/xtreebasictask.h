#pragma once

#include <QList>
#include <QRunnable>
#include <QString>

#include <atomic>

class QObject;
class QTreeWidgetItem;

// Background work over a list of tree-widget items, run once on the global thread pool. It
// reports only by posting XTreeBasicTaskEvent events to its receiver and never touches a
// widget. A stop request is looked at before each item, so an item that has begun is finished.
class XTreeBasicTask : public QRunnable
{
public:
    XTreeBasicTask();
    XTreeBasicTask(const XTreeBasicTask &) = delete;
    XTreeBasicTask &operator=(const XTreeBasicTask &) = delete;

    // Posting TaskEnd is the last thing run() does with the task, so a receiver may delete the
    // task when it handles that event (with auto-deletion off).
    void run() override;
    ~XTreeBasicTask() override;
    // The work on one item; leaves its outcome in result and message.
    virtual void doTask(QTreeWidgetItem *item);
    virtual void postTaskEvent(int type, QTreeWidgetItem *item);

    // The only field another thread writes while the task runs.
    std::atomic<bool> stop{false};
    QObject *receiver = nullptr;
    int result = 0;
    QString message;
    // Not owned; the owner keeps the list and its items alive and unchanged during the run.
    QList<QTreeWidgetItem *> *items = nullptr;
};
