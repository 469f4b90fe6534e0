#include "projectdirectorywalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include "pathtext.h"

#ifdef Q_OS_UNIX
#include <algorithm>

#include <dirent.h>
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

#ifdef Q_OS_UNIX
// An entry walked by its bytes, with what stat says of it once links are followed.
struct ByteEntry
{
    QByteArray path;
    struct stat status;
};

struct ByteLevel
{
    QList<ByteEntry> entries;
    qsizetype next = 0;
};

// As entriesOf, by bytes: hidden names passed over, files before directories, each part in the
// order of the names' bytes.
QList<ByteEntry> entriesOf(const QByteArray &directory, PathText::Names which)
{
    const QByteArray prefix = directory.endsWith('/') ? directory : directory + '/';
    QList<ByteEntry> entries;
    for (const QByteArray &name : PathText::namesIn(directory, which)) {
        ByteEntry entry{prefix + name, {}};
        if (!name.startsWith('.') && ::stat(entry.path.constData(), &entry.status) == 0)
            entries.append(entry);
    }
    std::stable_partition(entries.begin(), entries.end(),
                          [](const ByteEntry &entry) { return !S_ISDIR(entry.status.st_mode); });
    return entries;
}

bool isProject(const ByteEntry &entry)
{
    // A hidden name, such as ".vcxproj" alone, never gets here.
    const QByteArray suffix(".vcxproj");
    return S_ISREG(entry.status.st_mode) && entry.path.size() > suffix.size()
            && qstrnicmp(entry.path.constData() + entry.path.size() - suffix.size(), suffix.constData(),
                         suffix.size()) == 0;
}
#endif

} // namespace

void ProjectDirectoryWalk::walk(const QString &root, const Found &found, const Unheld &unheld)
{
    // QDir would take the empty path for the working directory.
    if (root.isEmpty())
        return;
    QByteArray system;
    if (unheld && PathText::check(root, system) != 0) {
        unheld(system);
        return;
    }
    ProjectDirectoryWalk walk(unheld);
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
    walk.walkUnheld();
}

bool ProjectDirectoryWalk::enter(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray bytes = QFile::encodeName(path);
    struct stat status;
    DIR *dir = unheld ? ::opendir(bytes.constData()) : nullptr;
    if (!dir) {
        // One stat, where a canonical path costs a system call per component of the path. A
        // directory that the system cannot reach by this path (too long, not searchable) is skipped.
        if (::stat(bytes.constData(), &status) != 0)
            return false;
        return enter(Key(quint64(status.st_dev), quint64(status.st_ino)));
    }
    // Opened instead, which costs the same lookup along the path: its names are then read by
    // bytes, as Qt's listing leaves out those that are not UTF-8.
    const bool entering = ::fstat(dirfd(dir), &status) == 0
            && enter(Key(quint64(status.st_dev), quint64(status.st_ino)));
    while (entering) {
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        // "." and ".." are hidden names too.
        if (entry->d_name[0] != '.' && !PathText::holdsName(entry->d_name)) {
            pending.append(bytes);
            break;
        }
    }
    ::closedir(dir);
    return entering;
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
    return enter(Key(canonical));
#endif
}

bool ProjectDirectoryWalk::enter(const Key &key)
{
    // Links are followed, so one directory may be reached along many paths, some of them
    // leading back into the walk. It is entered only the first time: that keeps the walk
    // finite and linear, and the projects first reached are the ones listed.
    if (entered.contains(key))
        return false;
    entered.insert(key);
    return true;
}

void ProjectDirectoryWalk::walkUnheld()
{
#ifdef Q_OS_UNIX
    // Last, so that a directory that text reaches along some other path has been entered there.
    for (const QByteArray &directory : std::as_const(pending)) {
        QList<ByteLevel> stack{{entriesOf(directory, PathText::NamesNotText)}};
        while (!stack.isEmpty()) {
            ByteLevel &level = stack.last();
            if (level.next == level.entries.size()) {
                stack.removeLast();
                continue;
            }
            const ByteEntry entry = level.entries.at(level.next++);
            const Key key(quint64(entry.status.st_dev), quint64(entry.status.st_ino));
            if (isProject(entry))
                unheld(entry.path);
            else if (S_ISDIR(entry.status.st_mode) && enter(key))
                stack.append({entriesOf(entry.path, PathText::AllNames)});
        }
    }
#endif
}
