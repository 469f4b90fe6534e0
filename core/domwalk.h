#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

// Every element named exactly `name` below `root` (root itself excluded), in document order,
// parents before children. Iterative, so deeply nested input cannot exhaust the stack.
QList<QDomElement> descendantElements(const QDomElement &root, const QString &name);

// Levels of nodes below `top`: 0 when it has no children. Iterative.
int depthBelow(const QDomNode &top);

// Empties `doc`. Qt frees a tree with one stack frame per level, so a tree deeper than
// `depthLimit` is first taken apart, each node freed with no children left.
void releaseDocument(QDomDocument &doc, int depthLimit);
