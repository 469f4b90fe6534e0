#include "atomicsave.h"

#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <QDir>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "fileidentity.h"
#endif

namespace {

// The file a save of a path replaces or creates, as the system resolves the path.
struct Target
{
    QString path; // names no link
    bool exists = false;
    bool regular = false;
};

#ifdef Q_OS_UNIX
// As many links as Linux follows in one path; one more fails its open with ELOOP.
constexpr int MaxLinks = 40;

bool failed(QString *errorString)
{
    if (errorString)
        *errorString = qt_error_string(errno);
    return false;
}

// QSaveFile resolves a link by its text, joining its target to its directory and dropping
// ".." without asking the system, so it may write another file than the one that was read
// (where a directory before the ".." is itself a link), or replace a loop of links by a file.
// The system's own resolution is realpath; a missing file, or a link to one, is resolved as
// far as its directory and created where the link points.
bool resolve(const QString &path, Target &target, QString *errorString)
{
    QByteArray current = QFile::encodeName(path);
    if (!current.startsWith('/'))
        current = QFile::encodeName(QDir::currentPath()) + '/' + current;
    for (int links = 0; links <= MaxLinks; ++links) {
        if (char *real = ::realpath(current.constData(), nullptr)) {
            target.path = QFile::decodeName(real);
            std::free(real);
            struct stat file;
            if (::stat(QFile::encodeName(target.path).constData(), &file) != 0)
                return failed(errorString);
            target.exists = true;
            target.regular = S_ISREG(file.st_mode);
            return true;
        }
        if (errno != ENOENT)
            return failed(errorString); // a loop, too many links, a part that is no directory
        // Only the last part may be missing: a new file, or a link to where one is to be.
        const qsizetype slash = current.lastIndexOf('/');
        const QByteArray name = current.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == "..")
            return failed(errorString);
        char *dir = ::realpath(slash == 0 ? "/" : current.left(slash).constData(), nullptr);
        if (!dir)
            return failed(errorString);
        QByteArray inDir(dir);
        std::free(dir);
        if (!inDir.endsWith('/'))
            inDir += '/';
        const QByteArray candidate = inDir + name;
        struct stat entry;
        if (::lstat(candidate.constData(), &entry) != 0) {
            if (errno != ENOENT)
                return failed(errorString);
            target.path = QFile::decodeName(candidate);
            return true;
        }
        if (!S_ISLNK(entry.st_mode))
            continue; // it appeared meanwhile: resolve it again
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(candidate.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return failed(errorString);
        if (length >= link.size()) {
            errno = ENAMETOOLONG;
            return failed(errorString);
        }
        link.truncate(length);
        current = link.startsWith('/') ? link : inDir + link;
    }
    errno = ELOOP;
    return failed(errorString);
}
#else
bool resolve(const QString &path, Target &target, QString *)
{
    // Qt's canonical path asks the system; a missing file is left to QSaveFile.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    target.path = canonical.isEmpty() ? path : canonical;
    target.exists = !canonical.isEmpty();
    target.regular = info.isFile();
    return true;
}
#endif

} // namespace

AtomicSave::Result AtomicSave::save(const QString &path, const QByteArray &bytes, QString *errorString)
{
    Target target;
    if (!resolve(path, target, errorString))
        return OpenFailed;
    // A device, FIFO, socket or directory is never replaced by a file: a settings file sent
    // to the null device must not turn it into one.
    if (target.exists && !target.regular) {
        if (errorString)
            *errorString = QStringLiteral("不是普通文件");
        return OpenFailed;
    }

    QSaveFile file(target.path);
    // QSaveFile's own fallback writes in place unprotected: a failure part-way would cut the
    // file off.
    file.setDirectWriteFallback(false);
    // Unbuffered: each write reaches the system, so that after a short one (a disk filling
    // up) the next fails and Qt keeps the system's reason, which it keeps for no short write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (errorString)
            *errorString = file.errorString();
        return OpenFailed;
    }
#ifdef Q_OS_UNIX
    // A rename puts a new file in the old one's place; where that file could not stand for the
    // old one (its owner, group, mode and other links), the old file itself is written.
    const FileIdentity old(target.path);
    if (old.exists() && !old.renameKeeps()) {
        file.cancelWriting();
        return old.overwrite(bytes, errorString);
    }
#endif
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written != bytes.size()) {
        if (errorString)
            *errorString = file.errorString();
        file.cancelWriting();
        return WriteFailed;
    }
#ifdef Q_OS_UNIX
    if (old.exists() && !old.giveTo(file.handle())) {
        file.cancelWriting();
        return old.overwrite(bytes, errorString);
    }
#endif
    if (!file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return WriteFailed;
    }
    return Saved;
}

bool AtomicSave::canReplace(const QString &path)
{
    // The test QSaveFile::open makes before it writes anything.
    const QFileInfo existing(path);
    return !existing.exists() || existing.isWritable();
}
