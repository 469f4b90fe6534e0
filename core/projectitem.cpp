#include "projectitem.h"

#include <QDomElement>

int ProjectItem::read(const QDomNode &node)
{
    // A non-element node reads as an element without the attribute.
    itemInclude = node.toElement().attribute(QStringLiteral("Include"));
    if (itemInclude.isEmpty()) {
        itemTag.clear();
        return -1;
    }
    itemTag = node.nodeName();
    return 0;
}
