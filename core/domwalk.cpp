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
