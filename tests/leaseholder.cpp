/*
 * Takes a Linux lease on a file and starts a thread that polls for its break, sets the flags, and
 * gives the lease up unless told never to.
 */
#include "leaseholder.h"

#ifdef Q_OS_LINUX
#include <QFile>

#include <chrono>

#include <unistd.h>

LeaseHolder::LeaseHolder()
{
    // SIGIO is ignored for the holder's life, and the old action is kept so the destructor can put
    // it back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &previous);
}

LeaseHolder::~LeaseHolder()
{
    release();
    ::sigaction(SIGIO, &previous, nullptr);
}

void LeaseHolder::release()
{
    // Set before the join so the polling loop ends; the descriptor is closed only afterwards,
    // since the thread still reads it.
    stop = true;
    if (watcher.joinable())
        watcher.join();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool LeaseHolder::take(const QString &path, int type, Release mode)
{
    // A write lease needs a descriptor opened for writing, and a read lease needs a read-only one.
    fd = ::open(QFile::encodeName(path).constData(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 || ::fcntl(fd, F_SETLEASE, type) != 0)
        return false;
    watcher = std::thread([this, type, mode] {
        // F_GETLEASE shows the lease that the system is breaking to.
        while (!stop && ::fcntl(fd, F_GETLEASE) == type)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A release() that comes first is not counted as a break.
        if (stop)
            return;
        broken = true;
        if (onBreak)
            *onBreak = true;
        if (mode == NeverGivesUp)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    });
    return true;
}
#endif
