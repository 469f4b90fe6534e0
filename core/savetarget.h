#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/stat.h>

#include "filestamp.h"
#include "linkwalk.h"
#include "saveresult.h"

// Where a save on Unix writes, found the way the system resolves the path, link by link: the
// directory that holds the file, kept open so that the new file is created, written and renamed
// in it by its own bytes, whatever its name is (a folder name that is not UTF-8 has no text that
// names it again); the file's name there; and the file that stands there, opened once.
class SaveTarget
{
public:
    SaveTarget() = default;
    ~SaveTarget();
    SaveTarget(const SaveTarget &) = delete;
    SaveTarget &operator=(const SaveTarget &) = delete;

    // False, with the system's reason, where the path leads nowhere a file can be saved: a loop
    // of links, a part that is no directory, a link the system would not follow, a regular file
    // that may not be opened for writing.
    bool resolve(const QString &path, QString *errorString);
    // For a file made only anew (a backup): the directory that the path's folders lead to, and
    // its name there, where nothing may stand, not even a link. False, with the system's reason,
    // where the path leads nowhere or the name is taken.
    bool resolveNew(const QString &path, QString *errorString);
    // Whether resolve() stopped at a link the system would refuse to follow.
    bool refusedLink() const { return walk.refusedLink(); }
    // Whether resolve() failed because a stop ended the wait for the file (WaitStop).
    bool stopped() const { return waitStopped; }

    bool exists() const { return walk.found(); }
    // The regular file that stands at the name, open for reading and writing; -1 where there is
    // none or something else stands there.
    int file() const { return old; }
    // What fstat said of file().
    const struct stat &fileStatus() const { return there; }
    int directory() const { return walk.directory(); }
    const QByteArray &name() const { return walk.name(); }

    // Whether the name still holds the very file that `stamp` saw, unchanged, or still nothing
    // where it saw nothing and the path still leads where it led.
    bool holds(const FileStamp &stamp) const;
    // The same, and where the stamp has the hash of the content read, the file still holds
    // that content: the last look before the file is replaced.
    bool holdsContent(const FileStamp &stamp) const;

    // Makes a new, empty file in the directory: a name of its own beside the file, "<name><infix>"
    // and six random letters (the name cut short where that would not fit), that no other file
    // has. Returns its handle, or -1 with errno set.
    int createBeside(const char *infix, int flags, mode_t mode, QByteArray &created) const;

    // The new content's file: unnamed until it is put in place, where the system can do that.
    bool createNew(mode_t mode, QString *errorString);
    int newFile() const { return fresh; }
    // Gives the new file the name: over what stands there (`replace`), or only where nothing
    // does yet, which is Changed otherwise.
    SaveResult::Result commit(bool replace, QString *errorString);
    // Whether commit() failed because the name cannot be renamed over: a file mounted at it, or
    // one on another device.
    bool renameRefusedAtName() const { return renameError == EBUSY || renameError == EXDEV; }
    // Asks the disk to keep the directory's entries, the new name among them; false with the
    // system's reason where the disk failed.
    bool syncDirectory(QString *errorString) const;

    // The path of `entry` in the directory, as the system names it; never opened.
    QByteArray pathOf(const QByteArray &entry) const;
    // The same as text, for a message.
    QString displayPath(const QByteArray &entry) const { return QFile::decodeName(pathOf(entry)); }

private:
    int placeNew();
    QByteArray besideName(const char *infix) const;

    LinkWalk walk;
    struct stat there {};
    int old = -1;
    int fresh = -1;
    QByteArray freshName; // empty while the new file is unnamed
    int renameError = 0;
    bool waitStopped = false;
};
