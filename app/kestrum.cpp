/*
 * Runs the main window that lists project files and converts them on a worker thread. The file and
 * directory dialogs and a path from kestrumMain all end in addProjectFile, which asks ProjectIndex
 * for an existing line before making a new one. Start copies the controls into the settings,
 * snapshots the top-level lines into runItems and hands them to a FileConvertTask on the global
 * thread pool, whose events customEvent turns into the state column. currentTask marks a run in
 * progress: it is set on start and cleared only when TaskEnd arrives or finishRun has waited for
 * the pool.
 */
#include "kestrum.h"

#include <QBrush>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QThreadPool>

#include "aboutmedlg.h"
#include "cfgsort.h"
#include "fileconverttask.h"
#include "fileitemdata.h"
#include "pathtext.h"
#include "projectdirectorywalk.h"
#include "projectindex.h"
#include "qfiletreeitem.h"
#include "ui_kestrum.h"
#include "xfilelistwidget.h"
#include "xinfostream.h"
#include "xlogger.h"
#include "xtreebasictaskevent.h"
#include "xtreesortguard.h"

namespace {

// The fourth column, after the directory, file name and filters name that addProjectFile writes.
const int StateColumn = 3;

// Text and colour are set together, so a later state replaces both; e.g. a project that finishes
// turns its red missing-filters line black.
void setState(QTreeWidgetItem *item, const QString &text, Qt::GlobalColor colour)
{
    item->setData(StateColumn, Qt::DisplayRole, text);
    item->setData(StateColumn, Qt::ForegroundRole, QBrush(colour));
}

} // namespace

// setupUi comes first because initUi and ProjectIndex use the tree it creates; the controls are
// filled last, from the settings singleton that kestrumMain creates before the window.
Kestrum::Kestrum(QWidget *parent)
    : XMainFrame(parent)
    , currentTask(nullptr)
    , ui(new Ui_Kestrum)
    , projectIndex(nullptr)
{
    ui->setupUi(this);
    initFrame();
    initUi();
    projectIndex = new ProjectIndex(ui->twFiles);
    updateData(false);
}

Kestrum::~Kestrum()
{
    // Only a window destroyed without being closed still has a run; its worker reads
    // runItems and posts to this window, so it must end first.
    finishRun();
    delete projectIndex;
    delete ui;
}

void Kestrum::initUi()
{
    connect(ui->cbBackupFile, &QCheckBox::toggled, ui->cbBakSuffix, &QWidget::setEnabled);
    ui->twFiles->setColumnWidth(0, 300);
    ui->twFiles->setColumnWidth(1, 150);
    ui->twFiles->setColumnWidth(2, 150);
    ui->twFiles->header()->setSectionsMovable(false);
}

void Kestrum::updateData(bool save)
{
    CfgSort *cfg = CfgSort::instance();
    QComboBox *const typeBoxes[] = {ui->cbFileTypes, ui->cbFileTypes2, ui->cbFileTypes3,
                                    ui->cbFileTypes4, ui->cbFileTypes5};
    QComboBox *const nameBoxes[] = {ui->cbFilterName, ui->cbFilterName2, ui->cbFilterName3,
                                    ui->cbFilterName4, ui->cbFilterName5};
    const int rows = 5;

    if (!save) {
        ui->cbBackupFile->setChecked(cfg->BackupFile);
        ui->cbBakSuffix->setEditText(cfg->BakSuffix);
        ui->gbPath->setChecked(cfg->SortByPath);
        // 1, 2 and 3 select rbFromRight, rbFromLeft and rbFromMid; e.g. 3 with StartLayer 2 and
        // UsingLayer 1 checks rbFromMid and puts 2 and 1 in its spin boxes.
        switch (cfg->SortByPathRefer) {
        case 1:
            ui->rbFromRight->setChecked(true);
            ui->sbRightLayer->setValue(cfg->UsingLayer);
            break;
        case 2:
            ui->rbFromLeft->setChecked(true);
            ui->sbLeftLayer->setValue(cfg->UsingLayer);
            break;
        case 3:
            ui->rbFromMid->setChecked(true);
            ui->spStartLayer->setValue(cfg->StartLayer);
            ui->spUsingLayer->setValue(cfg->UsingLayer);
            break;
        default:
            // The form's own choice stays.
            break;
        }
        // The history goes in before the saved pairs, because filling sets each box's current
        // index, which would replace text written earlier.
        fillComboHistory();
        ui->gbFileType->setChecked(cfg->SortByFileType);
        if (!cfg->FileTypePair.isEmpty()) {
            for (int r = 0; r < rows; ++r) {
                typeBoxes[r]->setEditText(cfg->fileType(r));
                nameBoxes[r]->setEditText(cfg->filterName(r));
            }
        }
        return;
    }

    cfg->BackupFile = ui->cbBackupFile->isChecked();
    cfg->BakSuffix = ui->cbBakSuffix->currentText();
    cfg->SortByPath = ui->gbPath->isChecked();
    // StartLayer follows the button: -1 for rbFromRight, 0 for rbFromLeft, the spin box for
    // rbFromMid; with no button checked, the earlier mode and layers stay.
    if (ui->rbFromRight->isChecked()) {
        cfg->SortByPathRefer = 1;
        cfg->StartLayer = -1;
        cfg->UsingLayer = ui->sbRightLayer->value();
    } else if (ui->rbFromLeft->isChecked()) {
        cfg->SortByPathRefer = 2;
        cfg->StartLayer = 0;
        cfg->UsingLayer = ui->sbLeftLayer->value();
    } else if (ui->rbFromMid->isChecked()) {
        cfg->SortByPathRefer = 3;
        cfg->StartLayer = ui->spStartLayer->value();
        cfg->UsingLayer = ui->spUsingLayer->value();
    }
    cfg->SortByFileType = ui->gbFileType->isChecked();
    // Pairs are rebuilt from the trimmed text, and a row with either side blank adds none.
    cfg->FileTypePair.clear();
    for (int r = 0; r < rows; ++r) {
        const QString fileType = typeBoxes[r]->currentText().trimmed();
        const QString filterName = nameBoxes[r]->currentText().trimmed();
        if (!fileType.isEmpty() && !filterName.isEmpty())
            cfg->addFileTypePair(fileType, filterName);
    }
    // The histories get every row's text as typed, untrimmed and even when blank.
    for (int r = 0; r < rows; ++r)
        cfg->addLastFileType(typeBoxes[r]->currentText());
    for (int r = 0; r < rows; ++r)
        cfg->addLastFilterName(nameBoxes[r]->currentText());
}

