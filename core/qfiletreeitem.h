#pragma once

#include <QTreeWidgetItem>

class FileItemData;
class QTreeWidget;

// One line of the project list; it owns the record of its project unless told otherwise.
class QFileTreeItem : public QTreeWidgetItem
{
public:
    explicit QFileTreeItem(QTreeWidget *list = nullptr);
    ~QFileTreeItem() override;
    // A copy would share the record and delete it twice.
    QFileTreeItem(const QFileTreeItem &) = delete;
    QFileTreeItem &operator=(const QFileTreeItem &) = delete;

    bool ownsData = true;
    FileItemData *fileData = nullptr;
};
