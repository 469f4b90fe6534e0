#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "cfgfiletypepair.h"

// Every organizing option, once per process. The worker of a run reads the rule and backup
// fields without a lock, so the GUI thread leaves them alone while a run is active.
class CfgSort
{
public:
    CfgSort();
    CfgSort(const CfgSort &) = delete;
    CfgSort &operator=(const CfgSort &) = delete;
    virtual ~CfgSort();

    // recreate > 0 replaces an existing object by a fresh one with the defaults.
    static CfgSort *createInstance(int recreate);
    static CfgSort *instance();
    // 1 when an object was deleted, 0 when there was none.
    static int destroyInstance();

    virtual int fromJson(const QJsonObject &object);
    virtual int toJson(QJsonObject &object) const;
    // 0 on success, -1 when the file cannot be opened, read or parsed (nothing changed).
    int loadFile(const QString &path);
    // 0 on success, -1 when the file cannot be replaced (the old one stays whole).
    int saveFile(const QString &path) const;

    QString fileType(int index) const;
    QString filterName(int index) const;
    void addFileTypePair(const QString &fileType, const QString &filterName);
    QString filterNameBySuffix(const QString &suffix) const;

    // -1 for an empty text, 1 when the history holds it already, 0 when appended.
    int addLastFileType(const QString &text);
    int addLastFilterName(const QString &text);
    static bool containsFileTypeList(const QStringList &list, const QString &text);
    static bool containsFilterName(const QStringList &list, const QString &text);
    static bool isSameFileTypeList(const QString &a, const QString &b);

    bool BackupFile = true;
    QString BakSuffix = QStringLiteral("bak");
    bool SortByPath = true;
    int SortByPathRefer = 3;
    int StartLayer = -1;
    int UsingLayer = 2;
    bool SortByFileType = true;
    QList<CfgFileTypePair> FileTypePair;
    QStringList LastFileType;
    QStringList LastFilterName;
    QString LastPath;

private:
    void initDefaultHistory();
};
