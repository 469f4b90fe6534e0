#include "savetarget.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "openedfile.h"

namespace {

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

constexpr int RandomLetters = 6;

// The start of `name`, cut between characters, that leaves room for `extra` more bytes within
// a file name's `limit`.
QByteArray fitted(const QByteArray &name, qsizetype extra, long limit)
{
    qsizetype keep = qBound<qsizetype>(0, limit - extra, name.size());
    // Not inside a UTF-8 sequence: the part kept still reads as the name began.
    while (keep > 0 && keep < name.size() && (uchar(name.at(keep)) & 0xC0) == 0x80)
        --keep;
    return name.left(keep);
}

// The longest file name the directory takes.
long nameLimit(int directory)
{
    const long limit = ::fpathconf(directory, _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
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
        ::unlinkat(walk.directory(), freshName.constData(), 0);
    closeIfOpen(fresh);
    closeIfOpen(old);
}

bool SaveTarget::resolve(const QString &path, QString *errorString)
{
    // The one place where the program's text becomes a path; every name after this is the
    // system's own bytes, from a link, never decoded and encoded again.
    if (!walk.follow(QFile::encodeName(path)))
        return failed(errorString);
    for (;;) {
        if (!walk.found())
            return true; // nothing there: a new file
        there = walk.status();
        if (!S_ISREG(there.st_mode))
            return true; // the caller refuses it; a device or FIFO is never opened here
        old = OpenedFile::openNonBlocking(walk.directory(), walk.name().constData(), O_RDWR | O_NOFOLLOW);
        if (old < 0 && errno == ELOOP) {
            // A link took the file's place meanwhile: follow it in turn.
            if (!walk.follow(walk.name()))
                return failed(errorString);
            continue;
        }
        // Opening for writing is the system's own answer to whether the file may be replaced:
        // version control keeps files read-only until they are checked out.
        if (old < 0 && errno == ECANCELED)
            waitStopped = true;
        if (old < 0 || ::fstat(old, &there) != 0)
            return failed(errorString);
        if (!S_ISREG(there.st_mode))
            closeIfOpen(old);
        else if (!OpenedFile::waitForDisk(old))
            return failed(errorString);
        return true;
    }
}

bool SaveTarget::resolveNew(const QString &path, QString *errorString)
{
    if (!walk.follow(QFile::encodeName(path), LinkWalk::StopAtLink))
        return failed(errorString);
    if (walk.found()) {
        errno = EEXIST;
        return failed(errorString);
    }
    return true;
}

bool SaveTarget::holds(const FileStamp &stamp) const
{
    struct stat now;
    if (::fstatat(walk.directory(), walk.name().constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || stamp.exists)
            return false;
        // Nothing there, as the read found; but a link made since sends the path elsewhere.
        struct stat folder;
        return !stamp.name.isEmpty() && stamp.name == walk.name() && ::fstat(walk.directory(), &folder) == 0
                && quint64(folder.st_dev) == stamp.folderDevice && quint64(folder.st_ino) == stamp.folderInode;
    }
    if (!S_ISREG(now.st_mode) || !stamp.describes(now))
        return false;
    struct stat opened;
    return old >= 0 && ::fstat(old, &opened) == 0 && stamp.describes(opened);
}

bool SaveTarget::holdsContent(const FileStamp &stamp) const
{
    if (!holds(stamp))
        return false;
    if (!stamp.exists || stamp.digest.isEmpty())
        return true;
    // Read a piece at a time: a large file is not held twice while it is saved.
    QCryptographicHash hash(FileStamp::DigestAlgorithm);
    return OpenedFile::readWhole(old, [&hash](const char *data, qsizetype size) { hash.addData(QByteArrayView(data, size)); })
            && hash.result() == stamp.digest;
}

QByteArray SaveTarget::besideName(const char *infix) const
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const qsizetype extra = qsizetype(std::strlen(infix)) + RandomLetters;
    QByteArray beside = fitted(walk.name(), extra, nameLimit(walk.directory())) + infix;
    for (int i = 0; i < RandomLetters; ++i)
        beside += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return beside;
}

int SaveTarget::createBeside(const char *infix, int flags, mode_t mode, QByteArray &created) const
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = besideName(infix);
        const int fd = ::openat(walk.directory(), created.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
        fresh = ::openat(walk.directory(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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

SaveResult::Result SaveTarget::commit(bool replace, QString *errorString)
{
    const int dir = walk.directory();
    if (freshName.isEmpty()) {
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fresh);
        QByteArray name;
        int linked = -1;
        for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
            name = besideName(".");
            linked = ::linkat(AT_FDCWD, proc.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno != EEXIST)
                break;
        }
        if (linked != 0) {
            failed(errorString);
            return SaveResult::WriteFailed;
        }
        freshName = name;
    }
    const int placed = replace ? ::renameat(dir, freshName.constData(), dir, walk.name().constData()) : placeNew();
    if (placed != 0) {
        if (!replace && errno == EEXIST)
            return SaveResult::Changed;
        renameError = errno;
        failed(errorString);
        return SaveResult::WriteFailed;
    }
    freshName.clear();
    return SaveResult::Saved;
}

int SaveTarget::placeNew()
{
    const int dir = walk.directory();
    const char *name = walk.name().constData();
#ifdef Q_OS_LINUX
    if (::renameat2(dir, freshName.constData(), dir, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
#endif
    // A file system that cannot rename without replacing (NFS) can still refuse a second link
    // to a taken name.
    if (::linkat(dir, freshName.constData(), dir, name, 0) == 0) {
        ::unlinkat(dir, freshName.constData(), 0);
        freshName.clear();
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    // One that has neither: look just before renaming.
    struct stat taken;
    if (::fstatat(dir, name, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(dir, freshName.constData(), dir, name);
}

bool SaveTarget::syncDirectory(QString *errorString) const
{
    return OpenedFile::syncFolder(walk.directory()) || failed(errorString);
}

QByteArray SaveTarget::pathOf(const QByteArray &entry) const
{
    QByteArray where = walk.givenDirectory();
#ifdef Q_OS_LINUX
    QByteArray named(PATH_MAX, '\0');
    const ssize_t length = ::readlink(("/proc/self/fd/" + QByteArray::number(walk.directory())).constData(),
                                      named.data(), size_t(named.size()));
    if (length > 0 && length < named.size())
        where = named.left(length);
#endif
    if (!where.endsWith('/'))
        where += '/';
    return where + entry;
}
