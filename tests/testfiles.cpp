/*
 * Small file helpers for the tests: one reads a whole file and gives a placeholder when it cannot,
 * the other writes a fixture completely.
 */
#include "testfiles.h"

#include <QFile>

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
