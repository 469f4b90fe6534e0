#pragma once

#include <QByteArray>
#include <QDomNode>
#include <QList>
#include <QString>

#include "projectitem.h"

// The items of one project file, in file order; duplicates are kept.
class ProjectItemList : public QList<ProjectItem>
{
public:
    // Appends the items of one item group; always 0.
    int readItemGroup(const QDomNode &group);
    // Appends the items of every attribute-less "ItemGroup" of the project file at path:
    // 0 on success; -1 when the file cannot be opened, read whole or parsed (list unchanged).
    int load(QString path);
    // The two halves of load: the file's whole content (0, or -1 when it cannot be opened or
    // read whole), and the items of a project file's content (0, or -1 when it does not parse).
    static int readFile(const QString &path, QByteArray &bytes);
    int parse(const QByteArray &bytes);
};
