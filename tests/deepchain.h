#pragma once

#include <QString>
#include <QStringList>

// One-letter directories a/a/a/... below base, each made by its path, as deep as the system
// takes such a path or mostLevels deep. Removed bottom-up with the files put into it: a
// recursive removal would hold a descriptor and a stack frame per level.
class DeepChain
{
public:
    DeepChain(const QString &base, int mostLevels);
    ~DeepChain();
    DeepChain(const DeepChain &) = delete;
    DeepChain &operator=(const DeepChain &) = delete;

    int depth() const { return int(levels.size()); }
    // The directory `level` levels below base, 1 to depth().
    QString path(int level) const { return levels.at(level - 1); }
    // Writes a small project file into that directory; false when its path is too long.
    bool put(int level, const QString &name);

private:
    QStringList levels;
    QStringList files;
};
