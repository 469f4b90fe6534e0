#pragma once

#include <QEvent>
#include <QList>
#include <QString>

class QTreeWidgetItem;
class XTreeBasicTask;

// The progress of an XTreeBasicTask, posted to its receiver. Every field is a copy taken from
// the task when the event was posted.
class XTreeBasicTaskEvent : public QEvent
{
public:
    // Of QEvent's own type, so that they compare with type() and serve as its case labels.
    static constexpr QEvent::Type TaskBegin = static_cast<QEvent::Type>(QEvent::User + 1);
    static constexpr QEvent::Type ItemBegin = static_cast<QEvent::Type>(QEvent::User + 2);
    static constexpr QEvent::Type ItemEnd = static_cast<QEvent::Type>(QEvent::User + 3);
    static constexpr QEvent::Type TaskEnd = static_cast<QEvent::Type>(QEvent::User + 4);

    explicit XTreeBasicTaskEvent(int type);
    ~XTreeBasicTaskEvent() override;

    QString message() const { return msg; }
    void setMessage(const QString &text) { msg = text; }

    // Qt's event queue hands an event to the receiver's thread through locks that
    // ThreadSanitizer cannot see when Qt itself is not built with it. The poster calls
    // markPosted() once the event is filled, just before postEvent; a receiver calls
    // markReceived() with any event it gets, before it reads even the event's type.
    // Both do nothing in other builds.
    void markPosted();
    static void markReceived(const QEvent *event);

    // The identity of the run; the task may be gone by the time the event is handled.
    XTreeBasicTask *task = nullptr;
    int result = 0;
    QList<QTreeWidgetItem *> *items = nullptr;
    // Null for TaskBegin and TaskEnd.
    QTreeWidgetItem *item = nullptr;

private:
    QString msg;
};
