// Preloaded into a child process by tst_savefaults: makes file operations inside one directory
// fail the way a full or failing disk does. Linux only.
//   KESTRUM_FAULT_DIR    the directory whose files are hit (an absolute, canonical path)
//   KESTRUM_FAULT        open (of a new file) | write | sync | link | rename
//   KESTRUM_FAULT_ERRNO  the error number the call fails with
//   KESTRUM_FAULT_AFTER  for write: bytes that are still written before the failure
//   KESTRUM_FAULT_FILE   if set, only this file of the directory is hit (absolute, canonical)
//   KESTRUM_FAULT_TIMES  if set, how many calls fail; the ones after them work again
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

std::atomic<long long> writtenSoFar{0};
std::atomic<long long> failuresSoFar{0};

const char *env(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "";
}

bool faultIs(const char *op)
{
    return strcmp(env("KESTRUM_FAULT"), op) == 0;
}

bool inFaultDir(const char *path)
{
    const char *dir = env("KESTRUM_FAULT_DIR");
    const size_t length = strlen(dir);
    if (!path || length == 0 || strncmp(path, dir, length) != 0)
        return false;
    return path[length] == '\0' || path[length] == '/';
}

bool hits(const char *path)
{
    const char *file = env("KESTRUM_FAULT_FILE");
    if (*file != '\0')
        return path && strcmp(path, file) == 0;
    return inFaultDir(path);
}

bool failuresLeft()
{
    const char *times = env("KESTRUM_FAULT_TIMES");
    return *times == '\0' || failuresSoFar.load() < atoll(times);
}

// The path the system names an open file or directory by; empty when it names none.
std::string pathOf(int fd)
{
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

bool fdHit(int fd)
{
    const std::string path = pathOf(fd);
    return !path.empty() && hits(path.c_str());
}

// The absolute path that a call relative to the directory `dirfd` names, so that a save that
// holds its directory open is hit like one that names the file by its path.
std::string atPath(int dirfd, const char *path)
{
    if (!path || path[0] == '/')
        return path ? path : "";
    std::string dir;
    if (dirfd == AT_FDCWD) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            dir = cwd;
    } else {
        dir = pathOf(dirfd);
    }
    return dir.empty() ? std::string(path) : dir + "/" + path;
}

bool hitsAt(int dirfd, const char *path)
{
    return hits(atPath(dirfd, path).c_str());
}

int fail()
{
    ++failuresSoFar;
    errno = atoi(env("KESTRUM_FAULT_ERRNO"));
    if (errno == 0)
        errno = EIO;
    return -1;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The opens that make a new file: a save's temporary file, unnamed or not.
bool creates(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t modeArgument(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (faultIs("open") && creates(flags) && hitsAt(AT_FDCWD, path) && failuresLeft())
        return fail();
    return next<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (faultIs("open") && creates(flags) && hitsAt(AT_FDCWD, path) && failuresLeft())
        return fail();
    return next<int (*)(const char *, int, ...)>("open64")(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (faultIs("open") && creates(flags) && hitsAt(dirfd, path) && failuresLeft())
        return fail();
    return next<int (*)(int, const char *, int, ...)>("openat")(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (faultIs("open") && creates(flags) && hitsAt(dirfd, path) && failuresLeft())
        return fail();
    return next<int (*)(int, const char *, int, ...)>("openat64")(dirfd, path, flags, mode);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static const auto realWrite = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (!faultIs("write") || !fdHit(fd) || !failuresLeft())
        return realWrite(fd, buffer, count);
    // A disk that fills up part-way: the bytes that still fit are written, then the error.
    const long long allowed = atoll(env("KESTRUM_FAULT_AFTER")) - writtenSoFar.load();
    if (allowed <= 0)
        return fail();
    const size_t part = count < size_t(allowed) ? count : size_t(allowed);
    const ssize_t n = realWrite(fd, buffer, part);
    if (n > 0)
        writtenSoFar += n;
    return n;
}

int fsync(int fd)
{
    if (faultIs("sync") && fdHit(fd) && failuresLeft())
        return fail();
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    if (faultIs("sync") && fdHit(fd) && failuresLeft())
        return fail();
    return next<int (*)(int)>("fdatasync")(fd);
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags)
{
    if (faultIs("link") && hitsAt(newdirfd, newpath) && failuresLeft())
        return fail();
    return next<int (*)(int, const char *, int, const char *, int)>("linkat")(olddirfd, oldpath, newdirfd, newpath, flags);
}

int rename(const char *oldpath, const char *newpath)
{
    if (faultIs("rename") && hitsAt(AT_FDCWD, newpath) && failuresLeft())
        return fail();
    return next<int (*)(const char *, const char *)>("rename")(oldpath, newpath);
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath)
{
    if (faultIs("rename") && hitsAt(newdirfd, newpath) && failuresLeft())
        return fail();
    return next<int (*)(int, const char *, int, const char *)>("renameat")(olddirfd, oldpath, newdirfd, newpath);
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags)
{
    if (faultIs("rename") && hitsAt(newdirfd, newpath) && failuresLeft())
        return fail();
    return next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2")(olddirfd, oldpath, newdirfd, newpath, flags);
}

} // extern "C"
