#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
struct stat;
#endif

// What a read saw of a file, taken on the handle it read from, so that a save can tell whether
// the file it is about to replace is still that one: another program (Visual Studio, an editor,
// a checkout) may have written or replaced it in the meantime.
struct FileStamp
{
    bool exists = false; // false: there was no file to read
    quint64 device = 0;  // device and inode: Unix only
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch on Unix, milliseconds on Windows

#ifdef Q_OS_UNIX
    static FileStamp of(const struct stat &file);
#endif

    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
                && modified == other.modified;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};
