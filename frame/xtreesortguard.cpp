/*
 * Saves the tree's sorting, applies the new setting, and restores the old one on destruction; a
 * null tree skips both steps.
 */
#include "xtreesortguard.h"

#include <QTreeWidget>

XTreeSortGuard::XTreeSortGuard(QTreeWidget *guarded, bool enable)
    : tree(guarded)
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
