#pragma once

#include <QByteArray>
#include <QString>

#include "filestamp.h"
#include "saveresult.h"

// The one way this program replaces a user's file. The new content goes to a temporary file
// in the same directory, which is then renamed over the old one: the old file is left whole
// or replaced whole, never truncated or half-written. An existing file that cannot be opened
// for writing (read-only, as version control leaves files that are not checked out) is
// refused, exactly as opening it for writing would be.
// On Unix the path is resolved the way the system resolves it, and the directory it leads to is
// written by its own bytes. The saved file keeps the old one's owner, group, mode bits, hard
// links and extended attributes (ACLs among them). Where a renamed file could not keep them
// (another user's file, a group the saver is not in, a second link, a sticky directory, an
// ACL), or where the name cannot be renamed over (a file mounted at it), the old file is written
// in place instead: its old content is first copied beside it, put back when the write fails,
// and left there by a crash part-way. A save is done only when the disk has confirmed the new
// content and, where a new file took the name, the directory that holds it.
class AtomicSave : public SaveResult
{
public:
    // With `expected`, what a read of the path saw: the save goes ahead only while the path
    // still leads to that very file, unchanged (or still to nothing where the read found none).
    // `keptCopy` receives the path of the copy beside the file that holds its old content, where
    // a write in place failed and the old bytes could not be put back.
    static Result save(const QString &path, const QByteArray &bytes, QString *errorString = nullptr,
                       const FileStamp *expected = nullptr, QString *keptCopy = nullptr);

    // Whether save() would get past opening: false for an existing file that is not writable.
    static bool canReplace(const QString &path);
};
