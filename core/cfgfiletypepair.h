#pragma once

#include <QJsonObject>
#include <QString>

// One row of the by-type table: a ';'-separated suffix list and the filter name its files get.
class CfgFileTypePair
{
public:
    CfgFileTypePair() = default;
    CfgFileTypePair(const QString &fileType, const QString &filterName);
    CfgFileTypePair(const CfgFileTypePair &) = default;
    CfgFileTypePair &operator=(const CfgFileTypePair &) = default;
    virtual ~CfgFileTypePair();

    virtual int fromJson(const QJsonObject &object);
    virtual int toJson(QJsonObject &object) const;

    QString FileType;
    QString FilterName;
};
