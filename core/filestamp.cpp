/*
 * Takes a stamp from a stat result, hashes the bytes a read took, and checks a later stat against
 * a stamp field by field.
 */
#include "filestamp.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QByteArray FileStamp::digestOf(const QByteArray &content)
{
    return QCryptographicHash::hash(content, DigestAlgorithm);
}

#ifdef Q_OS_UNIX
FileStamp FileStamp::of(const struct stat &file)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = quint64(file.st_dev);
    stamp.inode = quint64(file.st_ino);
    stamp.size = qint64(file.st_size);
    // Seconds and nanoseconds become one count: 2 s plus 500 ns gives 2000000500.
    stamp.modified = qint64(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec;
    return stamp;
}

bool FileStamp::describes(const struct stat &file) const
{
    const FileStamp now = of(file);
    return exists && device == now.device && inode == now.inode && size == now.size && modified == now.modified;
}
#endif
