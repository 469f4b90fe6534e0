#include "cfgsort.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include "atomicsave.h"
#include "cfgjsonwriter.h"
#include "openedfile.h"

namespace {
CfgSort *sortInstance = nullptr;

// The entries of a file-type list, so that "cpp;c" and "c; cpp" count as one list.
QString fileTypeKey(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    for (QString &entry : entries)
        entry = entry.toCaseFolded();
    entries.sort();
    return entries.join(QLatin1Char(';'));
}

// Filter names are the same when equal ignoring case.
QString filterNameKey(const QString &text)
{
    return text.toCaseFolded();
}

// Appends the array's strings that are not empty once trimmed and not yet held by key, as the
// history operations do one by one, but with the keys hashed: a settings file with many
// entries would otherwise cost a comparison with the whole history for every entry.
void mergeHistory(QStringList &history, const QJsonArray &array, QString (*keyOf)(const QString &))
{
    QSet<QString> held;
    for (const QString &entry : std::as_const(history))
        held.insert(keyOf(entry));
    for (const QJsonValue &value : array) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            continue;
        const QString key = keyOf(text);
        if (held.contains(key))
            continue;
        held.insert(key);
        history.append(text);
    }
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
    return fileTypeKey(a) == fileTypeKey(b);
}

// The settings file: reading rules and text form.

int CfgSort::fromJson(const QJsonObject &object)
{
    BackupFile = object.value(QLatin1String("BackupFile")).toBool(false);
    BakSuffix = object.value(QLatin1String("BakSuffix")).toString();
    SortByPath = object.value(QLatin1String("SortByPath")).toBool(false);
    // toInt gives 0 for a fraction, a number outside int and anything that is no number.
    SortByPathRefer = object.value(QLatin1String("SortByPathRefer")).toInt(0);
    StartLayer = object.value(QLatin1String("StartLayer")).toInt(0);
    UsingLayer = object.value(QLatin1String("UsingLayer")).toInt(0);
    SortByFileType = object.value(QLatin1String("SortByFileType")).toBool(false);

    const QJsonArray pairs = object.value(QLatin1String("FileTypePair")).toArray();
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        CfgFileTypePair pair{QString(), QString()};
        pair.fromJson(pairs.at(i).toObject());
        FileTypePair.append(pair);
    }
    mergeHistory(LastFileType, object.value(QLatin1String("LastFileType")).toArray(), fileTypeKey);
    mergeHistory(LastFilterName, object.value(QLatin1String("LastFilterName")).toArray(), filterNameKey);

    LastPath = object.value(QLatin1String("LastPath")).toString();
    return 0;
}

int CfgSort::toJson(QJsonObject &object) const
{
    object.insert(QLatin1String("BackupFile"), BackupFile);
    object.insert(QLatin1String("BakSuffix"), BakSuffix);
    object.insert(QLatin1String("SortByPath"), SortByPath);
    object.insert(QLatin1String("SortByPathRefer"), SortByPathRefer);
    object.insert(QLatin1String("StartLayer"), StartLayer);
    object.insert(QLatin1String("UsingLayer"), UsingLayer);
    object.insert(QLatin1String("SortByFileType"), SortByFileType);

    QJsonArray pairs;
    for (const CfgFileTypePair &pair : FileTypePair) {
        QJsonObject pairObject;
        pair.toJson(pairObject);
        pairs.append(pairObject);
    }
    object.insert(QLatin1String("FileTypePair"), pairs);
    object.insert(QLatin1String("LastFileType"), QJsonArray::fromStringList(LastFileType));
    object.insert(QLatin1String("LastFilterName"), QJsonArray::fromStringList(LastFilterName));
    object.insert(QLatin1String("LastPath"), LastPath);
    return 0;
}

int CfgSort::loadFile(const QString &path)
{
    // Read only when what opened is a regular file: a FIFO would block start-up for ever.
    OpenedFile opened;
    if (opened.open(path) != OpenedFile::Regular)
        return -1;
    QFile &file = opened.file();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return -1;
    file.close();

    QJsonObject root;
    if (!bytes.isEmpty()) {
        // Qt skips a UTF-8 signature; the file format has none, so such a text is foreign.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return -1;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) {
            // Qt refuses a lone number, string or literal as the whole text, which is valid
            // JSON: it parses as an array's only element, and has no "sort" to read.
            QJsonParseError scalarError;
            const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &scalarError);
            if (scalarError.error != QJsonParseError::NoError || wrapped.array().size() != 1)
                return -1;
        } else {
            root = document.object();
        }
    }
    // Zero bytes are a document without a root: every scalar takes its fallback.
    fromJson(root.value(QLatin1String("sort")).toObject());
    return 0;
}

int CfgSort::saveFile(const QString &path) const
{
    QJsonObject sort;
    toJson(sort);
    QJsonObject root;
    root.insert(QLatin1String("sort"), sort);
    // Written through a temporary file: a failed write must not cost the user the old settings.
    return AtomicSave::save(path, CfgJsonWriter::indented(root)) == AtomicSave::Saved ? 0 : -1;
}
