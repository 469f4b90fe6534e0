#include "qfiletreeitem.h"

#include "fileitemdata.h"

QFileTreeItem::QFileTreeItem(QTreeWidget *view)
    : QTreeWidgetItem(view, QTreeWidgetItem::Type)
{
}

QFileTreeItem::~QFileTreeItem()
{
    if (ownsData && fileData) {
        delete fileData;
        fileData = nullptr;
    }
}
