/*
 * The poster's release and the receiver's acquire name the same event address, so ThreadSanitizer
 * pairs them and treats every field written before posting as seen by the receiver.
 */
#include "xtreebasictaskevent.h"

#if defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define KESTRUM_UNDER_TSAN
#  endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(KESTRUM_UNDER_TSAN)
#  define KESTRUM_UNDER_TSAN
#endif
#ifdef KESTRUM_UNDER_TSAN
#  include <sanitizer/tsan_interface.h>
#endif

XTreeBasicTaskEvent::XTreeBasicTaskEvent(int type)
    : QEvent(static_cast<QEvent::Type>(type))
{
}

XTreeBasicTaskEvent::~XTreeBasicTaskEvent() = default;

void XTreeBasicTaskEvent::markPosted()
{
#ifdef KESTRUM_UNDER_TSAN
    __tsan_release(this);
#endif
}

void XTreeBasicTaskEvent::markReceived(const QEvent *event)
{
#ifdef KESTRUM_UNDER_TSAN
    __tsan_acquire(const_cast<QEvent *>(event));
#else
    Q_UNUSED(event);
#endif
}
