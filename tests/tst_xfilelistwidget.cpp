/*
 * Exercises XFileListWidget's context menu, its four move actions and two delete actions, and
 * XTreeSortGuard. Each test builds a fresh list and fills it with one-column top-level entries
 * through fill. It triggers an action directly and compares entryTexts and QSignalSpy counts with
 * the rows of its data table. JournalItem records each entry's destruction in a shared
 * QStringList. That lets deleteSelected and deleteAll check whether a signal comes before or after
 * the entry is deleted. menuOnlyOverAnEntry shows a real window and moves the real cursor, so it
 * needs a platform that exposes windows and honours QCursor::setPos.
 */
#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "xfilelistwidget.h"
#include "xtreesortguard.h"

namespace {
// Writes "~text" into a shared journal when deleted, so a test sees when each entry dies.
class JournalItem : public QTreeWidgetItem
{
public:
    // The journal must outlive the item, because the destructor writes to it. fill builds a
    // JournalItem only when it is given a journal.
    JournalItem(const QString &text, QStringList *sharedJournal)
        : QTreeWidgetItem(QStringList{text})
        , journal(sharedJournal)
    {
    }
    // The entry's own column-0 text is logged, so deleting an entry "b" appends "~b".
    ~JournalItem() override { journal->append(QLatin1Char('~') + text(0)); }

private:
    QStringList *journal;
};

// Column-0 texts of the top-level entries in their current row order. Every order check in these
// tests compares against this list.
QStringList entryTexts(const QTreeWidget &tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

// Entries are appended in the order given and the tree takes ownership of them. With a journal,
// each one becomes a JournalItem that reports its deletion.
void fill(QTreeWidget &tree, const QStringList &texts, QStringList *journal = nullptr)
{
    for (const QString &text : texts) {
        if (journal)
            tree.addTopLevelItem(new JournalItem(text, journal));
        else
            tree.addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
    }
}

// Counts the context-menu events that the list hands on.
class ParentWidget : public QWidget
{
public:
    // Number of context-menu events that reached this widget. menuOnlyOverAnEntry expects exactly
    // one per event it sends.
    int contextMenuEvents = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        ++contextMenuEvents;
        // Accepting ends the event's travel at this widget.
        event->accept();
    }
};
} // namespace

