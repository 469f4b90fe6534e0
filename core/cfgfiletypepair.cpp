/*
 * Reads and writes one by-type row as a JSON object with "FileType" and "FilterName" members. Both
 * methods return 0 in every case.
 */
#include "cfgfiletypepair.h"

#include <QJsonValue>

CfgFileTypePair::CfgFileTypePair(const QString &fileType, const QString &filterName)
    : FileType(fileType), FilterName(filterName)
{
}

CfgFileTypePair::~CfgFileTypePair() = default;

int CfgFileTypePair::fromJson(const QJsonObject &object)
{
    // A missing or non-string member reads as an empty string.
    FileType = object.value(QLatin1String("FileType")).toString();
    FilterName = object.value(QLatin1String("FilterName")).toString();
    return 0;
}

int CfgFileTypePair::toJson(QJsonObject &object) const
{
    object.insert(QLatin1String("FileType"), FileType);
    object.insert(QLatin1String("FilterName"), FilterName);
    return 0;
}
