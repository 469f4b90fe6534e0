#include "domwalk.h"

QList<QDomElement> descendantElements(const QDomElement &root, const QString &name)
{
    QList<QDomElement> found;
    QDomNode node = root.firstChild();
    while (!node.isNull() && node != root) {
        if (node.isElement() && node.nodeName() == name)
            found.append(node.toElement());
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        // Climb until a node with a next sibling is found, stopping at the root.
        while (!node.isNull() && node != root && node.nextSibling().isNull())
            node = node.parentNode();
        if (node.isNull() || node == root)
            break;
        node = node.nextSibling();
    }
    return found;
}

int depthBelow(const QDomNode &top)
{
    int depth = 0, deepest = 0;
    QDomNode node = top;
    while (true) {
        if (node.hasChildNodes()) {
            node = node.firstChild();
            deepest = qMax(deepest, ++depth);
            continue;
        }
        while (depth > 0 && node.nextSibling().isNull()) {
            node = node.parentNode();
            --depth;
        }
        if (depth == 0)
            return deepest;
        node = node.nextSibling();
    }
}

void releaseDocument(QDomDocument &doc, int depthLimit)
{
    if (depthBelow(doc) > depthLimit) {
        // Nodes are cut off from the top: Qt looks for a node's document by climbing its
        // parents, so cutting leaves off a deep chain would take time quadratic in its depth.
        // Every node cut off here has no parent left, and is freed once its children are cut.
        QList<QDomNode> detached{doc};
        while (!detached.isEmpty()) {
            QDomNode top = detached.takeLast();
            while (top.hasChildNodes())
                detached.append(top.removeChild(top.lastChild()));
        }
    }
    doc = QDomDocument();
}
