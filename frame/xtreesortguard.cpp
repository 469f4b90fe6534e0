#include "xtreesortguard.h"

#include <QTreeWidget>

XTreeSortGuard::XTreeSortGuard(QTreeWidget *tree, bool enable)
    : tree(tree)
{
    if (tree) {
        oldSorting = tree->isSortingEnabled();
        tree->setSortingEnabled(enable);
    }
}

XTreeSortGuard::~XTreeSortGuard()
{
    if (tree)
        tree->setSortingEnabled(oldSorting);
}
