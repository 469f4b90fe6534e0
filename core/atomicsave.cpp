#include "atomicsave.h"

#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include "fileidentity.h"
#endif

AtomicSave::Result AtomicSave::save(const QString &path, const QByteArray &bytes, QString *errorString)
{
    QSaveFile file(path);
    // QSaveFile's own fallback writes in place unprotected: a failure part-way would cut the
    // file off.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return OpenFailed;
    }
#ifdef Q_OS_UNIX
    // A rename puts a new file in the old one's place; where that file could not stand for the
    // old one (its owner, group, mode and other links), the old file itself is written.
    const FileIdentity old(path);
    if (old.exists() && !old.renameKeeps()) {
        file.cancelWriting();
        return old.overwrite(bytes, errorString);
    }
#endif
    // QSaveFile::commit() does not notice a failed flush of its buffer, so flush first.
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || !file.flush()) {
        // Qt keeps no reason for a write that a full disk cut short; trying the rest once
        // more fails at once and gives it.
        if (written >= 0 && written < bytes.size())
            file.write(bytes.constData() + written, bytes.size() - written);
        else if (written == bytes.size())
            file.flush();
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
