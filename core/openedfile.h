#pragma once

#include <QFile>
#include <QString>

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
        Refused       // there, but not to be opened (no right to)
    };

    // mode is QIODevice::ReadOnly or QIODevice::ReadWrite; a missing file is never created.
    Status open(const QString &path, QIODevice::OpenMode mode = QIODevice::ReadOnly);

    // The regular file that open() found; closed otherwise.
    QFile &file() { return handle; }
    // Reads the whole file into bytes; false when fewer or more bytes came than it holds.
    bool readAll(QByteArray &bytes);

#ifdef Q_OS_UNIX
    // What fstat said of the file that open() found.
    quint64 device = 0;
    quint64 inode = 0;
    uint mode = 0; // permission, set-id and sticky bits
    uint owner = 0;
    uint group = 0;
#endif

private:
    QFile handle;
};
