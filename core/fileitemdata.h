#pragma once

#include <QFileInfo>
#include <QString>

// The record of one listed project: the project file and the path of its filters file.
// Filled once by the creator; a run reads it from the pool thread without a lock.
class FileItemData
{
public:
    FileItemData();
    ~FileItemData();

    QFileInfo projectFile;
    // projectFile's absolute file path with ".filters" appended.
    QString filtersPath;
};
