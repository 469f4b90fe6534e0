#include "xtreebasictask.h"

#include <QCoreApplication>

#include "xinfostream.h"
#include "xlogger.h"
#include "xtreebasictaskevent.h"

XTreeBasicTask::XTreeBasicTask() = default;

XTreeBasicTask::~XTreeBasicTask() = default;

void XTreeBasicTask::run()
{
    const void *const self = this;
    infoLog() << "任务启动。任务=" << self;
    postTaskEvent(XTreeBasicTaskEvent::TaskBegin, nullptr);
    if (items) {
        // The size is read again on every pass; stop is looked at only before an item.
        for (qsizetype i = 0; i < items->size(); ++i) {
            if (stop.load()) {
                result = 1;
                message = QStringLiteral("中止任务");
                infoLog() << "任务中止。任务=" << self;
                break;
            }
            QTreeWidgetItem *item = items->at(i);
            postTaskEvent(XTreeBasicTaskEvent::ItemBegin, item);
            doTask(item);
            postTaskEvent(XTreeBasicTaskEvent::ItemEnd, item);
        }
    }
    // Logged before the post: once TaskEnd is queued the receiver may delete the task.
    infoLog() << "任务结束。任务=" << self;
    postTaskEvent(XTreeBasicTaskEvent::TaskEnd, nullptr);
}

void XTreeBasicTask::doTask(QTreeWidgetItem *)
{
}

void XTreeBasicTask::postTaskEvent(int type, QTreeWidgetItem *item)
{
    QObject *const target = receiver;
    auto *event = new XTreeBasicTaskEvent(type);
    event->task = this;
    event->result = result;
    event->setMessage(message);
    event->items = items;
    event->item = item;
    // From here on nothing of the task is read: after TaskEnd it may be gone (see run()).
    event->markPosted();
    QCoreApplication::postEvent(target, event, Qt::NormalEventPriority);
}
