#include "fileidentity.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "openedfile.h"

namespace {

const mode_t modeBits = 07777;

// Puts `bytes` at the start of the open file, cuts it there and waits until the disk has it;
// false with errno set when any step fails.
bool putContent(int fd, const QByteArray &bytes)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

AtomicSave::Result failed(AtomicSave::Result result, const QString &reason, QString *errorString)
{
    if (errorString)
        *errorString = reason;
    return result;
}

} // namespace

FileIdentity::FileIdentity(const QString &resolvedPath)
    : path(resolvedPath)
{
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return;
    found = true;
    device = quint64(file.st_dev);
    inode = quint64(file.st_ino);
    owner = file.st_uid;
    group = file.st_gid;
    mode = file.st_mode & modeBits;
    links = file.st_nlink;
    // In a sticky directory only the file's owner, the directory's owner and root may rename
    // over the file.
    struct stat dir;
    const uid_t self = ::geteuid();
    renameAllowed = ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &dir) == 0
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

AtomicSave::Result FileIdentity::overwrite(const QByteArray &bytes, QString *errorString) const
{
    // Never created: should the file vanish meanwhile, no new one owned by the saver appears;
    // should another file or a FIFO take its name, that is not written either.
    OpenedFile opened;
    if (opened.open(path, QIODevice::ReadWrite | QIODevice::Unbuffered) != OpenedFile::Regular)
        return failed(AtomicSave::OpenFailed, QStringLiteral("无法打开文件"), errorString);
    if (opened.device != device || opened.inode != inode)
        return failed(AtomicSave::OpenFailed, QStringLiteral("文件已被替换"), errorString);
    QFile &file = opened.file();
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(AtomicSave::OpenFailed, file.errorString(), errorString);

    // The old content is on disk under a name of its own before the file is touched, so that
    // a crash part-way leaves it recoverable.
    QTemporaryFile copy(path + QStringLiteral(".kestrum-XXXXXX"));
    if (!copy.open())
        return failed(AtomicSave::OpenFailed, copy.errorString(), errorString);
    const QString copyName = copy.fileName(); // names a file that Linux may have left unnamed
    if (!putContent(copy.handle(), old))
        return failed(AtomicSave::WriteFailed, qt_error_string(errno), errorString);

    const bool written = putContent(file.handle(), bytes);
    QString reason = written ? QString() : qt_error_string(errno);
    if (!written && !putContent(file.handle(), old)) {
        copy.setAutoRemove(false);
        reason += QStringLiteral("；原内容保存在 ") + copyName;
    }
    // A write by anyone but root clears the set-id bits; their owner may put them back.
    struct stat now;
    if (::fstat(file.handle(), &now) == 0 && (now.st_mode & modeBits) != mode)
        ::fchmod(file.handle(), mode);
    return written ? AtomicSave::Saved : failed(AtomicSave::WriteFailed, reason, errorString);
}
