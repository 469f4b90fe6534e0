#include "fileidentity.h"

#include <QMap>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

#include "openedfile.h"
#include "pathtext.h"
#include "savetarget.h"

namespace {

const mode_t modeBits = 07777;

// Puts `bytes` at the start of the open file, cuts it there and waits until the disk has it;
// false with errno set when any step fails.
bool putContent(int fd, const QByteArray &bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && OpenedFile::writeWhole(fd, bytes)
            && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

// The whole content of the open file; false with errno set when it cannot be read.
bool takeContent(int fd, QByteArray &bytes)
{
    bytes.clear();
    return OpenedFile::readWhole(fd, [&bytes](const char *data, qsizetype size) { bytes.append(data, size); });
}

#ifdef Q_OS_LINUX
// A file's extended attributes by name; false when they cannot all be read.
bool attributesOf(int fd, QMap<QByteArray, QByteArray> &attributes)
{
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == EOPNOTSUPP; // a file system that has none
    QByteArray names(size, '\0');
    size = ::flistxattr(fd, names.data(), size_t(names.size()));
    if (size < 0)
        return false;
    names.truncate(size);
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        ssize_t length = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (length < 0)
            return false;
        QByteArray value(length, '\0');
        length = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (length < 0)
            return false;
        value.truncate(length);
        attributes.insert(name, value);
    }
    return true;
}
#endif

SaveResult::Result failed(SaveResult::Result result, const QString &reason, QString *errorString)
{
    if (errorString)
        *errorString = reason;
    return result;
}

} // namespace

FileIdentity::FileIdentity(const SaveTarget &saveTarget)
    : target(saveTarget)
{
    const struct stat &file = target.fileStatus();
    owner = file.st_uid;
    group = file.st_gid;
    mode = file.st_mode & modeBits;
    links = file.st_nlink;
    // In a sticky directory only the file's owner, the directory's owner and root may rename
    // over the file.
    struct stat dir;
    const uid_t self = ::geteuid();
    renameAllowed = ::fstat(target.directory(), &dir) == 0
            && (!(dir.st_mode & S_ISVTX) || self == 0 || self == file.st_uid || self == dir.st_uid);
}

bool FileIdentity::renameKeeps() const
{
    return renameAllowed && links == 1;
}

bool FileIdentity::giveTo(int fd) const
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    // chown first: it clears the set-id bits that chmod then puts back.
    if ((now.st_uid != owner || now.st_gid != group) && ::fchown(fd, owner, group) != 0)
        return false;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &now) != 0)
        return false;
    // chmod drops a setgid bit for a group the saver is not in without saying so.
    return now.st_uid == owner && now.st_gid == group && (now.st_mode & modeBits) == mode;
}

bool FileIdentity::attributesMatch(int fd) const
{
#ifdef Q_OS_LINUX
    // A new file has none of the old one's attributes, or the directory's default ACL instead.
    QMap<QByteArray, QByteArray> before;
    QMap<QByteArray, QByteArray> after;
    return attributesOf(target.file(), before) && attributesOf(fd, after) && before == after;
#else
    Q_UNUSED(fd);
    return true;
#endif
}

SaveResult::Result FileIdentity::overwrite(const QByteArray &bytes, QString *errorString, QString *keptCopy) const
{
    const int file = target.file();
    QByteArray old;
    if (!takeContent(file, old))
        return failed(SaveResult::OpenFailed, qt_error_string(errno), errorString);

    // The old content is on disk under a name of its own before the file is touched, so that
    // a crash or a power cut part-way leaves it recoverable.
    QByteArray copyName;
    const int copy = target.createBeside(".kestrum-", O_RDWR, 0600, copyName);
    if (copy < 0)
        return failed(SaveResult::OpenFailed, qt_error_string(errno), errorString);
    const auto dropCopy = [&] {
        ::close(copy);
        ::unlinkat(target.directory(), copyName.constData(), 0);
    };
    if (!putContent(copy, old) || !OpenedFile::syncFolder(target.directory())) {
        const QString reason = qt_error_string(errno);
        dropCopy();
        return failed(SaveResult::WriteFailed, reason, errorString);
    }

    const bool written = putContent(file, bytes);
    QString reason = written ? QString() : qt_error_string(errno);
    if (!written && !putContent(file, old)) {
        ::close(copy);
        reason += QStringLiteral("；原内容保存在 ") + target.displayPath(copyName);
        if (keptCopy)
            *keptCopy = PathText::shown(target.pathOf(copyName));
    } else {
        dropCopy();
    }
    // A write by anyone but root clears the set-id bits; their owner may put them back.
    struct stat now;
    if (::fstat(file, &now) == 0 && (now.st_mode & modeBits) != mode)
        ::fchmod(file, mode);
    return written ? SaveResult::Saved : failed(SaveResult::WriteFailed, reason, errorString);
}
