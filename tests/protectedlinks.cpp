/*
 * Reads the system setting when constructed, switches it on where it can, and writes the old value
 * back when destroyed.
 */
#include "protectedlinks.h"

#include <QFile>

namespace {
const char settingPath[] = "/proc/sys/fs/protected_symlinks";

QByteArray readSetting()
{
    QFile setting(QString::fromLatin1(settingPath));
    return setting.open(QIODevice::ReadOnly) ? setting.readAll().trimmed() : QByteArray();
}

bool writeSetting(const QByteArray &value)
{
    QFile setting(QString::fromLatin1(settingPath));
    return setting.open(QIODevice::WriteOnly) && setting.write(value + '\n') == value.size() + 1 && setting.flush();
}
} // namespace

ProtectedLinks::ProtectedLinks()
    : previous(readSetting())
{
    // A value of "1" needs no write, and an unreadable setting counts as off. Otherwise the write
    // is checked by reading the setting back.
    active = previous == "1" || (!previous.isEmpty() && writeSetting("1") && readSetting() == "1");
}

ProtectedLinks::~ProtectedLinks()
{
    // Writes back only a value that was read and was not "1".
    if (!previous.isEmpty() && previous != "1")
        writeSetting(previous);
}