void Kestrum::fillComboHistory()
{
    const CfgSort *cfg = CfgSort::instance();
    // Every box is cleared before any is refilled, then each receives the whole history; box r
    // starts on entry r, so the rows differ when the history has enough entries.
    const auto fill = [](QComboBox *const (&boxes)[5], const QStringList &history) {
        for (QComboBox *box : boxes)
            box->clear();
        for (QComboBox *box : boxes) {
            box->addItems(history);
            // The form, not the entries, sets the boxes' width, so the list may show a long entry
            // elided; its tool tip holds the whole text.
            for (int i = 0; i < history.size(); ++i)
                box->setItemData(i, history.at(i), Qt::ToolTipRole);
        }
        for (int r = 0; r < 5; ++r)
            boxes[r]->setCurrentIndex(r);
    };
    QComboBox *const typeBoxes[5] = {ui->cbFileTypes, ui->cbFileTypes2, ui->cbFileTypes3,
                                     ui->cbFileTypes4, ui->cbFileTypes5};
    QComboBox *const nameBoxes[5] = {ui->cbFilterName, ui->cbFilterName2, ui->cbFilterName3,
                                     ui->cbFilterName4, ui->cbFilterName5};
    fill(typeBoxes, cfg->LastFileType);
    fill(nameBoxes, cfg->LastFilterName);
}

void Kestrum::showAbout()
{
    AboutMeDlg dialog(this);
    dialog.setModal(true);
    dialog.exec();
}

QFileTreeItem *Kestrum::findFileItem(const QFileInfo &info)
{
    return projectIndex->find(info);
}

// A listed file comes back unchanged, so adding it twice leaves one line with its old state.
QFileTreeItem *Kestrum::addProjectFile(const QFileInfo &info)
{
    if (QFileTreeItem *listed = findFileItem(info))
        return listed;

    auto *record = new FileItemData;
    record->projectFile = info;
    // Resolved here, on the GUI thread: the record shares info's cache, which a run then only
    // reads, and a relative path keeps meaning the file it meant when it was added.
    record->filtersPath = info.absoluteFilePath() + QStringLiteral(".filters");

    // Added as a top-level line, the insertion reaches ProjectIndex through rowsInserted; e.g.
    // /src/app/app.vcxproj shows /src/app, app.vcxproj and app.vcxproj.filters, warned only if
    // that filters file is absent.
    auto *item = new QFileTreeItem(nullptr);
    item->ownsData = true;
    item->fileData = record;
    item->setData(0, Qt::DisplayRole, info.absolutePath());
    item->setData(1, Qt::DisplayRole, info.fileName());
    item->setData(2, Qt::DisplayRole, info.fileName() + QStringLiteral(".filters"));
    if (!QFile::exists(record->filtersPath))
        setState(item, tr("filters文件不存在"), Qt::red);
    ui->twFiles->addTopLevelItem(item);
    return item;
}

int Kestrum::openPath(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return -1;
    addProjectFile(info);
    return 0;
}

void Kestrum::addDirectory(QString path)
{
    // Each project found goes through addProjectFile, so listed ones are not doubled; each path
    // text cannot hold goes to refusePath.
    ProjectDirectoryWalk::walk(
        path, [this](const QFileInfo &project) { addProjectFile(project); },
        [this](const QByteArray &unheld) { refusePath(unheld); });
}

