#include "atomicsave.h"

#include <QFileInfo>
#include <QSaveFile>

AtomicSave::Result AtomicSave::save(const QString &path, const QByteArray &bytes, QString *errorString)
{
    QSaveFile file(path);
    // Writing in place would defeat the point: a failure part-way would cut the file off.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return OpenFailed;
    }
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
