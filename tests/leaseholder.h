#pragma once

#include <QString>

#ifdef Q_OS_LINUX
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <signal.h>

// Holds a lease on a file, as a file server does for a client's lock on it (an oplock or a
// delegation). The system tells the holder of a break with SIGIO, which would end the process:
// SIGIO is ignored while a holder lives.
class LeaseHolder
{
public:
    enum Release {
        GivesUp,     // 0.3 s after the break shows
        NeverGivesUp // the system breaks the lease after fs.lease-break-time
    };

    LeaseHolder();
    ~LeaseHolder();
    LeaseHolder(const LeaseHolder &) = delete;
    LeaseHolder &operator=(const LeaseHolder &) = delete;

    // F_WRLCK: any other open waits; F_RDLCK: an open for writing waits.
    bool take(const QString &path, int type, Release mode = GivesUp);
    // Gives the lease up now: until then even the test's own reads of the file would wait.
    void release();

    // Set once the system shows that someone else opens the file.
    std::atomic<bool> broken{false};
    // Set at the break as well where given: another thread's stop flag.
    std::atomic<bool> *onBreak = nullptr;

private:
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread watcher;
    struct sigaction previous {};
};
#endif
