#include "fileconverttask.h"

#include "fileitemdata.h"
#include "filtersdocument.h"
#include "projectitemlist.h"
#include "qfiletreeitem.h"
#include "waitstop.h"
#include "xinfostream.h"
#include "xlogger.h"

FileConvertTask::FileConvertTask() = default;

FileConvertTask::~FileConvertTask() = default;

void FileConvertTask::doTask(QTreeWidgetItem *item)
{
    const FileItemData *record = static_cast<QFileTreeItem *>(item)->fileData;
    Q_ASSERT(record);
    const void *const self = this;
    const QString projectPath = record->projectFile.absoluteFilePath();

    infoLog() << "开始任务项。任务=" << self << ", 文件=" << projectPath;
    // A stop ends a wait for a file server's lease at once; the project is then left as it is.
    WaitStop waitStop(stop);

    // A project path that is no readable regular file (a listed directory or FIFO, a project
    // deleted or locked since it was listed) ends the item: its filters file is neither created
    // nor touched.
    // A project that reads but does not parse contributes no items; its filters file is still organized.
    QByteArray projectBytes;
    if (ProjectItemList::readFile(projectPath, projectBytes) < 0) {
        // A stop that ended the wait for it is no failure of the project's; it is logged below.
        if (!waitStop.endedWait())
            infoLog() << "无法打开工程文件。文件=" << projectPath;
        result = -1;
        message = QStringLiteral("打开工程文件失败。");
    } else {
        ProjectItemList projectItems;
        projectItems.parse(projectBytes);
        projectBytes.clear();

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
    }
    // Whichever step waited, it failed without writing anything, and nothing after it ran.
    if (waitStop.endedWait()) {
        infoLog() << "整理已中止，文件未改动。文件=" << record->filtersPath;
        result = -1;
        message = QStringLiteral("整理已中止，文件未改动。");
    }

    infoLog() << "结束任务项。任务=" << self << ", 文件=" << projectPath;
}
