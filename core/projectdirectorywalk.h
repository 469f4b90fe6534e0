#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>

class QFileInfo;

// Finds the project files (suffix vcxproj, any case) of a directory tree, depth first: the
// files that lie directly in a directory, by name without regard to case, then the trees of
// its subdirectories one after the other by name. Hidden entries are passed over; links are
// followed, and a directory reached along several paths is entered only the first time.
// The walk keeps its own stack, so a deep tree costs no stack frame per level.
class ProjectDirectoryWalk
{
public:
    using Found = std::function<void(const QFileInfo &project)>;

    // Calls found with each project file below root, in walk order. An empty root lists
    // nothing; so does a directory that cannot be listed.
    static void walk(const QString &root, const Found &found);

private:
    // What tells one directory from another, however it is reached: its device and inode on
    // Unix; elsewhere its canonical path (a junction's target), as Qt gives no file identity.
#ifdef Q_OS_UNIX
    using Key = std::pair<quint64, quint64>;
#else
    using Key = QString;
#endif

    ProjectDirectoryWalk() = default;
    // false when the directory was entered already or cannot be identified.
    bool enter(const QString &path);

    QSet<Key> entered;
};
