/*
 * Builds benchmark input from one xorshift32 stream in state, so every file depends on the seed
 * and on the order of calls. makeProject draws directory paths, places the items in them, takes
 * each filter from FiltersDocument::filterNameFor, and writes the project text and both filters
 * texts by concatenation; guid and directoryName draw from the same stream. The tree and chain
 * builders stop at the first failed directory or write.
 */
#include "benchgenerator.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>

#include "filtersdocument.h"

namespace {

// Twenty-four words; a draw picks one by its remainder modulo wordCount.
const char *const words[] = {
    "core", "net", "io", "gfx", "audio", "util", "platform", "render", "input", "physics",
    "script", "ui", "data", "math", "thread", "memory", "codec", "video", "storage", "crypto",
    "locale", "shader", "scene", "tools"};
const int wordCount = int(sizeof(words) / sizeof(words[0]));

const QString namespaceUri = QStringLiteral("http://schemas.microsoft.com/developer/msbuild/2003");

// compile picks ClCompile over ClInclude; an empty filter writes the item without a Filter child.
struct Item
{
    bool compile;
    QString include;
    QString filter;
};

// half keeps items at even positions of the whole list, both kinds counted, so items 0 and 2 stay
// and 1 goes whatever their kind.
void appendItems(QString &out, const QList<Item> &items, bool compile, bool half)
{
    out += QLatin1String("  <ItemGroup>\r\n");
    const QLatin1String tag = compile ? QLatin1String("ClCompile") : QLatin1String("ClInclude");
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        if (item.compile != compile || (half && i % 2 != 0))
            continue;
        out += QLatin1String("    <") + tag + QLatin1String(" Include=\"") + item.include;
        if (item.filter.isEmpty()) {
            out += QLatin1String("\" />\r\n");
            continue;
        }
        out += QLatin1String("\">\r\n      <Filter>") + item.filter + QLatin1String("</Filter>\r\n    </")
                + tag + QLatin1String(">\r\n");
    }
    out += QLatin1String("  </ItemGroup>\r\n");
}

QByteArray withBom(const QString &text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace

// Zero is a fixed point of xorshift32, so a zero seed becomes 1.
BenchGenerator::BenchGenerator(quint32 seed) : state(seed ? seed : 1) {}

quint32 BenchGenerator::next()
{
    // xorshift32: fast, and the same sequence on every platform.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

QString BenchGenerator::directoryName(int level, int dirCount)
{
    // Upper levels reuse a few names, so the tree nests; the lower levels vary with the size
    // of the tree, so that the path rule gives a number of filters that grows with it.
    const quint32 r = next();
    // E.g. 1000 items give dirCount 62, and 62 / 24 = 2 gives four variants below level 2; with r
    // = 50, word 50 % 24 = 2 and at level 0 suffix (50 / 24) % 3 = 2, giving io2.
    const int variants = level < 2 ? 3 : qMax(4, dirCount / wordCount);
    return QString::fromLatin1(words[r % wordCount]) + QString::number((r / wordCount) % variants);
}

QString BenchGenerator::guid()
{
    QString hex;
    // Four 32-bit draws make 32 hex digits, cut 8-4-4-4-12 below.
    for (int i = 0; i < 4; ++i)
        hex += QStringLiteral("%1").arg(next(), 8, 16, QLatin1Char('0'));
    return QLatin1Char('{') + hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-')
            + hex.mid(12, 4) + QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12)
            + QLatin1Char('}');
}

BenchGenerator::Project BenchGenerator::makeProject(int itemCount)
{
    // About sixteen files per directory, as in a large real tree.
    const int dirCount = qMax(4, itemCount / 16);
    QStringList dirs;
    QSet<QString> seen;
    while (dirs.size() < dirCount) {
        const int depth = 3 + int(next() % 4);
        QStringList parts;
        for (int level = 0; level < depth; ++level)
            parts << directoryName(level, dirCount);
        QString dir = parts.join(QLatin1Char('\\'));
        if (seen.contains(dir))
            continue;
        seen.insert(dir);
        // Some projects refer to their sources from beside the tree.
        if (next() % 5 == 0)
            dir.prepend(QLatin1String("..\\"));
        dirs << dir;
    }

    QList<Item> items;
    items.reserve(itemCount);
    // The first itemCount / 20 items, at least one, sit in the project directory; 1000 items put
    // 50 there.
    const int inProjectDir = qMax(1, itemCount / 20);
    for (int i = 0; i < itemCount; ++i) {
        Item item;
        item.compile = next() % 100 < 55;
        const QString file = QString::fromLatin1(words[next() % wordCount]) + QLatin1Char('_')
                + QString::number(i) + (item.compile ? QLatin1String(".cpp") : QLatin1String(".h"));
        if (i < inProjectDir)
            item.include = file;
        else
            item.include = dirs.at(qsizetype(i - inProjectDir) * dirs.size() / (itemCount - inProjectDir))
                    + QLatin1Char('\\') + file;
        item.filter = FiltersDocument::filterNameFor(item.include);
        items << item;
    }

    QStringList filters;
    QSet<QString> known;
    // Each filter is listed once, in order of first use; names differing only in case count as
    // one, keeping the first spelling.
    for (const Item &item : items) {
        if (!item.filter.isEmpty() && !known.contains(item.filter.toCaseFolded())) {
            known.insert(item.filter.toCaseFolded());
            filters << item.filter;
        }
    }

    Project project;
    project.itemCount = itemCount;
    project.filterCount = int(filters.size());

    QString text;
    text.reserve(itemCount * 80 + 4096);
    text += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                          "<Project DefaultTargets=\"Build\" ToolsVersion=\"17.0\" xmlns=\"")
            + namespaceUri + QLatin1String("\">\r\n  <ItemGroup Label=\"ProjectConfigurations\">\r\n");
    for (const char *config : {"Debug", "Release"}) {
        text += QLatin1String("    <ProjectConfiguration Include=\"") + QLatin1String(config)
                + QLatin1String("|x64\">\r\n      <Configuration>") + QLatin1String(config)
                + QLatin1String("</Configuration>\r\n      <Platform>x64</Platform>\r\n    </ProjectConfiguration>\r\n");
    }
    text += QLatin1String(
            "  </ItemGroup>\r\n"
            "  <PropertyGroup Label=\"Globals\">\r\n"
            "    <ProjectGuid>") + guid().toUpper() + QLatin1String("</ProjectGuid>\r\n"
            "    <RootNamespace>bench</RootNamespace>\r\n"
            "  </PropertyGroup>\r\n"
            "  <Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.Default.props\" />\r\n"
            "  <ItemDefinitionGroup Condition=\"'$(Configuration)|$(Platform)'=='Release|x64'\">\r\n"
            "    <ClCompile>\r\n"
            "      <WarningLevel>Level3</WarningLevel>\r\n"
            "      <PreprocessorDefinitions>NDEBUG;%(PreprocessorDefinitions)</PreprocessorDefinitions>\r\n"
            "    </ClCompile>\r\n"
            "  </ItemDefinitionGroup>\r\n"
            "  <ItemGroup>\r\n");
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        if (!item.compile)
            continue;
        // i counts positions among all items, so only sources at multiples of 50 get the per-file
        // element; a header there leaves none.
        if (i % 50 == 0) {
            // Per-file settings, as precompiled headers and the like leave them.
            text += QLatin1String("    <ClCompile Include=\"") + item.include + QLatin1String(
                    "\">\r\n      <PrecompiledHeader Condition=\"'$(Configuration)|$(Platform)'=='Debug|x64'\">"
                    "Create</PrecompiledHeader>\r\n    </ClCompile>\r\n");
        } else {
            text += QLatin1String("    <ClCompile Include=\"") + item.include + QLatin1String("\" />\r\n");
        }
    }
    text += QLatin1String("  </ItemGroup>\r\n  <ItemGroup>\r\n");
    for (const Item &item : items) {
        if (!item.compile)
            text += QLatin1String("    <ClInclude Include=\"") + item.include + QLatin1String("\" />\r\n");
    }
    text += QLatin1String("  </ItemGroup>\r\n"
                          "  <Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.targets\" />\r\n"
                          "</Project>");
    project.projectFile = withBom(text);

    // The false pass writes every filter and item, the true pass those at even positions; guid
    // draws again in each pass, so a filter's identifier differs between the two files.
    for (bool half : {false, true}) {
        text.clear();
        text += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Project ToolsVersion=\"4.0\" xmlns=\"")
                + namespaceUri + QLatin1String("\">\r\n  <ItemGroup>\r\n");
        for (qsizetype j = 0; j < filters.size(); ++j) {
            if (half && j % 2 != 0)
                continue;
            text += QLatin1String("    <Filter Include=\"") + filters.at(j)
                    + QLatin1String("\">\r\n      <UniqueIdentifier>") + guid()
                    + QLatin1String("</UniqueIdentifier>\r\n    </Filter>\r\n");
        }
        text += QLatin1String("  </ItemGroup>\r\n");
        appendItems(text, items, true, half);
        appendItems(text, items, false, half);
        text += QLatin1String("</Project>");
        (half ? project.halfFilters : project.fullFilters) = withBom(text);
    }
    return project;
}

