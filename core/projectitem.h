#pragma once

#include <QDomNode>
#include <QString>

// One item of a project file: its element name and its "Include" value.
class ProjectItem
{
public:
    ProjectItem() = default;
    ProjectItem(const QString &tag, const QString &include) : itemTag(tag), itemInclude(include) {}

    // Takes one child node of an item group: 0 when it is an item, -1 (both fields empty) when not.
    int read(const QDomNode &node);

    QString tag() const { return itemTag; }
    QString include() const { return itemInclude; }

private:
    QString itemTag;
    QString itemInclude;
};
