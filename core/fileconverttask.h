#pragma once

#include "xtreebasictask.h"

// Organizes the filters file of each listed project, one project per item. A stop also ends
// the item's wait for a file server's lease, which leaves that project as it is.
class FileConvertTask : public XTreeBasicTask
{
public:
    FileConvertTask();
    ~FileConvertTask() override;

    // item is a QFileTreeItem whose record is set.
    void doTask(QTreeWidgetItem *item) override;
};
