#pragma once

#include <QString>

#ifdef Q_OS_LINUX
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <signal.h>

// Holds a lease on a file, as a file server does for a client's lock on it (an oplock or a
// delegation), and gives it up a while after the system says that someone else opens the file.
// The system tells the holder with SIGIO, which would end the process: SIGIO is ignored while
// a holder lives.
class LeaseHolder
{
public:
    LeaseHolder();
    ~LeaseHolder();
    LeaseHolder(const LeaseHolder &) = delete;
    LeaseHolder &operator=(const LeaseHolder &) = delete;

    // F_WRLCK: any other open waits; F_RDLCK: an open for writing waits.
    bool take(const QString &path, int type);

    // Set once the system shows that someone else opens the file.
    std::atomic<bool> broken{false};

private:
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread watcher;
    struct sigaction previous {};
};
#endif
