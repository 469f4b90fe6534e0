#include "atomicsave.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "fileidentity.h"
#include "openedfile.h"
#include "savetarget.h"
#else
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#endif

namespace {

AtomicSave::Result refused(AtomicSave::Result result, const QString &reason, QString *errorString)
{
    if (errorString)
        *errorString = reason;
    return result;
}

AtomicSave::Result changed(QString *errorString)
{
    return refused(AtomicSave::Changed, QStringLiteral("文件已被其他程序修改"), errorString);
}

#ifndef Q_OS_UNIX
// What is at the path now, in the terms a read's stamp has on Windows; with `content`, also
// whether the file still holds the bytes the read took.
bool unchangedSince(const QString &path, const FileStamp &stamp, bool content)
{
    const QFileInfo now(path);
    if (!now.exists())
        return !stamp.exists;
    if (!stamp.exists || !now.isFile() || now.size() != stamp.size
        || now.lastModified().toMSecsSinceEpoch() != stamp.modified)
        return false;
    if (!content || stamp.digest.isEmpty())
        return true;
    QFile file(path);
    QCryptographicHash hash(FileStamp::DigestAlgorithm);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) && hash.result() == stamp.digest;
}
#endif

} // namespace

#ifdef Q_OS_UNIX
AtomicSave::Result AtomicSave::save(const QString &path, const QByteArray &bytes, QString *errorString,
                                    const FileStamp *expected, QString *keptCopy)
{
    SaveTarget target;
    if (!target.resolve(path, errorString)) {
        if (target.stopped())
            return Stopped;
        // The read's open followed every link of the path: one it would refuse is new.
        return expected && target.refusedLink() ? changed(errorString) : OpenFailed;
    }
    if (expected && !target.holds(*expected))
        return changed(errorString);
    // A device, FIFO, socket or directory is never replaced by a file: a settings file sent
    // to the null device must not turn it into one.
    if (target.exists() && target.file() < 0)
        return refused(OpenFailed, QStringLiteral("不是普通文件"), errorString);

    // A rename puts a new file in the old one's place; where that file could not stand for the
    // old one (its owner, group, mode, other links, attributes), the old file itself is written.
    const FileIdentity old(target); // consulted only where a file stands there
    bool inPlace = target.exists() && !old.renameKeeps();
    if (!inPlace) {
        // As a new file gets it; an old file's mode is given to it before it takes the name.
        if (!target.createNew(target.exists() ? 0600 : 0666, errorString))
            return OpenFailed;
        const int file = target.newFile();
        if (!OpenedFile::writeWhole(file, bytes) || ::fsync(file) != 0)
            return refused(WriteFailed, qt_error_string(errno), errorString);
        inPlace = target.exists() && (!old.giveTo(file) || !old.attributesMatch(file));
    }
    // The last look before the file is replaced: another program may have written it meanwhile.
    if (expected && !target.holdsContent(*expected))
        return changed(errorString);
    if (inPlace)
        return old.overwrite(bytes, errorString, keptCopy);
    const Result placed = target.commit(!expected || expected->exists, errorString);
    if (placed == Changed)
        return changed(errorString);
    // A file mounted at the name (a container's file volume) stays where it is: written in place.
    if (placed == WriteFailed && target.exists() && target.renameRefusedAtName())
        return old.overwrite(bytes, errorString, keptCopy);
    if (placed != Saved)
        return placed;
    // The new name is kept by the disk only once the directory is: until then a power cut may
    // bring back the old file, or no file.
    return target.syncDirectory(errorString) ? Saved : Unconfirmed;
}
#else
AtomicSave::Result AtomicSave::save(const QString &path, const QByteArray &bytes, QString *errorString,
                                    const FileStamp *expected, QString *keptCopy)
{
    Q_UNUSED(keptCopy); // QSaveFile never writes in place
    // Qt's canonical path asks the system; a missing file is left to QSaveFile.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    const QString target = canonical.isEmpty() ? path : canonical;
    if (!canonical.isEmpty() && !info.isFile())
        return refused(OpenFailed, QStringLiteral("不是普通文件"), errorString);
    if (expected && !unchangedSince(target, *expected, false))
        return changed(errorString);

    QSaveFile file(target);
    // QSaveFile's own fallback writes in place unprotected: a failure part-way would cut the
    // file off.
    file.setDirectWriteFallback(false);
    // Unbuffered: each write reaches the system, so that after a short one (a disk filling
    // up) the next fails and Qt keeps the system's reason, which it keeps for no short write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return refused(OpenFailed, file.errorString(), errorString);
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return refused(WriteFailed, reason, errorString);
    }
    if (expected && !unchangedSince(target, *expected, true)) {
        file.cancelWriting();
        return changed(errorString);
    }
    if (!file.commit())
        return refused(WriteFailed, file.errorString(), errorString);
    return Saved;
}
#endif

bool AtomicSave::canReplace(const QString &path)
{
    // The test QSaveFile::open makes before it writes anything.
    const QFileInfo existing(path);
    return !existing.exists() || existing.isWritable();
}
