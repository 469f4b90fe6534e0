#pragma once

#include <QTreeWidget>

class QAction;
class QContextMenuEvent;
class QMenu;

// A flat list on a tree widget: its top-level items are the entries, and a context menu
// over an entry removes entries or moves the current one.
class XFileListWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit XFileListWidget(QWidget *parent = nullptr);
    ~XFileListWidget() override;

    // Public so that an owner can disable single actions, e.g. the removals during a run.
    QMenu *contextMenu;
    QAction *delSelAction;
    QAction *delAllAction;
    QAction *separatorAction;
    QAction *topAction;
    QAction *upAction;
    QAction *downAction;
    QAction *bottomAction;

Q_SIGNALS:
    // Emitted while the item is out of the tree and not yet deleted.
    void sign_atDelSel(QTreeWidgetItem *item);
    void sign_atDelAll();
    void sign_atTop(QTreeWidgetItem *item);
    void sign_atUp(QTreeWidgetItem *item);
    void sign_atDown(QTreeWidgetItem *item);
    void sign_atBottom(QTreeWidgetItem *item);

public Q_SLOTS:
    void slot_atDelSel();
    void slot_atDelAll();
    void slot_atTop();
    void slot_atUp();
    void slot_atDown();
    void slot_atBottom();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void createContextMenu();
    // The list index of the current entry; -1 when there is none.
    int currentEntryIndex() const;
    // Takes the entry at `from` out and inserts it at `to` (-1: the end); it becomes current.
    QTreeWidgetItem *moveCurrent(int from, int to);
};
