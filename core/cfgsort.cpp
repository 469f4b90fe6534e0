#include "cfgsort.h"

#include <QRegularExpression>

namespace {
CfgSort *sortInstance = nullptr;

// The entries of a file-type list, so that "cpp;c" and "c; cpp" count as one list.
QStringList fileTypeEntries(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    for (QString &entry : entries)
        entry = entry.toCaseFolded();
    entries.sort();
    return entries;
}
} // namespace

CfgSort::CfgSort()
{
    initDefaultHistory();
}

CfgSort::~CfgSort() = default;

void CfgSort::initDefaultHistory()
{
    LastFileType << QStringLiteral("cpp;c;cxx;cc;asm;asmx")
                 << QStringLiteral("h;hpp;hxx;hh;inl;inc")
                 << QStringLiteral("*.*")
                 << QStringLiteral("ui;qml")
                 << QStringLiteral("ts;xlf");
    LastFilterName << QStringLiteral("源文件") << QStringLiteral("头文件")
                   << QStringLiteral("资源文件") << QStringLiteral("界面文件")
                   << QStringLiteral("翻译文件") << QStringLiteral("其它文件")
                   << QStringLiteral("Source Files") << QStringLiteral("Header Files")
                   << QStringLiteral("Resource Files") << QStringLiteral("Form Files")
                   << QStringLiteral("Translation Files") << QStringLiteral("Other Files");
}

CfgSort *CfgSort::createInstance(int recreate)
{
    if (recreate > 0 && sortInstance) {
        delete sortInstance;
        sortInstance = nullptr;
    }
    if (!sortInstance)
        sortInstance = new CfgSort;
    return sortInstance;
}

CfgSort *CfgSort::instance()
{
    return sortInstance;
}

int CfgSort::destroyInstance()
{
    if (!sortInstance)
        return 0;
    delete sortInstance;
    sortInstance = nullptr;
    return 1;
}

QString CfgSort::fileType(int index) const
{
    if (index < 0 || index >= FileTypePair.size())
        return QString();
    return FileTypePair.at(index).FileType;
}

QString CfgSort::filterName(int index) const
{
    if (index < 0 || index >= FileTypePair.size())
        return QString();
    return FileTypePair.at(index).FilterName;
}

void CfgSort::addFileTypePair(const QString &fileType, const QString &filterName)
{
    FileTypePair.append(CfgFileTypePair(fileType, filterName));
}

QString CfgSort::filterNameBySuffix(const QString &suffix) const
{
    // A substring test on the whole list text, case-sensitive: the first row that holds the
    // suffix wins, then the first "*.*" row.
    for (const CfgFileTypePair &pair : FileTypePair) {
        if (pair.FileType.contains(suffix))
            return pair.FilterName;
    }
    for (const CfgFileTypePair &pair : FileTypePair) {
        if (pair.FileType.contains(QLatin1String("*.*")))
            return pair.FilterName;
    }
    return QString();
}

int CfgSort::addLastFileType(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    if (containsFileTypeList(LastFileType, trimmed))
        return 1;
    LastFileType.append(trimmed);
    return 0;
}

int CfgSort::addLastFilterName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    if (containsFilterName(LastFilterName, trimmed))
        return 1;
    LastFilterName.append(trimmed);
    return 0;
}

bool CfgSort::containsFileTypeList(const QStringList &list, const QString &text)
{
    for (const QString &entry : list) {
        if (isSameFileTypeList(entry, text))
            return true;
    }
    return false;
}

bool CfgSort::containsFilterName(const QStringList &list, const QString &text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

bool CfgSort::isSameFileTypeList(const QString &a, const QString &b)
{
    return fileTypeEntries(a) == fileTypeEntries(b);
}

// The settings file: reading rules and text form.

int CfgSort::fromJson(const QJsonObject &)
{
    return 0; // FIXME settings file
}

int CfgSort::toJson(QJsonObject &) const
{
    return 0; // FIXME settings file
}

int CfgSort::loadFile(const QString &)
{
    return -1; // FIXME settings file
}

int CfgSort::saveFile(const QString &) const
{
    return -1; // FIXME settings file
}
