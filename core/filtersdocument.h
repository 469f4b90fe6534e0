#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QSet>
#include <QString>
#include <QStringList>

#include "filestamp.h"
#include "openedfile.h"
#include "projectitem.h"
#include "projectitemlist.h"

// The text of an empty filters document.
extern const QString filtersTemplate;

// One project's filters file in memory: load (after an optional backup), add the project's
// missing items, give every item its filter, save.
class FiltersDocument
{
public:
    FiltersDocument();
    ~FiltersDocument();
    FiltersDocument(const FiltersDocument &) = delete;
    FiltersDocument &operator=(const FiltersDocument &) = delete;

    int load(QString path);
    int backupFile(QString path);
    int findFilterGroup();
    int findItemGroup();
    int addMissingItems(const ProjectItemList &items);
    int findItem(QString include);
    QDomNode addItem(const ProjectItem &item);
    int assignFilters();
    int findFilter(QString name);
    QDomNode addFilter(QString name);
    int setItemFilter(QDomNode item, QString name);
    int save(QString path);

    QString message() const { return msg; }

    // The naming rule: the filter an item's Include text goes to; empty for none.
    static QString filterNameFor(QString include);
    static QString joinPath(QStringList parts);

    int code = 0;

private:
    int fail(const char *text);
    // A stop ended a wait for the file: nothing was read or written.
    int stopped();
    // The backup of the file at path, written from `content`, the bytes read from `original`;
    // null content: the file could not be read, and so cannot be copied.
    int backupFrom(const QString &path, const QByteArray *content, OpenedFile &original);
    void release();
    void buildIndexes();

    QString msg;
    // The file load read, as it found it: save replaces only that very file, unchanged.
    QString loadedPath;
    FileStamp loadedStamp;
    QDomDocument doc;
    QDomNode filterGroup;
    QDomNode itemGroup;
    // Case-folded Include texts of every item of the document and of every definition in
    // filterGroup, so that a lookup costs no walk; kept up to date as elements are added.
    QSet<QString> itemKeys;
    QSet<QString> filterKeys;
    // Name and case-folded Include of every child of an item group named Filter or ItemGroup:
    // a project item of either kind is no item to the other indexes, yet present when one matches.
    QSet<QString> groupChildKeys;
    // The item groups in document order, found by load's one walk, and per group its items
    // with their Include texts, so that assignFilters needs no walk and no attribute lookup.
    struct Entry { QDomElement element; QString include; };
    QList<QDomElement> groups;
    QList<QList<Entry>> groupItems;
    qsizetype itemGroupIndex = -1;
};
