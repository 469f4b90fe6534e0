#include "filtersdocument.h"

#include "cfgsort.h"
#include "textutil.h"

const QString filtersTemplate = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"></Project>");

FiltersDocument::FiltersDocument() = default;

FiltersDocument::~FiltersDocument() = default;

QString FiltersDocument::filterNameFor(QString include)
{
    const CfgSort *cfg = CfgSort::instance();
    include.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts = include.split(QLatin1Char('\\'));
    parts.removeLast(); // the file name

    // Leading ".", ".." and drive parts say where the path starts, not which directory it names.
    qsizetype first = 0;
    while (first < parts.size()) {
        const QString &part = parts.at(first);
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char(':')))
            ++first;
        else
            break;
    }
    parts.remove(0, first);

    if (parts.isEmpty()) {
        // In the project directory itself: the file-type rule.
        if (!cfg->SortByFileType)
            return QString();
        return cfg->filterNameBySuffix(suffixOf(include));
    }
    if (!cfg->SortByPath)
        return QString();

    const qsizetype n = parts.size();
    const qsizetype u = cfg->UsingLayer;
    qsizetype from = 0;
    qsizetype to = 0; // one past the last part taken
    switch (cfg->SortByPathRefer) {
    case 1: // from the right
        from = u <= 0 ? n : qMax<qsizetype>(0, n - u);
        to = n;
        break;
    case 2: // from the left; a negative count takes everything
        from = 0;
        to = u < 0 ? n : qMin(n, u);
        break;
    case 3: { // a window from StartLayer; negative levels count from the end
        const qsizetype s = cfg->StartLayer;
        const qsizetype p = s >= 0 ? s : n + s;
        from = qMax<qsizetype>(0, p);
        to = u < 0 ? n : qMin(n, p + u);
        break;
    }
    default:
        return QString();
    }
    if (from >= to)
        return QString();
    return joinPath(parts.mid(from, to - from));
}

QString FiltersDocument::joinPath(QStringList parts)
{
    QString name;
    for (const QString &part : parts) {
        name += part;
        name += QLatin1Char('\\');
    }
    trimChars(name, QStringLiteral("\\"));
    return name;
}

// FIXME filters document: load, backup, add items, assign filters, save.
int FiltersDocument::load(QString) { return -1; }
int FiltersDocument::backupFile(QString) { return -1; }
int FiltersDocument::findFilterGroup() { return -1; }
int FiltersDocument::findItemGroup() { return -1; }
int FiltersDocument::addMissingItems(const ProjectItemList &) { return 0; }
int FiltersDocument::findItem(QString) { return -1; }
QDomNode FiltersDocument::addItem(const ProjectItem &) { return QDomNode(); }
int FiltersDocument::assignFilters() { return 0; }
int FiltersDocument::findFilter(QString) { return -1; }
QDomNode FiltersDocument::addFilter(QString) { return QDomNode(); }
int FiltersDocument::setItemFilter(QDomNode, QString) { return 0; }
int FiltersDocument::save(QString) { return -1; }
