#include "projectindex.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "fileitemdata.h"
#include "qfiletreeitem.h"

ProjectIndex::ProjectIndex(QTreeWidget *list)
    : QObject(list)
    , tree(list)
{
    QAbstractItemModel *model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (built && !parent.isValid())
                    addRows(first, last);
            });
    // A removed entry may be deleted right after: drop every pointer rather than risk one.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ProjectIndex::reset);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ProjectIndex::reset);
}

void ProjectIndex::reset()
{
    built = false;
    byPath.clear();
    byCanonical.clear();
}

QString ProjectIndex::pathKey(const QString &canonicalPath)
{
    // QFileInfo compares canonical paths without regard to case on Windows only.
#ifdef Q_OS_WIN
    return canonicalPath.toCaseFolded();
#else
    return canonicalPath;
#endif
}

QFileTreeItem *ProjectIndex::find(const QFileInfo &info)
{
    // QFileInfo counts any two files without canonical path (missing ones) as the same; the
    // index keeps no such key, so ask every entry as QFileInfo would.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return walk(info);
    if (!built)
        build();
    if (QFileTreeItem *item = byPath.value(info.filePath()))
        return item;
    return byCanonical.value(pathKey(canonical));
}

void ProjectIndex::build()
{
    reset();
    built = true;
    addRows(0, tree->topLevelItemCount() - 1);
}

void ProjectIndex::addRows(int first, int last)
{
    for (int row = first; row <= last; ++row)
        add(dynamic_cast<QFileTreeItem *>(tree->topLevelItem(row)));
}

void ProjectIndex::add(QFileTreeItem *item)
{
    if (!item || !item->fileData)
        return;
    const QFileInfo &file = item->fileData->projectFile;
    // The first entry of a key wins, as the first match of a walk in list order would.
    byPath.insert(file.filePath(), byPath.value(file.filePath(), item));
    const QString canonical = file.canonicalFilePath();
    if (!canonical.isEmpty()) {
        const QString key = pathKey(canonical);
        byCanonical.insert(key, byCanonical.value(key, item));
    }
}

QFileTreeItem *ProjectIndex::walk(const QFileInfo &info) const
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        auto *item = dynamic_cast<QFileTreeItem *>(*it);
        if (item && item->fileData && item->fileData->projectFile == info)
            return item;
    }
    return nullptr;
}
