#include "openedfile.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

bool OpenedFile::readAll(QByteArray &bytes)
{
    bytes = handle.readAll();
    return bytes.size() == handle.size();
}

OpenedFile::Status OpenedFile::open(const QString &path, QIODevice::OpenMode openMode)
{
    handle.close();
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int access = openMode.testFlag(QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
    int fd;
    do {
        fd = ::open(name.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP)
            return Unresolvable;
        if (errno == EISDIR)
            return Directory;
        // Only sorts the failure (a socket cannot be opened at all): nothing is opened by the
        // name after this.
        struct stat there;
        if (::stat(name.constData(), &there) != 0)
            return Missing;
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
    // Reads and writes of a regular file wait for the disk as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1
            || !handle.open(fd, openMode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refused;
    }
    device = quint64(opened.st_dev);
    inode = quint64(opened.st_ino);
    mode = uint(opened.st_mode) & 07777;
    owner = uint(opened.st_uid);
    group = uint(opened.st_gid);
    return Regular;
#else
    handle.setFileName(path);
    if (handle.open(openMode | QIODevice::ExistingOnly))
        return Regular;
    const QFileInfo info(path);
    if (!info.exists())
        return Missing;
    return info.isDir() ? Directory : Refused;
#endif
}
