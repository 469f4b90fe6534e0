/*
 * Builds the context menu once and shows it over an entry; its actions call the slots below, which
 * change the top-level items and then report through the matching signals. Removal takes out,
 * emits and deletes each selected top-level item, and clearing empties the tree first. Each move
 * acts on the current entry through moveCurrent and returns early where it would change nothing.
 */
#include "xfilelistwidget.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QTreeWidgetItemIterator>

XFileListWidget::XFileListWidget(QWidget *parent)
    : QTreeWidget(parent)
    , contextMenu(nullptr)
    , delSelAction(nullptr)
    , delAllAction(nullptr)
    , separatorAction(nullptr)
    , topAction(nullptr)
    , upAction(nullptr)
    , downAction(nullptr)
    , bottomAction(nullptr)
{
    createContextMenu();
}

XFileListWidget::~XFileListWidget()
{
    // Each of these has a parent; deleting it first removes it from that parent, so the parent
    // does not delete it a second time.
    delete delSelAction;
    delete delAllAction;
    delete separatorAction;
    delete topAction;
    delete upAction;
    delete downAction;
    delete bottomAction;
    delete contextMenu;
}

void XFileListWidget::createContextMenu()
{
    const auto makeAction = [this](const QString &text, void (XFileListWidget::*slot)()) {
        auto *action = new QAction(text, this);
        action->setStatusTip(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    delSelAction = makeAction(tr("删除选择项"), &XFileListWidget::slot_atDelSel);
    delAllAction = makeAction(tr("清空"), &XFileListWidget::slot_atDelAll);
    topAction = makeAction(tr("置顶"), &XFileListWidget::slot_atTop);
    upAction = makeAction(tr("上移"), &XFileListWidget::slot_atUp);
    downAction = makeAction(tr("下移"), &XFileListWidget::slot_atDown);
    bottomAction = makeAction(tr("置底"), &XFileListWidget::slot_atBottom);

    contextMenu = new QMenu(this);
    contextMenu->addAction(delSelAction);
    contextMenu->addAction(delAllAction);
    separatorAction = contextMenu->addSeparator();
    contextMenu->addAction(topAction);
    contextMenu->addAction(upAction);
    contextMenu->addAction(downAction);
    contextMenu->addAction(bottomAction);
}

void XFileListWidget::contextMenuEvent(QContextMenuEvent *event)
{
    // At the cursor rather than the event's position, also for a keyboard request.
    if (itemAt(event->pos()) && !contextMenu->actions().isEmpty())
        contextMenu->exec(QCursor::pos());
    // Ignores the event, so that it travels on to the parents.
    QTreeWidget::contextMenuEvent(event);
}

void XFileListWidget::slot_atDelSel()
{
    QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected);
    while (QTreeWidgetItem *item = *it) {
        // Step on before the item leaves the tree.
        ++it;
        // A selected child below the top level has index -1, so nothing is taken and it is
        // skipped.
        QTreeWidgetItem *taken = takeTopLevelItem(indexOfTopLevelItem(item));
        if (!taken)
            continue;
        emit sign_atDelSel(taken);
        // Directly connected receivers have returned by now, and none may keep the pointer.
        delete taken;
    }
}

void XFileListWidget::slot_atDelAll()
{
    // Emptied before the signal, so receivers see an empty list.
    clear();
    emit sign_atDelAll();
}

int XFileListWidget::currentEntryIndex() const
{
    // A current item below the top level (index -1) is no entry of the list.
    QTreeWidgetItem *item = currentItem();
    return item ? indexOfTopLevelItem(item) : -1;
}

QTreeWidgetItem *XFileListWidget::moveCurrent(int from, int to)
{
    // Indices after the take refer to the shorter list: with A B C and A moved down, the take
    // leaves B C, and inserting at 1 gives B A C.
    QTreeWidgetItem *item = takeTopLevelItem(from);
    if (to < 0)
        addTopLevelItem(item);
    else
        insertTopLevelItem(to, item);
    setCurrentItem(item, 0);
    return item;
}

void XFileListWidget::slot_atTop()
{
    const int i = currentEntryIndex();
    // The first entry, or no current entry (-1): nothing moves.
    if (i <= 0)
        return;
    emit sign_atTop(moveCurrent(i, 0));
}

void XFileListWidget::slot_atUp()
{
    const int i = currentEntryIndex();
    if (i <= 0)
        return;
    emit sign_atUp(moveCurrent(i, i - 1));
}

void XFileListWidget::slot_atDown()
{
    const int i = currentEntryIndex();
    // The last entry or none: with three entries, index 2 cannot move down.
    if (i < 0 || i >= topLevelItemCount() - 1)
        return;
    emit sign_atDown(moveCurrent(i, i + 1));
}

void XFileListWidget::slot_atBottom()
{
    const int i = currentEntryIndex();
    if (i < 0 || i >= topLevelItemCount() - 1)
        return;
    emit sign_atBottom(moveCurrent(i, -1));
}
