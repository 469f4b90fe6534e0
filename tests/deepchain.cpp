/*
 * Builds nested directories one mkdir at a time and tears them down leaf first, after removing the
 * files put into them.
 */
#include "deepchain.h"

#include <QDir>
#include <QFile>

DeepChain::DeepChain(const QString &base, int mostLevels)
{
    QString path = base;
    // Stops at mostLevels or at the first mkdir that fails, so depth() can end up below what was
    // asked.
    while (depth() < mostLevels && QDir().mkdir(path + QStringLiteral("/a"))) {
        path += QStringLiteral("/a");
        levels << path;
    }
}

DeepChain::~DeepChain()
{
    for (const QString &file : files)
        QFile::remove(file);
    for (auto level = levels.crbegin(); level != levels.crend(); ++level)
        QDir().rmdir(*level);
}

bool DeepChain::put(int level, const QString &name)
{
    const QString file = path(level) + QLatin1Char('/') + name;
    QFile project(file);
    if (!project.open(QIODevice::WriteOnly))
        return false;
    // Recorded before the write, so the destructor removes the file even when the write fails.
    files << file;
    return project.write("<Project/>") > 0;
}
