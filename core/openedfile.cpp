#include "openedfile.h"

#ifdef Q_OS_UNIX
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linkwalk.h"
#else
#include <QDateTime>
#include <QFileInfo>
#endif

#include "waitstop.h"

#ifdef Q_OS_UNIX
namespace {

// How long the system gives a lease holder to let go before it breaks the lease
// (fs.lease-break-time), and a little more: by then an open goes through.
qint64 leaseWaitMillis()
{
    static const qint64 millis = [] {
        qint64 seconds = 45; // the kernel's default
        QFile setting(QStringLiteral("/proc/sys/fs/lease-break-time"));
        if (setting.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const qint64 read = setting.readAll().trimmed().toLongLong(&ok);
            if (ok && read >= 0)
                seconds = read;
        }
        return (seconds + 5) * 1000;
    }();
    return millis;
}

} // namespace

int OpenedFile::openNonBlocking(int dir, const char *name, int flags)
{
    QDeadlineTimer deadline;
    bool waiting = false;
    for (;;) {
        const int fd = ::openat(dir, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || (errno != EINTR && errno != EWOULDBLOCK && errno != EAGAIN))
            return fd;
        if (errno == EINTR)
            continue;
        // A holder that never lets go keeps the file until the system breaks the lease; a stop
        // need not wait that long.
        if (WaitStop::requested()) {
            errno = ECANCELED;
            return -1;
        }
        // A lease is being broken; the holder has been told and has its time to give the file up.
        if (!waiting) {
            deadline.setRemainingTime(leaseWaitMillis());
            waiting = true;
        } else if (deadline.hasExpired()) {
            errno = EWOULDBLOCK;
            return -1;
        }
        QThread::msleep(10);
    }
}

bool OpenedFile::waitForDisk(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

bool OpenedFile::readWhole(int fd, const std::function<void(const char *, qsizetype)> &take)
{
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        take(buffer, n);
        at += n;
    }
}

bool OpenedFile::writeWhole(int fd, const QByteArray &bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool OpenedFile::syncFolder(int dir)
{
    // A handle opened only to work in a directory (O_PATH) cannot be synced.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM;
    // A file system that keeps no directory syncs says so in one of these ways (a FUSE file
    // system that has no directory sync passes on EOPNOTSUPP); a failing disk says otherwise.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == EOPNOTSUPP
#if ENOTSUP != EOPNOTSUPP
            || errno == ENOTSUP
#endif
            ;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

void OpenedFile::notePlace(const QByteArray &name)
{
    LinkWalk walk;
    struct stat folder;
    if (walk.follow(name) && !walk.found() && ::fstat(walk.directory(), &folder) == 0) {
        found.folderDevice = quint64(folder.st_dev);
        found.folderInode = quint64(folder.st_ino);
        found.name = walk.name();
    }
}
#endif

bool OpenedFile::readAll(QByteArray &bytes)
{
    bytes = handle.readAll();
    return bytes.size() == handle.size();
}

OpenedFile::Status OpenedFile::open(const QString &path)
{
    handle.close();
    found = FileStamp();
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    int fd = openNonBlocking(AT_FDCWD, name.constData(), O_RDONLY);
    if (fd < 0 && errno == ENOENT) {
        // Where a save would make the file, taken before the open that finds nothing there: a
        // link that appears after it leads a save elsewhere, which the save then refuses.
        notePlace(name);
        fd = openNonBlocking(AT_FDCWD, name.constData(), O_RDONLY);
    }
    if (fd < 0) {
        // Only a file that is not there is missing: a name too long or a folder that may not be
        // searched hides a file that may well be there, and must not be taken for a new one.
        if (errno == ENOENT)
            return Missing;
        if (errno == ELOOP)
            return Unresolvable;
        if (errno == EISDIR)
            return Directory;
        // The file is there: a stop ended the wait for it.
        if (errno == ECANCELED)
            return Stopped;
        // Only sorts the failure (a socket cannot be opened at all): nothing is opened by the
        // name after this.
        struct stat there;
        if (::stat(name.constData(), &there) != 0)
            return errno == ENOENT ? Missing : Refused;
        return S_ISREG(there.st_mode) ? Refused : S_ISDIR(there.st_mode) ? Directory : Special;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return Refused;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return S_ISDIR(opened.st_mode) ? Directory : Special;
    }
    if (!waitForDisk(fd) || !handle.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refused;
    }
    found = FileStamp::of(opened);
    mode = uint(opened.st_mode) & 07777;
    owner = uint(opened.st_uid);
    group = uint(opened.st_gid);
    return Regular;
#else
    handle.setFileName(path);
    if (handle.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) {
        found.exists = true;
        found.size = handle.size();
        found.modified = handle.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
        return Regular;
    }
    const QFileInfo info(path);
    if (!info.exists())
        return Missing;
    return info.isDir() ? Directory : Refused;
#endif
}
