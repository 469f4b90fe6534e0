#pragma once

#include <QByteArray>
#include <QList>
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
// On Unix, names that are not text (not UTF-8) are walked by their bytes once the rest is done,
// so that a directory that text reaches along another path is listed there.
class ProjectDirectoryWalk
{
public:
    using Found = std::function<void(const QFileInfo &project)>;
    // A project file, or the root, whose path by bytes no text names.
    using Unheld = std::function<void(const QByteArray &path)>;

    // Calls found with each project file below root, in walk order. An empty root lists
    // nothing; so does a directory that cannot be listed. When unheld is given, it gets each
    // project file whose path text cannot hold, after the others, and a root that cannot name
    // its directory, in which case nothing is listed.
    static void walk(const QString &root, const Found &found, const Unheld &unheld = Unheld());

private:
    // What tells one directory from another, however it is reached: its device and inode on
    // Unix; elsewhere its canonical path (a junction's target), as Qt gives no file identity.
#ifdef Q_OS_UNIX
    using Key = std::pair<quint64, quint64>;
#else
    using Key = QString;
#endif

    explicit ProjectDirectoryWalk(const Unheld &unheld) : unheld(unheld) {}
    // false when the directory was entered already or cannot be identified. With unheld to
    // report, a directory entered that holds names that are not text is kept for walkUnheld.
    bool enter(const QString &path);
    bool enter(const Key &key);
    // Walks the names that are not text in the directories kept, by bytes, and reports the
    // project files found to unheld.
    void walkUnheld();

    const Unheld &unheld;
    QSet<Key> entered;
    // The directories, by bytes, that hold names that are not text, in the order entered.
    QList<QByteArray> pending;
};
