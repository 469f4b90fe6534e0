#include "projectdirectorywalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// One directory being walked: its entries and the next one to look at.
struct Level
{
    QFileInfoList entries;
    qsizetype next = 0;
};

QFileInfoList entriesOf(const QString &path)
{
    return QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                    QDir::Name | QDir::IgnoreCase | QDir::DirsLast);
}

} // namespace

void ProjectDirectoryWalk::walk(const QString &root, const Found &found)
{
    // QDir would take the empty path for the working directory.
    if (root.isEmpty())
        return;
    ProjectDirectoryWalk walk;
    // The levels from root down to the directory being listed, each with its place, so that
    // a subdirectory's tree is walked before the next entry of its parent, as a recursion would.
    QList<Level> stack;
    if (walk.enter(root))
        stack.append({entriesOf(root)});
    while (!stack.isEmpty()) {
        Level &level = stack.last();
        if (level.next == level.entries.size()) {
            stack.removeLast();
            continue;
        }
        const QFileInfo entry = level.entries.at(level.next++);
        if (entry.isFile() && entry.suffix().compare(QLatin1String("vcxproj"), Qt::CaseInsensitive) == 0) {
            found(entry);
        } else if (entry.isDir()) {
            const QString path = entry.absoluteFilePath();
            if (walk.enter(path))
                stack.append({entriesOf(path)});
        }
    }
}

bool ProjectDirectoryWalk::enter(const QString &path)
{
    // Links are followed, so one directory may be reached along many paths, some of them
    // leading back into the walk. It is entered only the first time: that keeps the walk
    // finite and linear, and the projects first reached are the ones listed.
#ifdef Q_OS_UNIX
    // One stat, where a canonical path costs a system call per component of the path. A
    // directory that the system cannot reach by this path (too long, not searchable) is skipped.
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    const Key key(quint64(status.st_dev), quint64(status.st_ino));
#else
    // The canonical path resolves symbolic links but not NTFS junctions, under which paths
    // would grow without end: a junction is known by its target.
    const QFileInfo info(path);
    QString canonical;
    if (info.isJunction())
        canonical = QFileInfo(info.junctionTarget()).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return false;
#ifdef Q_OS_WIN
    // Windows names one directory in any letter case.
    canonical = canonical.toCaseFolded();
#endif
    const Key key = canonical;
#endif
    if (entered.contains(key))
        return false;
    entered.insert(key);
    return true;
}
