#pragma once

#include <QByteArray>
#include <QString>

#include "saveresult.h"

class SaveTarget;

// What a saved file must keep of the file it replaces on Unix: its owner, its group, its mode
// bits (set-id and sticky bits included), its other hard links and its extended attributes
// (access control lists, user attributes, security labels). A rename puts a new file in the old
// one's place, so either the new file carries all of that, or the old file itself is written,
// with a copy of its old content beside it until the write is done.
class FileIdentity
{
public:
    // Takes the identity of the regular file that `target` holds open.
    explicit FileIdentity(const SaveTarget &target);

    // Whether a file renamed over this one can stand for it: it has no other link, and the
    // directory lets this process rename over it.
    bool renameKeeps() const;

    // Gives the new file open at `fd` this file's owner, group and mode; false when the system
    // refused any of them.
    bool giveTo(int fd) const;

    // Whether the new file open at `fd` has exactly this file's extended attributes, names and
    // values; false also where either cannot be read whole.
    bool attributesMatch(int fd) const;

    // Writes `bytes` into this file itself, through the handle the target opened. A failed write
    // puts the old bytes back; if that fails too, the copy of them stays, and `errorString` and
    // `keptCopy` name its path (where the file is, which a link to it need not be beside).
    SaveResult::Result overwrite(const QByteArray &bytes, QString *errorString, QString *keptCopy) const;

private:
    const SaveTarget &target;
    bool renameAllowed = false;
    uint owner = 0;
    uint group = 0;
    uint mode = 0;  // permission, set-id and sticky bits
    qulonglong links = 0;
};
