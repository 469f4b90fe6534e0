// Bytes as a project file -> ProjectItemList::load, checked against the reading that builds
// a DOM tree: parse, take every attribute-less "ItemGroup" below the root in document order,
// and read each group's children.
#include <QDomDocument>
#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

#include "domwalk.h"
#include "fuzzsupport.h"
#include "projectitemlist.h"

namespace {

// Beyond this depth the DOM reading, quadratic in the depth, is left out; the reader itself
// has no depth limit and must still read every well-formed file.
constexpr int DomDepthLimit = 4096;

struct Shape
{
    int deepest = 0;
    bool wellFormed = false;
};

Shape shapeOf(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    Shape shape;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            shape.deepest = qMax(shape.deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    shape.wellFormed = !reader.hasError();
    return shape;
}

int readThroughDom(const QByteArray &bytes, ProjectItemList &items)
{
    QDomDocument doc;
    if (!doc.setContent(bytes, false))
        return -1;
    for (const QDomElement &group : descendantElements(doc.documentElement(), QStringLiteral("ItemGroup"))) {
        if (group.attributes().count() == 0)
            items.readItemGroup(group);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::init();
    static const QString project = FuzzSupport::path(QStringLiteral("fuzz.vcxproj"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzSupport::writeFile(project, bytes);

    // The reader appends; what the list held before must stay in front, untouched.
    ProjectItemList items;
    items.append(ProjectItem(QStringLiteral("Held"), QStringLiteral("held.cpp")));
    const int result = items.load(project);
    FUZZ_CHECK(result == 0 || result == -1);
    FUZZ_CHECK(!items.isEmpty() && items.first().tag() == QLatin1String("Held")
               && items.first().include() == QLatin1String("held.cpp"));
    if (result == -1)
        FUZZ_CHECK(items.size() == 1);
    for (const ProjectItem &item : items)
        FUZZ_CHECK(!item.include().isEmpty() && !item.tag().isEmpty());

    const Shape shape = shapeOf(bytes);
    if (shape.deepest > DomDepthLimit) {
        FUZZ_CHECK(result == (shape.wellFormed ? 0 : -1));
        return 0;
    }
    ProjectItemList expected;
    expected.append(ProjectItem(QStringLiteral("Held"), QStringLiteral("held.cpp")));
    FUZZ_CHECK(readThroughDom(bytes, expected) == result);
    FUZZ_CHECK(expected.size() == items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        FUZZ_CHECK(items.at(i).tag() == expected.at(i).tag());
        FUZZ_CHECK(items.at(i).include() == expected.at(i).include());
    }
    return 0;
}
