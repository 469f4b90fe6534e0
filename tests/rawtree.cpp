/*
 * Makes fixture entries inside a temporary directory by byte paths, then removes the whole tree
 * with nftw, depth first and without following links.
 */
#include "rawtree.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int removeOne(const char *path, const struct stat *, int, struct FTW *)
{
    // remove deletes files and empty directories alike. FTW_DEPTH hands over children before their
    // directory, so each directory is empty by the time it is removed. A nonzero return stops the
    // walk.
    return ::remove(path);
}

bool makeOne(const QByteArray &path, const QByteArray &target)
{
    // The search starts at index 1, so the leading slash makes no empty prefix. Each later slash
    // gives one parent: "/t/x/y" makes "/t" and then "/t/x". Parents that already exist are
    // accepted.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (::mkdir(path.left(slash).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    if (!target.isEmpty())
        return ::symlink(target.constData(), path.constData()) == 0;
    // A trailing slash means the loop above has already made this directory itself.
    if (path.endsWith('/'))
        return true;
    const QByteArray content("<Project/>");
    // Opened by raw bytes so the name never passes through Qt's encoding; QFile then takes over
    // the descriptor and closes it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QFile file;
    return fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
            && file.write(content) == content.size();
}

} // namespace

RawTree::RawTree() = default;

RawTree::~RawTree()
{
    if (dir.isValid())
        ::nftw(bytes().constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

QByteArray RawTree::bytes() const
{
    return QFile::encodeName(dir.path());
}

bool RawTree::make(const QByteArrayList &entries) const
{
    for (const QByteArray &entry : entries) {
        const qsizetype equals = entry.indexOf('=');
        // Everything after the first '=' is the link target, so a target may contain '=' but a
        // name may not.
        const QByteArray path = bytes() + '/' + (equals < 0 ? entry : entry.left(equals));
        if (!makeOne(path, equals < 0 ? QByteArray() : entry.mid(equals + 1)))
            return false;
    }
    return true;
}
