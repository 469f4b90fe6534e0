#include "fileconverttask.h"

#include "fileitemdata.h"
#include "filtersdocument.h"
#include "projectitemlist.h"
#include "qfiletreeitem.h"
#include "xinfostream.h"
#include "xlogger.h"

FileConvertTask::FileConvertTask() = default;

FileConvertTask::~FileConvertTask() = default;

void FileConvertTask::doTask(QTreeWidgetItem *item)
{
    const FileItemData *record = static_cast<QFileTreeItem *>(item)->fileData;
    Q_ASSERT(record);
    const void *const self = this;

    infoLog() << "开始任务项。任务=" << self << ", 文件=" << record->projectFile.absoluteFilePath();

    // A project that cannot be read contributes no items; its filters file is still organized.
    ProjectItemList projectItems;
    projectItems.load(record->projectFile.absoluteFilePath());

    FiltersDocument doc;
    // After a failed load the document holds nothing that may be written: the file stays as it is.
    if (doc.load(record->filtersPath) >= 0) {
        doc.addMissingItems(projectItems);
        projectItems.clear();
        doc.assignFilters();
        doc.save(record->filtersPath);
    }
    result = doc.code;
    message = doc.message();

    infoLog() << "结束任务项。任务=" << self << ", 文件=" << record->projectFile.absoluteFilePath();
}
