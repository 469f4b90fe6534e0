#pragma once

#include <QByteArray>
#include <QString>

// The one way this program replaces a user's file. The new content goes to a temporary file
// in the same directory, which is then renamed over the old one: the old file is left whole
// or replaced whole, never truncated or half-written. An existing file that cannot be opened
// for writing (read-only, as version control leaves files that are not checked out) is
// refused, exactly as opening it for writing would be.
// On Unix the saved file keeps the old one's owner, group, mode bits and hard links. Where a
// renamed file could not keep them (another user's file, a group the saver is not in, a second
// link, a sticky directory), the old file is written in place instead: its old content is first
// copied beside it, put back when the write fails, and left there by a crash part-way.
class AtomicSave
{
public:
    enum Result {
        Saved,       // the file now holds exactly the given bytes
        OpenFailed,  // nothing was written; the old file, if any, is untouched
        WriteFailed  // writing or the final rename failed; the old file, if any, is whole (should
                     // even putting it back fail, the error string names the copy that holds it)
    };

    static Result save(const QString &path, const QByteArray &bytes, QString *errorString = nullptr);

    // Whether save() would get past opening: false for an existing file that is not writable.
    static bool canReplace(const QString &path);
};
