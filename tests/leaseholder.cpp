#include "leaseholder.h"

#ifdef Q_OS_LINUX
#include <QFile>

#include <chrono>

#include <unistd.h>

LeaseHolder::LeaseHolder()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &previous);
}

LeaseHolder::~LeaseHolder()
{
    stop = true;
    if (watcher.joinable())
        watcher.join();
    if (fd >= 0)
        ::close(fd);
    ::sigaction(SIGIO, &previous, nullptr);
}

bool LeaseHolder::take(const QString &path, int type)
{
    fd = ::open(QFile::encodeName(path).constData(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 || ::fcntl(fd, F_SETLEASE, type) != 0)
        return false;
    watcher = std::thread([this, type] {
        // F_GETLEASE shows the lease that the system is breaking to.
        while (!stop && ::fcntl(fd, F_GETLEASE) == type)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop)
            return;
        broken = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    });
    return true;
}
#endif
