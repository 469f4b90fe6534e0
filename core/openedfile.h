#pragma once

#include <QFile>
#include <QString>

#include <functional>

#include "filestamp.h"

// A user's file, opened the one time it is read and checked on the handle it is read from,
// never by its name before another open: another program may put a FIFO (which blocks a read
// for ever) or a device at the name at any moment. On Unix the name is opened without blocking
// and fstat says what was opened; Windows opens as usual, as no such file stands at a path
// there.
class OpenedFile
{
public:
    enum Status {
        Regular,      // a regular file, open in file()
        Missing,      // nothing at the path, or a link to nothing
        Unresolvable, // a loop of links, or more links than the system follows
        Directory,    // not opened
        Special,      // a FIFO, socket or device; not opened
        Refused,      // there, or perhaps there, but not to be opened: no right to, a name too
                      // long, a folder that may not be searched, a failing disk
        Stopped       // there, but a stop ended the wait for it (WaitStop); not opened
    };

    // Opens for reading; a missing file is never created.
    Status open(const QString &path);

    // The regular file that open() found; closed otherwise.
    QFile &file() { return handle; }
    // Reads the whole file into bytes; false when fewer or more bytes came than it holds.
    bool readAll(QByteArray &bytes);

    // What open() found, as a save compares it with the file it replaces: `exists` is true for
    // a regular file only. For a missing file it says where a new one would be made.
    const FileStamp &stamp() const { return found; }

#ifdef Q_OS_UNIX
    // What fstat said of the file that open() found.
    uint mode = 0; // permission, set-id and sticky bits
    uint owner = 0;
    uint group = 0;

    // openat() of `name` in the directory `dir` (or AT_FDCWD) that never blocks, not even on a
    // FIFO, yet waits for a lease as an open that may block would: a file server's lock on a
    // file makes the open fail at once until the holder gives it up or the system breaks it.
    // A stop (WaitStop) ends the wait at once, with ECANCELED.
    static int openNonBlocking(int dir, const char *name, int flags);
    // Once a handle is known to be a regular file's: its reads and writes wait for the disk.
    static bool waitForDisk(int fd);
    // Reads the whole open file from its start, a piece at a time, without moving its offset;
    // false with errno set when a read fails.
    static bool readWhole(int fd, const std::function<void(const char *data, qsizetype size)> &take);
    // Writes all of `bytes` at the handle's offset; false with errno set when a write fails.
    static bool writeWhole(int fd, const QByteArray &bytes);
    // Asks the disk to keep the entries of the directory open at `dir`; false with errno set
    // only where the disk failed. A directory that may be searched but not read gives no handle
    // to sync it through, and some file systems cannot sync one: no failure.
    static bool syncFolder(int dir);
#endif

private:
#ifdef Q_OS_UNIX
    void notePlace(const QByteArray &name);
#endif

    QFile handle;
    FileStamp found;
};
