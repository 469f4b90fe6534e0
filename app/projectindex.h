#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QFileInfo;
class QFileTreeItem;
class QTreeWidget;

// Looks a project up on the list by QFileInfo's notion of the same file (the same path text,
// or the same canonical path, ignoring case where QFileInfo does) without comparing it with
// every entry, so adding n projects costs n look-ups instead of n². An entry's key is the
// canonical path that its QFileInfo holds, the same one a comparison would use. The index
// follows the list's insertions; a removal makes it read the list again on the next look-up.
class ProjectIndex : public QObject
{
    Q_OBJECT

public:
    explicit ProjectIndex(QTreeWidget *list);

    // Forgets every entry; the next look-up reads the list again.
    void reset();
    QFileTreeItem *find(const QFileInfo &info);

    // The form of a canonical path under which two paths of one file meet.
    static QString pathKey(const QString &canonicalPath);

private:
    void build();
    void addRows(int first, int last);
    void add(QFileTreeItem *item);
    QFileTreeItem *walk(const QFileInfo &info) const;

    QTreeWidget *tree;
    bool built = false;
    QHash<QString, QFileTreeItem *> byPath;
    QHash<QString, QFileTreeItem *> byCanonical;
};
