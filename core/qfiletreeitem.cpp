/*
 * Makes a plain tree item; its destructor deletes the record only when ownsData is set.
 */
#include "qfiletreeitem.h"

#include "fileitemdata.h"

QFileTreeItem::QFileTreeItem(QTreeWidget *list)
    : QTreeWidgetItem(list, QTreeWidgetItem::Type)
{
}

QFileTreeItem::~QFileTreeItem()
{
    if (ownsData && fileData) {
        delete fileData;
        fileData = nullptr;
    }
}
