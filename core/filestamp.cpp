#include "filestamp.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>

FileStamp FileStamp::of(const struct stat &file)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = quint64(file.st_dev);
    stamp.inode = quint64(file.st_ino);
    stamp.size = qint64(file.st_size);
    stamp.modified = qint64(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec;
    return stamp;
}
#endif