void Kestrum::addFiles(const QStringList &files)
{
    XTreeSortGuard guard(ui->twFiles, false);
    QFileTreeItem *last = nullptr;
    for (const QString &file : files) {
        QByteArray system;
        if (PathText::check(file, system) != 0)
            refusePath(system);
        else
            last = addProjectFile(QFileInfo(file));
    }
    // LastPath becomes the last accepted file; an empty or fully refused list leaves it as it was.
    if (last)
        CfgSort::instance()->LastPath = last->fileData->projectFile.absoluteFilePath();
}

void Kestrum::refusePath(const QByteArray &path)
{
    warnLog() << "路径含有不能以文本表示的字节，未加入列表。路径=" << PathText::shown(path);
    setStatusText(tr("部分工程文件的路径不能以文本表示，未加入列表，详见日志。"));
}

void Kestrum::on_btAddFile_clicked()
{
    CfgSort *cfg = CfgSort::instance();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("请选择文件"), cfg->LastPath, tr("VS工程文件(*.vcxproj);;所有文件(*.*)"));
    addFiles(files);
}

void Kestrum::on_btAddPath_clicked()
{
    CfgSort *cfg = CfgSort::instance();
    const QString path = QFileDialog::getExistingDirectory(
        this, tr("请选择目录，将添加目录及子目录下所有的VS工程文件文件"), cfg->LastPath,
        QFileDialog::ShowDirsOnly);
    XTreeSortGuard guard(ui->twFiles, false);
    addDirectory(path);
    cfg->LastPath = path;
}

void Kestrum::on_btStart_clicked()
{
    // runItems belongs to the run in progress until its end has been handled.
    if (currentTask)
        return;

    // The controls go into the settings first, so the run uses what is on screen.
    updateData(true);

    // Refilled only here, while no run holds it; lines added during a run are not part of it.
    runItems.clear();
    for (int i = 0; i < ui->twFiles->topLevelItemCount(); ++i)
        runItems.append(ui->twFiles->topLevelItem(i));

    auto *task = new FileConvertTask;
    // The window deletes the task, in TaskEnd or finishRun; auto-deletion would free it after
    // run() while currentTask and queued events still point at it.
    task->setAutoDelete(false);
    task->receiver = this;
    task->items = &runItems;
    currentTask = task;
    QThreadPool::globalInstance()->start(task);
    setRunning(true);
}

void Kestrum::on_btStop_clicked()
{
    // Start stays disabled until TaskEnd calls setRunning(false).
    if (currentTask)
        currentTask->stop = true;
    ui->btStop->setEnabled(false);
}

void Kestrum::setRunning(bool running)
{
    ui->btStop->setEnabled(running);
    ui->btStart->setEnabled(!running);
    ui->twFiles->setSortingEnabled(!running);
    // Removing a line deletes its record, which the run may be reading.
    ui->twFiles->delSelAction->setEnabled(!running);
    ui->twFiles->delAllAction->setEnabled(!running);
}

void Kestrum::customEvent(QEvent *event)
{
    XTreeBasicTaskEvent::markReceived(event);
    const int type = event->type();
    if (type < XTreeBasicTaskEvent::TaskBegin || type > XTreeBasicTaskEvent::TaskEnd)
        return;
    const auto *taskEvent = dynamic_cast<XTreeBasicTaskEvent *>(event);
    // Events of a run that has been ended here (e.g. by closing) are still queued.
    if (!taskEvent || !currentTask || taskEvent->task != currentTask)
        return;

    switch (type) {
    case XTreeBasicTaskEvent::TaskBegin:
        setStatusText(tr("开始转换..."));
        break;
    case XTreeBasicTaskEvent::ItemBegin:
        ui->twFiles->setCurrentItem(taskEvent->item, 0);
        setState(taskEvent->item, tr("开始..."), Qt::black);
        break;
    case XTreeBasicTaskEvent::ItemEnd:
        ui->twFiles->setCurrentItem(taskEvent->item, 0);
        // A negative result is shown as an error in red with the task's message; anything else
        // counts as done.
        if (taskEvent->result < 0)
            setState(taskEvent->item, tr("错误：") + taskEvent->message(), Qt::red);
        else
            setState(taskEvent->item, tr("完成"), Qt::black);
        break;
    case XTreeBasicTaskEvent::TaskEnd:
        // TaskEnd is the run's last use of the task.
        delete currentTask;
        currentTask = nullptr;
        setStatusText(tr("完成转换。"));
        // With currentTask cleared, Start can begin a new run and later events of this task fail
        // the check above.
        setRunning(false);
        break;
    default:
        break;
    }
}

void Kestrum::closeEvent(QCloseEvent *event)
{
    // The settings that the frame is about to take from the controls are read by the run
    // until it returns.
    finishRun();
    XMainFrame::closeEvent(event);
}

void Kestrum::finishRun()
{
    if (!currentTask)
        return;
    currentTask->stop = true;
    // waitForDone waits for every task on the global pool; events the run posted meanwhile stay
    // queued and customEvent drops them, since currentTask is then null.
    QThreadPool::globalInstance()->waitForDone();
    delete currentTask;
    currentTask = nullptr;
}