bool BenchGenerator::makeProjectTree(const QString &root, int projectCount)
{
    // Ten projects to a group, ten groups to a section: root/areaA/groupB/projC/projC.vcxproj.
    const QByteArray stub("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Project xmlns=\""
                          + namespaceUri.toLatin1() + "\">\r\n</Project>");
    for (int i = 0; i < projectCount; ++i) {
        const QString name = QString::fromLatin1(words[next() % wordCount]) + QString::number(i);
        // E.g. project 234 goes to area2/group23/, so group numbers run on across areas; each gets
        // a source file, even-numbered ones a filters file too.
        const QString dir = root + QStringLiteral("/area%1/group%2/%3").arg(i / 100).arg(i / 10).arg(name);
        if (!QDir().mkpath(dir))
            return false;
        const QString project = dir + QLatin1Char('/') + name + QLatin1String(".vcxproj");
        if (!writeFile(project, stub) || !writeFile(dir + QLatin1Char('/') + name + QLatin1String(".cpp"), "int x;\n"))
            return false;
        if (i % 2 == 0 && !writeFile(project + QLatin1String(".filters"), stub))
            return false;
    }
    return true;
}

bool BenchGenerator::makeDirectoryChain(const QString &root, int levels)
{
    QString path = root;
    if (!QDir().mkpath(path))
        return false;
    for (int i = 0; i < levels; ++i) {
        path += QStringLiteral("/a");
        // Unlike mkpath, mkdir fails on a level that already exists, so a leftover chain returns
        // false.
        if (!QDir().mkdir(path))
            return false;
    }
    return writeFile(path + QStringLiteral("/deep.vcxproj"), "<Project/>");
}

void BenchGenerator::removeDirectoryChain(const QString &root, int levels)
{
    // E.g. levels 3 starts at root/a/a/a; each pass removes the deepest level and chop(2) drops
    // its /a, then root goes last. Failures are ignored.
    QString path = root + QStringLiteral("/a").repeated(levels);
    QFile::remove(path + QStringLiteral("/deep.vcxproj"));
    for (int i = 0; i < levels; ++i, path.chop(2))
        QDir().rmdir(path);
    QDir().rmdir(root);
}

bool BenchGenerator::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened, every byte was written and the flush succeeded.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
