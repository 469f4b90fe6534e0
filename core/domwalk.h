#pragma once

#include <QDomElement>
#include <QList>
#include <QString>

// Every element named exactly `name` below `root` (root itself excluded), in document order,
// parents before children. Iterative, so deeply nested input cannot exhaust the stack.
QList<QDomElement> descendantElements(const QDomElement &root, const QString &name);
