#include "projectitemlist.h"

#include <QDomDocument>
#include <QFile>

#include "domwalk.h"

int ProjectItemList::readItemGroup(const QDomNode &group)
{
    for (QDomNode child = group.firstChild(); !child.isNull(); child = child.nextSibling()) {
        ProjectItem item;
        if (item.read(child) >= 0)
            append(item);
    }
    return 0;
}

int ProjectItemList::load(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return -1;
    file.close();

    QDomDocument doc;
    if (!doc.setContent(bytes, false))
        return -1;

    // Labelled or conditional groups (configurations and the like) carry attributes.
    const QList<QDomElement> groups = descendantElements(doc.documentElement(), QStringLiteral("ItemGroup"));
    for (const QDomElement &group : groups) {
        if (group.attributes().count() > 0)
            continue;
        readItemGroup(group);
    }
    return 0;
}
