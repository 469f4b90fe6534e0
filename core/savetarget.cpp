#include "savetarget.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "openedfile.h"

namespace {

// As many links as Linux follows in one path; one more fails its open with ELOOP.
constexpr int MaxLinks = 40;

// A directory opened only to work in it: O_PATH needs no right to list it.
#ifdef O_PATH
constexpr int DirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool failed(QString *errorString)
{
    if (errorString)
        *errorString = qt_error_string(errno);
    return false;
}

void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QByteArray besideName(const QByteArray &name, const char *infix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray beside = name + infix;
    for (int i = 0; i < 6; ++i)
        beside += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return beside;
}

#ifdef Q_OS_LINUX
// An unnamed file is given a name through /proc, as Qt's own unnamed temporary files are.
bool haveProc()
{
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}
#endif

} // namespace

SaveTarget::~SaveTarget()
{
    if (!freshName.isEmpty())
        ::unlinkat(dir, freshName.constData(), 0);
    closeIfOpen(fresh);
    closeIfOpen(old);
    closeIfOpen(dir);
}

bool SaveTarget::resolve(const QString &path, QString *errorString)
{
    // The one place where the program's text becomes a path; every name after this is the
    // system's own bytes, from a link, never decoded and encoded again.
    QByteArray current = QFile::encodeName(path); // relative to `dir` once a link has been followed
    for (int links = 0;;) {
        const qsizetype slash = current.lastIndexOf('/');
        const QByteArray dirPart = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : current.left(slash);
        fileName = current.mid(slash + 1);
        if (fileName.isEmpty() || fileName == "." || fileName == "..") {
            errno = EISDIR;
            return failed(errorString);
        }
        const int opened = ::openat(dir >= 0 ? dir : AT_FDCWD, dirPart.constData(), DirectoryFlags);
        closeIfOpen(dir);
        if (opened < 0)
            return failed(errorString);
        dir = opened;
        if (givenDir.isEmpty())
            givenDir = dirPart;

        if (::fstatat(dir, fileName.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return true; // nothing there: a new file
            return failed(errorString);
        }
        if (S_ISLNK(there.st_mode)) {
            if (++links > MaxLinks) {
                errno = ELOOP;
                return failed(errorString);
            }
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(dir, fileName.constData(), target.data(), size_t(target.size()));
            if (length < 0)
                return failed(errorString);
            if (length >= target.size()) {
                errno = ENAMETOOLONG;
                return failed(errorString);
            }
            target.truncate(length);
            current = target; // relative to the link's own directory
            continue;
        }
        present = true;
        if (!S_ISREG(there.st_mode))
            return true; // the caller refuses it; a device or FIFO is never opened here
        old = OpenedFile::openNonBlocking(dir, fileName.constData(), O_RDWR | O_NOFOLLOW);
        if (old < 0 && errno == ELOOP && ++links <= MaxLinks) {
            present = false; // a link took the file's place meanwhile: look again
            current = fileName;
            continue;
        }
        // Opening for writing is the system's own answer to whether the file may be replaced:
        // version control keeps files read-only until they are checked out.
        if (old < 0 || ::fstat(old, &there) != 0)
            return failed(errorString);
        if (!S_ISREG(there.st_mode))
            closeIfOpen(old);
        else if (!OpenedFile::waitForDisk(old))
            return failed(errorString);
        return true;
    }
}

bool SaveTarget::holds(const FileStamp &stamp) const
{
    struct stat now;
    if (::fstatat(dir, fileName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && !stamp.exists;
    if (!stamp.exists || !S_ISREG(now.st_mode) || FileStamp::of(now) != stamp)
        return false;
    struct stat opened;
    return old >= 0 && ::fstat(old, &opened) == 0 && FileStamp::of(opened) == stamp;
}

int SaveTarget::createBeside(const char *infix, int flags, mode_t mode, QByteArray &created) const
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = besideName(fileName, infix);
        const int fd = ::openat(dir, created.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool SaveTarget::createNew(mode_t mode, QString *errorString)
{
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    // Unnamed until it is complete: a save cut off leaves nothing beside the file.
    if (haveProc()) {
        fresh = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fresh >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return failed(errorString);
    }
#endif
    fresh = createBeside(".", O_RDWR, mode, freshName);
    if (fresh < 0) {
        freshName.clear();
        return failed(errorString);
    }
    return true;
}

AtomicSave::Result SaveTarget::commit(bool replace, QString *errorString)
{
    if (freshName.isEmpty()) {
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fresh);
        QByteArray name;
        int linked = -1;
        for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
            name = besideName(fileName, ".");
            linked = ::linkat(AT_FDCWD, proc.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno != EEXIST)
                break;
        }
        if (linked != 0) {
            failed(errorString);
            return AtomicSave::WriteFailed;
        }
        freshName = name;
    }
    const int placed = replace ? ::renameat(dir, freshName.constData(), dir, fileName.constData()) : placeNew();
    if (placed != 0) {
        if (!replace && errno == EEXIST)
            return AtomicSave::Changed;
        failed(errorString);
        return AtomicSave::WriteFailed;
    }
    freshName.clear();
    return AtomicSave::Saved;
}

int SaveTarget::placeNew()
{
#ifdef Q_OS_LINUX
    if (::renameat2(dir, freshName.constData(), dir, fileName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
#endif
    // A file system that cannot rename without replacing (NFS) can still refuse a second link
    // to a taken name.
    if (::linkat(dir, freshName.constData(), dir, fileName.constData(), 0) == 0) {
        ::unlinkat(dir, freshName.constData(), 0);
        freshName.clear();
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    // One that has neither: look just before renaming.
    struct stat taken;
    if (::fstatat(dir, fileName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(dir, freshName.constData(), dir, fileName.constData());
}

QString SaveTarget::displayPath(const QByteArray &entry) const
{
    QByteArray where = givenDir;
#ifdef Q_OS_LINUX
    QByteArray named(PATH_MAX, '\0');
    const ssize_t length = ::readlink(("/proc/self/fd/" + QByteArray::number(dir)).constData(), named.data(),
                                      size_t(named.size()));
    if (length > 0 && length < named.size())
        where = named.left(length);
#endif
    if (!where.endsWith('/'))
        where += '/';
    return QFile::decodeName(where + entry);
}
