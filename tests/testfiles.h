#pragma once

#include <QByteArray>
#include <QString>

// The whole content of a file, or "<unreadable>" when it cannot be read.
QByteArray contentOf(const QString &path);
// Writes a fixture file; false when it could not be written whole.
bool writeFile(const QString &path, const QByteArray &bytes);
