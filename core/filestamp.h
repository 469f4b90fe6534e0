#pragma once

#include <QByteArray>
#include <QCryptographicHash>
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
    // A hash of the bytes the read took, where it took them: a rewrite within the time stamp's
    // granularity, or one whose time was put back, keeps the size and the time.
    QByteArray digest;

    // Where a file that was not there would be made (Unix): the directory that the path's links
    // lead to, by its device and inode, and the name in it; an empty name where the path led to
    // no directory.
    quint64 folderDevice = 0;
    quint64 folderInode = 0;
    QByteArray name;

    static constexpr QCryptographicHash::Algorithm DigestAlgorithm = QCryptographicHash::Blake2b_256;
    static QByteArray digestOf(const QByteArray &content);

#ifdef Q_OS_UNIX
    static FileStamp of(const struct stat &file);
    // Whether a look at a file (stat of its name or of a handle) shows the file this stamp saw:
    // the same device, inode, size and modification time.
    bool describes(const struct stat &file) const;
#endif
};
