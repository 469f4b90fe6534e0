#include "projectitemlist.h"

#include <QXmlStreamReader>

#include "openedfile.h"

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
    QByteArray bytes;
    if (readFile(path, bytes) < 0)
        return -1;
    return parse(bytes);
}

int ProjectItemList::readFile(const QString &path, QByteArray &bytes)
{
    // Read only when what opened is a regular file: a FIFO would block for ever.
    OpenedFile opened;
    if (opened.open(path) != OpenedFile::Regular)
        return -1;
    return opened.readAll(bytes) ? 0 : -1;
}

int ProjectItemList::parse(const QByteArray &bytes)
{
    // Items per attribute-less group, the groups in the order their start tags appear.
    QList<ProjectItemList> groupItems;
    QList<qsizetype> open; // per open element: its group's index, or -1
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    const QString groupName = QStringLiteral("ItemGroup");
    const QString includeName = QStringLiteral("Include");
    QString lastTag;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const qsizetype parentGroup = open.isEmpty() ? -1 : open.last();
            if (parentGroup >= 0) {
                const QString include = reader.attributes().value(includeName).toString();
                if (!include.isEmpty()) {
                    const QStringView tag = reader.qualifiedName();
                    if (tag != lastTag)
                        lastTag = tag.toString();
                    groupItems[parentGroup].append(ProjectItem(lastTag, include));
                }
            }
            // Only plain groups count; labelled or conditional ones are passed over.
            qsizetype mine = -1;
            if (!open.isEmpty() && reader.qualifiedName() == groupName && reader.attributes().isEmpty()) {
                mine = groupItems.size();
                groupItems.append(ProjectItemList());
            }
            open.append(mine);
        } else if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
        }
    }
    if (reader.hasError())
        return -1;
    for (const ProjectItemList &items : std::as_const(groupItems))
        append(items);
    return 0;
}
