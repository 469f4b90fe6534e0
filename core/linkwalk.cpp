#include "linkwalk.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// As many links as Linux follows in one path; one more fails its open with ELOOP.
constexpr int MaxLinks = 40;

// A directory opened only to work in it: O_PATH needs no right to list it.
#ifdef O_PATH
constexpr int DirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

#ifdef Q_OS_LINUX
// Read at each refusal it might make, as it may be switched at any time; the system's default
// where it cannot be read.
bool protectedSymlinks()
{
    QFile setting(QStringLiteral("/proc/sys/fs/protected_symlinks"));
    if (!setting.open(QIODevice::ReadOnly))
        return true;
    return setting.readAll().trimmed() != "0";
}
#endif

} // namespace

LinkWalk::~LinkWalk()
{
    if (dir >= 0)
        ::close(dir);
}

bool LinkWalk::follow(const QByteArray &path, NameLink atName)
{
    QByteArray current = path; // relative to `dir` once a link has been followed
    present = false;
    refused = false;
    for (;;) {
        const qsizetype slash = current.lastIndexOf('/');
        const QByteArray dirPart = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : current.left(slash);
        fileName = current.mid(slash + 1);
        if (fileName.isEmpty() || fileName == "." || fileName == "..") {
            errno = EISDIR;
            return false;
        }
        // Links among the directories on the way are the system's to follow, by its own rules,
        // and a link at the folder's own name is one of them: opened as "<folder>/.", it is no
        // link at the end of the path, which the system would refuse in a shared folder.
        const QByteArray folder = dirPart.endsWith('/') ? dirPart + '.' : dirPart + "/.";
        const int opened = ::openat(dir >= 0 ? dir : AT_FDCWD, folder.constData(), DirectoryFlags);
        if (dir >= 0)
            ::close(dir);
        dir = opened;
        if (opened < 0)
            return false;
        if (givenDir.isEmpty())
            givenDir = dirPart;

        if (::fstatat(dir, fileName.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT; // nothing there
        if (!S_ISLNK(there.st_mode) || atName == StopAtLink) {
            present = true;
            return true;
        }
        if (++links > MaxLinks) {
            errno = ELOOP;
            return false;
        }
        if (!mayFollow(there)) {
            refused = true;
            errno = EACCES;
            return false;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(dir, fileName.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return false;
        if (length >= target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.truncate(length);
        current = target; // relative to the link's own directory
    }
}

bool LinkWalk::mayFollow(const struct stat &link) const
{
#ifdef Q_OS_LINUX
    // The system's rule: another user's link in a folder anyone may write into, but only its
    // owner clean up, may be a trap; only the folder's owner may be trusted to have made it.
    if (link.st_uid == ::geteuid())
        return true;
    struct stat folder;
    if (::fstat(dir, &folder) != 0)
        return false;
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & shared) != shared || folder.st_uid == link.st_uid)
        return true;
    return !protectedSymlinks();
#else
    Q_UNUSED(link);
    return true;
#endif
}
