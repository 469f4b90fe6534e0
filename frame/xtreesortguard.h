#pragma once

class QTreeWidget;

// Switches a tree's sorting for the lifetime of the guard, so that many insertions cost
// one sort when the old setting comes back.
class XTreeSortGuard
{
public:
    XTreeSortGuard(QTreeWidget *guarded, bool enable);
    ~XTreeSortGuard();
    XTreeSortGuard(const XTreeSortGuard &) = delete;
    XTreeSortGuard &operator=(const XTreeSortGuard &) = delete;

private:
    QTreeWidget *tree;
    bool oldSorting = false;
};
