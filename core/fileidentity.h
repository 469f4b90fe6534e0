#pragma once

#include <QByteArray>
#include <QString>

#include "atomicsave.h"

// What a saved file must keep of the file it replaces on Unix: its owner, its group, its mode
// bits (set-id and sticky bits included) and its other hard links. A rename puts a new file in
// the old one's place, so either the new file is given all of that, or the old file itself is
// written, with a copy of its old content beside it until the write is done.
class FileIdentity
{
public:
    // Takes the identity of the regular file at `resolvedPath`, a path that names no link;
    // exists() is false for a missing path.
    explicit FileIdentity(const QString &resolvedPath);

    bool exists() const { return found; }

    // Whether a file renamed over this one can stand for it: it has no other link, and the
    // directory lets this process rename over it.
    bool renameKeeps() const;

    // Gives the new file open at `fd` this file's owner, group and mode; false when the system
    // refused any of them.
    bool giveTo(int fd) const;

    // Writes `bytes` into this file itself, opened once more and refused (OpenFailed) unless
    // what opens is this very file. A failed write puts the old bytes back; if that fails too,
    // the copy of them stays and `errorString` names it.
    AtomicSave::Result overwrite(const QByteArray &bytes, QString *errorString) const;

private:
    QString path;  // the file itself, not a link to it
    bool found = false;
    quint64 device = 0;
    quint64 inode = 0;
    bool renameAllowed = false;
    uint owner = 0;
    uint group = 0;
    uint mode = 0;  // permission, set-id and sticky bits
    qulonglong links = 0;
};