class tst_XFileListWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks that the menu belongs to the list, holds exactly these seven actions in this order,
    // and that each real action has matching text and status tip but no shortcut or icon.
    void menuLines()
    {
        XFileListWidget list;
        QMenu *menu = list.contextMenu;
        QVERIFY(menu);
        QCOMPARE(menu->parent(), &list);
        const QList<QAction *> expected{list.delSelAction, list.delAllAction, list.separatorAction,
                                        list.topAction, list.upAction, list.downAction, list.bottomAction};
        QCOMPARE(menu->actions(), expected);
        QVERIFY(list.separatorAction->isSeparator());
        QCOMPARE(list.separatorAction->parent(), menu);

        // Runs parallel to expected. Index 2 is empty because that slot is the separator, whose
        // parent is the menu rather than the list.
        const QStringList texts{QStringLiteral("删除选择项"), QStringLiteral("清空"), QString(),
                                QStringLiteral("置顶"), QStringLiteral("上移"), QStringLiteral("下移"),
                                QStringLiteral("置底")};
        for (int i = 0; i < expected.size(); ++i) {
            // Skips the separator, which was checked separately above.
            if (i == 2)
                continue;
            QAction *action = expected.at(i);
            QCOMPARE(action->text(), texts.at(i));
            QCOMPARE(action->statusTip(), texts.at(i));
            QCOMPARE(action->parent(), &list);
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(action->icon().isNull());
        }
        // Only the menu carries the actions.
        QVERIFY(list.actions().isEmpty());
    }

    // Each row names a move, the row made current (-1 for none) and the resulting order of a..d.
    // For example, "top from the middle" makes row 2 ("c") current, and top gives c, a, b, d.
    // Moves at the edge, or with no current entry, expect the list unchanged.
    void move_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("expected");

        const QStringList unchanged{"a", "b", "c", "d"};
        QTest::newRow("top from the middle") << "top" << 2 << QStringList{"c", "a", "b", "d"};
        QTest::newRow("top from the end") << "top" << 3 << QStringList{"d", "a", "b", "c"};
        QTest::newRow("top of the first") << "top" << 0 << unchanged;
        QTest::newRow("top without current") << "top" << -1 << unchanged;
        QTest::newRow("up from the middle") << "up" << 2 << QStringList{"a", "c", "b", "d"};
        QTest::newRow("up from the end") << "up" << 3 << QStringList{"a", "b", "d", "c"};
        QTest::newRow("up of the first") << "up" << 0 << unchanged;
        QTest::newRow("up without current") << "up" << -1 << unchanged;
        QTest::newRow("down from the middle") << "down" << 1 << QStringList{"a", "c", "b", "d"};
        QTest::newRow("down from the first") << "down" << 0 << QStringList{"b", "a", "c", "d"};
        QTest::newRow("down of the last") << "down" << 3 << unchanged;
        QTest::newRow("down without current") << "down" << -1 << unchanged;
        QTest::newRow("bottom from the middle") << "bottom" << 1 << QStringList{"a", "c", "d", "b"};
        QTest::newRow("bottom from the first") << "bottom" << 0 << QStringList{"b", "c", "d", "a"};
        QTest::newRow("bottom of the last") << "bottom" << 3 << unchanged;
        QTest::newRow("bottom without current") << "bottom" << -1 << unchanged;
    }

    void move()
    {
        QFETCH(QString, move);
        QFETCH(int, current);
        QFETCH(QStringList, expected);

        XFileListWidget list;
        fill(list, {"a", "b", "c", "d"});
        // -1 maps to nullptr, so setCurrentItem leaves the list with no current entry.
        QTreeWidgetItem *item = current >= 0 ? list.topLevelItem(current) : nullptr;
        list.setCurrentItem(item);
        QCOMPARE(list.currentItem(), item);

        QAction *action = nullptr;
        // The signal is chosen together with the action, so one spy watches exactly the signal
        // that this move should emit.
        void (XFileListWidget::*signal)(QTreeWidgetItem *) = nullptr;
        if (move == QLatin1String("top")) {
            action = list.topAction;
            signal = &XFileListWidget::sign_atTop;
        } else if (move == QLatin1String("up")) {
            action = list.upAction;
            signal = &XFileListWidget::sign_atUp;
        } else if (move == QLatin1String("down")) {
            action = list.downAction;
            signal = &XFileListWidget::sign_atDown;
        } else {
            action = list.bottomAction;
            signal = &XFileListWidget::sign_atBottom;
        }
        // The four per-move spies include the matching one, so their sum must equal moved.count()
        // when no other move signal fires.
        QSignalSpy moved(&list, signal);
        QSignalSpy top(&list, &XFileListWidget::sign_atTop);
        QSignalSpy up(&list, &XFileListWidget::sign_atUp);
        QSignalSpy down(&list, &XFileListWidget::sign_atDown);
        QSignalSpy bottom(&list, &XFileListWidget::sign_atBottom);

        action->trigger();

        QCOMPARE(entryTexts(list), expected);
        // The very same item pointer stays current after the move, so a move relocates the
        // existing item instead of creating a new one.
        QCOMPARE(list.currentItem(), item);
        // Whether a signal is expected follows from the table. "up of the first" expects the
        // unchanged order, so zero emissions are required.
        const bool movedSomething = expected != QStringList{"a", "b", "c", "d"};
        QCOMPARE(moved.count(), movedSomething ? 1 : 0);
        if (movedSomething) {
            // The signal carries the moved item itself.
            QCOMPARE(moved.at(0).at(0).value<QTreeWidgetItem *>(), item);
            QCOMPARE(list.currentColumn(), 0);
        }
        // No other move reports anything.
        QCOMPARE(top.count() + up.count() + down.count() + bottom.count(), moved.count());
    }

    // Selected holds row indices in any order. Emitted lists the texts in tree order, so "last
    // three" selects 4, 2, 3 but expects c, d, e.
    void deleteSelected_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QStringList>("left");

        QTest::newRow("first three") << QList<int>{0, 1, 2} << QStringList{"a", "b", "c"} << QStringList{"d", "e"};
        QTest::newRow("last three") << QList<int>{4, 2, 3} << QStringList{"c", "d", "e"} << QStringList{"a", "b"};
        QTest::newRow("spread") << QList<int>{4, 0, 2} << QStringList{"a", "c", "e"} << QStringList{"b", "d"};
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4} << QStringList{"a", "b", "c", "d", "e"} << QStringList{};
        QTest::newRow("none") << QList<int>{} << QStringList{} << QStringList{"a", "b", "c", "d", "e"};
    }

    void deleteSelected()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, emitted);
        QFETCH(QStringList, left);

        QStringList journal;
        {
            XFileListWidget list;
            // Lets several entries be selected together.
            list.setSelectionMode(QAbstractItemView::ExtendedSelection);
            fill(list, {"a", "b", "c", "d", "e"}, &journal);
            for (int index : selected)
                list.topLevelItem(index)->setSelected(true);
            // The entry is readable and out of the tree while its signal is delivered.
            connect(&list, &XFileListWidget::sign_atDelSel, this, [&](QTreeWidgetItem *item) {
                // The state is logged before the item's destructor adds "~text". The journal order
                // therefore shows the signal for an entry arriving before that entry is deleted.
                QString state = item->text(0);
                if (list.indexOfTopLevelItem(item) != -1 || item->treeWidget())
                    state += QLatin1String(" still in the tree");
                journal << state;
            });
            QSignalSpy all(&list, &XFileListWidget::sign_atDelAll);

            // Triggering the action directly runs the deletion without going through the menu.
            list.delSelAction->trigger();

            // For emitted a, b the expected journal is "a", "~a", "b", "~b". Each entry is
            // signalled and then deleted before the next one is handled.
            QStringList expected;
            for (const QString &text : emitted)
                expected << text << QLatin1Char('~') + text;
            QCOMPARE(journal, expected);
            QCOMPARE(entryTexts(list), left);
            // Deleting a selection never reports a delete-all.
            QCOMPARE(all.count(), 0);
            // Cleared so that after the block, the journal holds only the deletions done by the
            // widget's own destruction.
            journal.clear();
        }
        // What is left goes with the widget.
        QCOMPARE(journal.size(), left.size());
    }

    // The empty row checks that clearing an empty list still emits the signal once.
    void deleteAll_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty list") << QStringList{};
        QTest::newRow("three entries") << QStringList{"a", "b", "c"};
    }

    void deleteAll()
    {
        QFETCH(QStringList, entries);
        QStringList journal;
        XFileListWidget list;
        fill(list, entries, &journal);
        // A selection makes no difference to clearing.
        if (!entries.isEmpty())
            list.topLevelItem(0)->setSelected(true);
        int countAtSignal = -1;
        QStringList deletedAtSignal;
        // Records the state at signal time. A count of 0 and every entry already in the journal
        // mean the signal comes after all entries are removed and deleted.
        connect(&list, &XFileListWidget::sign_atDelAll, this, [&] {
            countAtSignal = list.topLevelItemCount();
            deletedAtSignal = journal;
        });
        QSignalSpy all(&list, &XFileListWidget::sign_atDelAll);
        QSignalSpy sel(&list, &XFileListWidget::sign_atDelSel);

        list.delAllAction->trigger();

        QCOMPARE(all.count(), 1);
        QCOMPARE(sel.count(), 0);
        QCOMPARE(countAtSignal, 0);
        // Equal sizes mean every entry was deleted before the signal; for the empty list both are
        // 0.
        QCOMPARE(deletedAtSignal.size(), entries.size());
    }

    void menuOnlyOverAnEntry_data()
    {
        QTest::addColumn<bool>("overEntry");
        QTest::addColumn<bool>("select");
        QTest::newRow("entry, nothing selected") << true << false;
        QTest::newRow("entry, selected") << true << true;
        QTest::newRow("below the last entry") << false << false;
    }

    // Sends a context-menu event to the list's viewport, either over the last entry or below it.
    // It checks whether the menu opens, where it opens, and that the event still reaches the
    // parent.
    void menuOnlyOverAnEntry()
    {
        QFETCH(bool, overEntry);
        QFETCH(bool, select);

        ParentWidget parent;
        // The parent owns the list and deletes it on return.
        auto *list = new XFileListWidget(&parent);
        list->setGeometry(0, 0, 300, 300);
        fill(*list, {"a", "b"});
        parent.resize(300, 300);
        parent.show();
        // Geometry such as visualItemRect is only meaningful once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        if (select)
            list->topLevelItem(1)->setSelected(true);

        const QRect lastRect = list->visualItemRect(list->topLevelItem(1));
        QVERIFY(lastRect.isValid());
        // Below the last entry means 40 pixels under row "b", still inside the viewport (checked
        // next) but over no entry.
        const QPoint pos = overEntry ? lastRect.center() : QPoint(lastRect.center().x(), lastRect.bottom() + 40);
        QVERIFY(pos.y() < list->viewport()->height());
        QCOMPARE(list->itemAt(pos) != nullptr, overEntry);

        // The menu must open at the cursor, not at the event's own global position.
        const QPoint cursor(123, 77);
        // Moves the real pointer. The following check makes the test fail early if the platform
        // refuses.
        QCursor::setPos(cursor);
        QCOMPARE(QCursor::pos(), cursor);

        int shown = 0;
        QPoint shownAt;
        // QPointer stays valid to test even though the list, not the test, owns the menu.
        QPointer<QMenu> menu = list->contextMenu;
        connect(menu, &QMenu::aboutToShow, this, [&] {
            ++shown;
            // A zero timer fires only while an event loop runs. shownAt is already set when
            // sendEvent returns only if the menu runs its own loop while open. Closing it here
            // lets that loop end.
            QTimer::singleShot(0, menu, [&] {
                shownAt = menu->pos();
                menu->close();
            });
        });

        // The global position is offset by 200,200 from the viewport point, so it differs from the
        // cursor position. A menu found at the cursor shows that the event's own global position
        // was not used.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos) + QPoint(200, 200));
        QApplication::sendEvent(list->viewport(), &event);

        // Opens once over an entry and never over empty space, whether or not an entry is
        // selected.
        QCOMPARE(shown, overEntry ? 1 : 0);
        if (overEntry) {
            QCOMPARE(shownAt, cursor);
            QVERIFY(!menu->isVisible());
        }
        // The list handles the event on its way and lets it travel on.
        QCOMPARE(parent.contextMenuEvents, 1);
        // Showing the menu changes no entry.
        QCOMPARE(entryTexts(*list), (QStringList{"a", "b"}));
    }

    // Rows give the sorting state before the guard, the guard's enable argument, and the orders
    // seen inside and after. In "sorted tree" the guard turns sorting off, so c and a append after
    // b, d to give b, d, c, a. On exit sorting returns and the tree resorts to a, b, c, d.
    void sortGuard_data()
    {
        QTest::addColumn<bool>("sortingBefore");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QStringList>("orderInside");
        QTest::addColumn<QStringList>("orderAfter");

        QTest::newRow("sorted tree") << true << false << QStringList{"b", "d", "c", "a"} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("unsorted tree") << false << false << QStringList{"b", "d", "c", "a"} << QStringList{"b", "d", "c", "a"};
        QTest::newRow("unsorted tree, sorting on inside") << false << true << QStringList{"a", "b", "c", "d"} << QStringList{"a", "b", "c", "d"};
    }

    void sortGuard()
    {
        QFETCH(bool, sortingBefore);
        QFETCH(bool, enable);
        QFETCH(QStringList, orderInside);
        QFETCH(QStringList, orderAfter);

        QTreeWidget tree;
        // Column and ascending order are set first, so whenever sorting is on it sorts column 0
        // ascending.
        tree.sortByColumn(0, Qt::AscendingOrder);
        tree.setSortingEnabled(sortingBefore);
        fill(tree, {"b", "d"});
        // Reading the entries settles the sort that insertions with sorting on leave pending.
        QCOMPARE(entryTexts(tree), (QStringList{"b", "d"}));
        {
            // While the guard lives, sorting equals enable. When it goes out of scope the earlier
            // state returns, as checked after the block.
            XTreeSortGuard guard(&tree, enable);
            QCOMPARE(tree.isSortingEnabled(), enable);
            fill(tree, {"c", "a"});
            QCOMPARE(entryTexts(tree), orderInside);
        }
        QCOMPARE(tree.isSortingEnabled(), sortingBefore);
        QCOMPARE(entryTexts(tree), orderAfter);
    }

    // Passes as long as building and destroying a guard with a null tree completes.
    void sortGuardWithoutTree()
    {
        // Nothing to guard, nothing to touch at either end.
        XTreeSortGuard guard(nullptr, false);
        // The guard keeps its name so it lives to the end of the function; Q_UNUSED only quiets
        // the compiler.
        Q_UNUSED(guard);
    }
};

// QTEST_MAIN creates a full QApplication, which the widget tests need.
QTEST_MAIN(tst_XFileListWidget)
#include "tst_xfilelistwidget.moc"
