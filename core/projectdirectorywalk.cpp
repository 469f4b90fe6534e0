#include "projectdirectorywalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

ProjectDirectoryWalk::ProjectDirectoryWalk(const Found &found)
    : found(found)
{
}

void ProjectDirectoryWalk::walk(const QString &root, const Found &found)
{
    // QDir would take the empty path for the working directory.
    if (root.isEmpty())
        return;
    ProjectDirectoryWalk(found).enter(root);
}

void ProjectDirectoryWalk::enter(const QString &path)
{
    // Links are followed, so one directory may be reached along many paths, some of them
    // leading back into the walk. It is entered only the first time: that keeps the walk
    // finite and linear, and the projects first reached are the ones listed.
#ifdef Q_OS_UNIX
    // One stat, where a canonical path costs a system call per component of the path. A
    // directory that the system cannot reach by this path (too long, not searchable) is skipped.
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return;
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
        return;
#ifdef Q_OS_WIN
    // Windows names one directory in any letter case.
    canonical = canonical.toCaseFolded();
#endif
    const Key key = canonical;
#endif
    if (entered.contains(key))
        return;
    entered.insert(key);

    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile() && entry.suffix().compare(QLatin1String("vcxproj"), Qt::CaseInsensitive) == 0)
            found(entry);
        else if (entry.isDir())
            enter(entry.absoluteFilePath());
    }
}
