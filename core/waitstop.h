#pragma once

#include <atomic>

// Lets a stop request end a wait that only the system would end otherwise (a lease that its
// holder never gives up lasts until the system breaks it): while one is in place, a wait on
// this thread asks its flag before each retry.
class WaitStop
{
public:
    explicit WaitStop(const std::atomic<bool> &stop);
    ~WaitStop();
    WaitStop(const WaitStop &) = delete;
    WaitStop &operator=(const WaitStop &) = delete;

    // Asked by a wait before it tries again: true once this thread's flag is set, and the wait
    // then gives up, which the WaitStop in place notes. False where none is in place.
    static bool requested();
    // Whether a wait gave up for the stop while this was in place.
    bool endedWait() const { return ended; }

private:
    const std::atomic<bool> &flag;
    WaitStop *const outer;
    bool ended = false;

    static thread_local WaitStop *current;
};
