// One project's whole organize step on hostile input. The input is four option bytes, the
// project file, and, after the marker "\0FILTERS\0", the filters file (no marker: no filters
// file). Afterwards the saved file must parse again and hold every project item and a
// definition for every filter it assigns; nothing that the old file held may be gone.
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

#include "cfgsort.h"
#include "domwalk.h"
#include "domwriter.h"
#include "filtersdocument.h"
#include "fuzzsupport.h"
#include "projectitemlist.h"

namespace {

const QByteArray marker("\0FILTERS\0", 9);

struct Parsed
{
    bool ok = false;
    QList<QDomElement> items;       // children of item groups that are neither definitions nor groups
    QSet<QString> definitions;      // case-folded Include of every definition
    QSet<QString> includes;         // case-folded Include of every child of an item group
};

Parsed parse(const QByteArray &bytes)
{
    Parsed parsed;
    QDomDocument doc;
    if (!doc.setContent(bytes, false))
        return parsed;
    parsed.ok = true;
    for (const QDomElement &group : descendantElements(doc.documentElement(), QStringLiteral("ItemGroup"))) {
        for (QDomElement child = group.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString include = child.attribute(QStringLiteral("Include")).toCaseFolded();
            parsed.includes.insert(include);
            if (child.tagName() == QLatin1String("Filter"))
                parsed.definitions.insert(include);
            else if (child.tagName() != QLatin1String("ItemGroup")) // walked in its own turn
                parsed.items.append(child);
        }
    }
    // The nodes stay valid after the document object goes: they share its data.
    return parsed;
}

// Filters files nested deeper than this are not loaded: refused when well-formed, else
// treated as unparsable.
constexpr int MaxNesting = 256;

int nestingDepth(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int deepest = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            deepest = qMax(deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return deepest;
}

// Whether the rule's name reached the item: the text of every Filter child, all its text and
// CDATA sections joined as any reader joins them, reads as the name, and there is at least one.
bool holdsName(const QDomElement &item, const QString &name)
{
    // The parser drops text that is only white space, so such a name reads back as nothing.
    const bool blank = name.trimmed().isEmpty();
    bool any = false;
    for (QDomElement child = item.firstChildElement(QStringLiteral("Filter")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Filter"))) {
        any = true;
        QString text;
        for (QDomNode node = child.firstChild(); !node.isNull(); node = node.nextSibling()) {
            if (node.isText())
                text += node.nodeValue();
        }
        if (!blank && text != name)
            return false;
    }
    return any;
}

void configure(const uint8_t *header)
{
    CfgSort *cfg = CfgSort::createInstance(1);
    cfg->SortByPath = header[0] & 1;
    cfg->SortByFileType = header[0] & 2;
    cfg->BackupFile = header[0] & 4;
    cfg->BakSuffix = (header[0] & 8) ? QString() : QStringLiteral("bak");
    if (header[0] & 16) {
        cfg->addFileTypePair(QStringLiteral("cpp;c;cxx;cc;asm;asmx"), QStringLiteral("源文件"));
        cfg->addFileTypePair(QStringLiteral("h;hpp;hxx;hh;inl;inc"), QStringLiteral("头文件"));
        cfg->addFileTypePair(QStringLiteral("*.*"), QStringLiteral("资源文件"));
    }
    cfg->SortByPathRefer = header[1] % 5;
    cfg->StartLayer = int8_t(header[2]);
    cfg->UsingLayer = int8_t(header[3]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    FuzzSupport::init();
    static const QString project = FuzzSupport::path(QStringLiteral("fuzz.vcxproj"));
    static const QString filters = project + QStringLiteral(".filters");
    configure(data);

    const QByteArray rest(reinterpret_cast<const char *>(data) + 4, qsizetype(size - 4));
    const qsizetype split = rest.indexOf(marker);
    const bool hadFilters = split >= 0;
    const QByteArray oldFilters = hadFilters ? rest.mid(split + marker.size()) : QByteArray();
    FuzzSupport::clear();
    FuzzSupport::writeFile(project, hadFilters ? rest.left(split) : rest);
    if (hadFilters)
        FuzzSupport::writeFile(filters, oldFilters);

    ProjectItemList items;
    items.load(project);
    {
        FiltersDocument doc;
        if (doc.load(filters) != 0) {
            // The one refusal possible here: a file it will not replace (unparsable without a
            // backup, or well-formed and too deep) stays as it was.
            FUZZ_CHECK(hadFilters && doc.code == -1 && doc.message() == QStringLiteral("xml串解析失败。"));
            FUZZ_CHECK(!CfgSort::instance()->BackupFile || nestingDepth(oldFilters) > MaxNesting);
            FUZZ_CHECK(FuzzSupport::readFile(filters) == oldFilters);
            return 0;
        }
        doc.addMissingItems(items);
        doc.assignFilters();
        if (doc.save(filters) != 0) {
            // Refused only for what the old file itself holds and XML cannot carry (Qt's
            // parser lets a control character through in an attribute name); it stays as it was.
            FUZZ_CHECK(doc.message() == QStringLiteral("目标文件写入数据失败。"));
            FUZZ_CHECK(hadFilters && FuzzSupport::readFile(filters) == oldFilters);
            QDomDocument old;
            QByteArray rewritten;
            FUZZ_CHECK(old.setContent(oldFilters, false) && !DomWriter::write(old, rewritten));
            return 0;
        }
        FUZZ_CHECK(doc.code == 0 && doc.message().isEmpty());
    }

    const CfgSort *cfg = CfgSort::instance();
    if (hadFilters && cfg->BackupFile) {
        const QString backup = filters + QLatin1Char('.') + (cfg->BakSuffix.isEmpty() ? QStringLiteral("bak") : cfg->BakSuffix);
        FUZZ_CHECK(QFileInfo::exists(backup) && FuzzSupport::readFile(backup) == oldFilters);
    }

    const QByteArray savedBytes = FuzzSupport::readFile(filters);
    FUZZ_CHECK(!savedBytes.startsWith("\xEF\xBB\xBF"));
    const Parsed saved = parse(savedBytes);
    FUZZ_CHECK(saved.ok);

    for (const ProjectItem &item : items)
        FUZZ_CHECK(saved.includes.contains(item.include().toCaseFolded()));

    for (const QDomElement &item : saved.items) {
        const QString name = FiltersDocument::filterNameFor(item.attribute(QStringLiteral("Include")));
        if (name.isEmpty())
            continue;
        FUZZ_CHECK(saved.definitions.contains(name.toCaseFolded()));
        FUZZ_CHECK(holdsName(item, name));
    }

    // Nothing that a readable old file held is dropped.
    if (hadFilters && nestingDepth(oldFilters) <= MaxNesting) {
        const Parsed old = parse(oldFilters);
        if (old.ok) {
            for (const QString &include : old.includes)
                FUZZ_CHECK(saved.includes.contains(include));
        }
    }
    return 0;
}
