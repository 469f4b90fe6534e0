/*
 * Runs FiltersDocument through load, addMissingItems, assignFilters and save on files in temporary
 * directories, then checks the bytes written, the backups left beside them, the returned code,
 * doc.code, message() and the log. The anonymous-namespace helpers build fixtures with the MSBuild
 * namespace put in. They reduce a written file to a canonical dump (one space per level, sorted
 * attributes, first use of each GUID masked) and check the written form: UTF-8, no byte-order
 * mark, one space of indent per level. init calls createInstance on XLogger and CfgSort before
 * every test function, and the tests expect the log to hold only their own lines. Most rows finish
 * with a second run over the same project that must leave the file byte for byte as the first run
 * wrote it.
 */
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cfgsort.h"
#include "domwalk.h"
#include "filtersdocument.h"
#include "heldopen.h"
#include "projectitemlist.h"
#include "protectedlinks.h"
#include "unprivileged.h"
#include "xlogger.h"
#include "testfiles.h"

namespace {

// The URI that fixture() puts in for $NS and that dumpNode turns back into $NS, so expected dumps
// stay short and namespace-agnostic.
const QString msbuildNamespace = QStringLiteral("http://schemas.microsoft.com/developer/msbuild/2003");



// Fixtures write $NS for the MSBuild namespace.
QByteArray fixture(const char *text)
{
    // Every occurrence of $NS is replaced, not only the first; the result is re-encoded as UTF-8,
    // so non-ASCII names in fixtures reach the file as UTF-8 bytes.
    return QString::fromUtf8(text).replace(QStringLiteral("$NS"), msbuildNamespace).toUtf8();
}

// Raw-string dumps start right after R"(, so the first entry carries no indent and each later line
// keeps its leading spaces as the depth.
QStringList lines(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// The log's messages with their time stamps cut off: "i " and the text.
QStringList logMessages()
{
    // mid(20) relies on the time stamp and its separator taking exactly twenty characters; a
    // shorter line yields an empty entry, which then fails the comparison.
    QStringList messages;
    for (const QString &line : XLogger::instance()->lines())
        messages << line.mid(20);
    return messages;
}

// Fills %1 of each text with the path and prefixes "i ", the same form logMessages() leaves, so
// the two lists can be compared directly.
QStringList infoLines(const QStringList &texts, const QString &path)
{
    QStringList messages;
    for (const QString &text : texts)
        messages << QStringLiteral("i ") + QString(text).arg(path);
    return messages;
}

// Splits each entry at its first space into kind and Include: "ClCompile src\net\socket.cpp" gives
// kind ClCompile and Include src\net\socket.cpp. An entry without a space has indexOf -1; left(-1)
// and mid(0) both return the whole entry, so kind and Include would both be it.
ProjectItemList projectItems(const QStringList &entries)
{
    ProjectItemList items;
    for (const QString &entry : entries) {
        const qsizetype space = entry.indexOf(QLatin1Char(' '));
        items.append(ProjectItem(entry.left(space), entry.mid(space + 1)));
    }
    return items;
}

QStringList entriesOf(const QString &dir)
{
    // Hidden and System are included so dot-files, leftover temporaries and dangling links all
    // show; sorting by name makes the list comparable with a sorted expected list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One line per node, one space of indent per level, attributes sorted; an element whose only
// child is text shows it after " = ". Distinct well-formed GUIDs read {guid}.
void dumpNode(const QDomNode &node, int depth, QStringList &out, QSet<QString> &guids)
{
    // Lowercase hex only, anchored at both ends: an uppercase GUID or one with extra text is
    // printed as it stands.
    static const QRegularExpression guidForm(
            QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    const QString indent(depth, QLatin1Char(' '));
    if (node.isComment()) {
        out << indent + QStringLiteral("<!--") + node.nodeValue() + QStringLiteral("-->");
        return;
    }
    if (node.isProcessingInstruction()) {
        out << indent + QStringLiteral("<?") + node.nodeName() + QLatin1Char(' ') + node.nodeValue() + QStringLiteral("?>");
        return;
    }
    // Anything not a comment, PI or element, text and CDATA alike, prints as its value in double
    // quotes; this shows only in mixed content, since a lone text child is folded into its
    // element's line below.
    if (!node.isElement()) {
        out << indent + QLatin1Char('"') + node.nodeValue() + QLatin1Char('"');
        return;
    }
    const QDomElement element = node.toElement();
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        // The namespace value is mapped back to $NS wherever it appears, matching how fixtures are
        // written.
        const QString value = attribute.value() == msbuildNamespace ? QStringLiteral("$NS") : attribute.value();
        attributes << attribute.name() + QStringLiteral("=\"") + value + QLatin1Char('"');
    }
    // Sorting removes any dependence on the order QDomNamedNodeMap returns attributes in.
    attributes.sort();
    QString line = indent + element.tagName();
    if (!attributes.isEmpty())
        line += QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
    const QDomNode first = element.firstChild();
    // Only an element whose single child is text gets the " = text" form; an element with a
    // comment before its text is dumped child by child instead.
    if (!first.isNull() && first.isText() && first.nextSibling().isNull()) {
        QString text = first.nodeValue();
        // The GUID is masked only on its first appearance: a second UniqueIdentifier with the same
        // value prints it literally, so a copied GUID shows up in the dump as a difference.
        if (element.tagName() == QLatin1String("UniqueIdentifier") && guidForm.match(text).hasMatch()
            && !guids.contains(text)) {
            guids.insert(text);
            text = QStringLiteral("{guid}");
        }
        out << line + QStringLiteral(" = ") + text;
        return;
    }
    out << line;
    // Children are indented one level deeper, recursively, in document order.
    for (QDomNode child = first; !child.isNull(); child = child.nextSibling())
        dumpNode(child, depth + 1, out, guids);
}

// An element's child nodes, one line each by kind: text, cdata, comment, pi or element.
QStringList childNodesOf(const QDomNode &node)
{
    QStringList out;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // CDATA is tested before text so that a CDATA section is reported as cdata and not under
        // the text branch.
        if (child.isCDATASection())
            out << QStringLiteral("cdata ") + child.nodeValue();
        else if (child.isText())
            out << QStringLiteral("text ") + child.nodeValue();
        else if (child.isComment())
            out << QStringLiteral("comment ") + child.nodeValue();
        else if (child.isProcessingInstruction())
            out << QStringLiteral("pi ") + child.nodeName() + QLatin1Char(' ') + child.nodeValue();
        else
            out << QStringLiteral("element ") + child.nodeName();
    }
    return out;
}

QStringList dump(const QByteArray &bytes)
{
    QDomDocument doc;
    // Parsed with namespace processing off, so tagName() is the name as written; on failure the
    // single marker line matches no expected dump.
    if (!doc.setContent(bytes, false))
        return {QStringLiteral("<does not parse>")};
    QStringList out;
    QSet<QString> guids;
    dumpNode(doc.documentElement(), 0, out, guids);
    return out;
}

// What every written filters file must be: UTF-8 without a byte-order mark, a declaration (if
// any) that says so, and one space of indent per level. Empty when it is; else what is wrong.
QString writtenFormFault(const QByteArray &bytes)
{
    // A UTF-8 byte-order mark at the very start is rejected before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("starts with a byte-order mark");
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    // hasError() reports any invalid or incomplete UTF-8 sequence anywhere in the bytes.
    if (decoder.hasError())
        return QStringLiteral("not UTF-8");
    // SkipEmptyParts drops blank lines, including the empty part after the file's final newline.
    const QStringList all = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Comments and CDATA sections are cut out before tags are counted, so a '<' or '>' inside them
    // cannot move the depth; the lazy match works within one line only.
    static const QRegularExpression unmarked(QStringLiteral("<!--.*?-->|<!\\[CDATA\\[.*?\\]\\]>"));
    // Group 1 holds a leading slash (a closing tag), group 2 a trailing slash (a self-closing
    // tag); a name must start with a letter or underscore, so "<!" and "<?" forms are not counted.
    static const QRegularExpression tag(QStringLiteral("<(/?)[A-Za-z_][^>]*?(/?)>"));
    int depth = 0;
    for (const QString &line : all) {
        // Both quoting styles are accepted, but the encoding must be lowercase utf-8; any other
        // declared encoding fails the check.
        if (line.startsWith(QLatin1String("<?xml "))) {
            if (!line.contains(QLatin1String("encoding='utf-8'")) && !line.contains(QLatin1String("encoding=\"utf-8\"")))
                return QStringLiteral("declaration names another encoding: ") + line;
            continue;
        }
        if (line.trimmed().startsWith(QLatin1String("<?")))
            continue; // Qt writes processing instructions without indent
        const QString body = line.trimmed();
        // A line that starts by closing an element stands at that element's depth. Mixed
        // content may close, on the same line, an element opened on an earlier one.
        const int expected = body.startsWith(QLatin1String("</")) ? depth - 1 : depth;
        // Counts the leading spaces by removing them and comparing lengths: "  <Filter>" gives 2.
        const qsizetype indent = line.size() - QString(line).remove(QRegularExpression(QStringLiteral("^ +"))).size();
        // Fails on a wrong space count, a line of only spaces, or a tab right after the spaces,
        // naming the indent, the expected depth and the line.
        if (indent != expected || indent == line.size() || line.at(indent) == QLatin1Char('\t'))
            return QStringLiteral("indent %1 at depth %2: %3").arg(indent).arg(expected).arg(line);
        QRegularExpressionMatchIterator tags = tag.globalMatch(QString(body).remove(unmarked));
        while (tags.hasNext()) {
            const QRegularExpressionMatch match = tags.next();
            // An opening tag adds one level and a closing tag removes one; a self-closing tag
            // leaves the depth alone. Example: "<Filter>src</Filter>" on one line goes +1 then -1,
            // so the next line stays at the same depth.
            if (!match.captured(1).isEmpty())
                --depth;
            else if (match.captured(2).isEmpty())
                ++depth;
        }
    }
    return QString();
}

// Load, add the project's items, name them, save: what the per-project task does.
int organize(FiltersDocument &doc, const QString &path, const ProjectItemList &items)
{
    // A failed load ends the run with its code, so nothing is added, named or saved; tests call it
    // as ::organize to reach this function rather than the test slot of the same name.
    const int loaded = doc.load(path);
    if (loaded != 0)
        return loaded;
    doc.addMissingItems(items);
    doc.assignFilters();
    return doc.save(path);
}

// Wraps the one item group in depth Level elements between Project and ItemGroup, closing them in
// reverse, so the file is well-formed for any depth.
QByteArray deeplyNested(int depth)
{
    QByteArray bytes = fixture("<Project xmlns=\"$NS\">");
    for (int i = 0; i < depth; ++i)
        bytes += "<Level>";
    bytes += "<ItemGroup><ClCompile Include=\"src\\a.cpp\"/></ItemGroup>";
    for (int i = 0; i < depth; ++i)
        bytes += "</Level>";
    return bytes + "</Project>";
}

// A deep file that hides its depth from a byte scan: a declaration naming UTF-8, then
// UTF-7, which the reader takes; "+ADw-" and "+AD4-" are "<" and ">" in UTF-7.
QByteArray utf7AfterUtf8(int levels)
{
    // The nested a elements are all opened and then all closed, so the result nests levels deep
    // for the parser while the raw bytes hold literal angle brackets only around Project.
    return fixture("<?xml version=\"1.0\" encoding=\"utf-8\" encoding=\"UTF-7\"?>\n<Project xmlns=\"$NS\">")
            + QByteArray("+ADw-a+AD4-").repeated(levels) + QByteArray("+ADw-/a+AD4-").repeated(levels) + "</Project>\n";
}

} // namespace

// QTest runs the private slots as tests in declaration order; each slot ending in _data supplies
// the rows for the slot of the same name without it.
class tst_FiltersDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void organize_data();
    void organize();
    void nesting_data();
    void nesting();
    void groupAndFilterKinds_data();
    void groupAndFilterKinds();
    void unusualNames_data();
    void unusualNames();
    void filterText_data();
    void filterText();
    void backupNames_data();
    void backupNames();
    void backupsOffMakeNoCopy();
    void loadFailures_data();
    void loadFailures();
    void sizeDiffersFromContent();
    void saveFailures_data();
    void saveFailures();
    void changedDuringRun_data();
    void changedDuringRun();
    void longNames_data();
    void longNames();
    void folderLinkInSharedFolder_data();
    void folderLinkInSharedFolder();
    void sdlRoundTrip();
};

void tst_FiltersDocument::initTestCase()
{
    // Installed once for the whole run and removed again in cleanupTestCase.
    qInstallMessageHandler(messageHandler);
}

void tst_FiltersDocument::init()
{
    // Called before every test function so each one starts from fresh settings and a log holding
    // only what that test produces.
    XLogger::createInstance(1);
    CfgSort *cfg = CfgSort::createInstance(1);
    // Row order matters: an item with no folder in its Include takes the name of its file type's
    // row, and an empty Include falls to the first row, so main.cpp gets the 源文件 name throughout
    // the tests.
    cfg->addFileTypePair(QStringLiteral("cpp;c"), QStringLiteral("源文件"));
    cfg->addFileTypePair(QStringLiteral("h;hpp"), QStringLiteral("头文件"));
}

void tst_FiltersDocument::cleanupTestCase()
{
    // The handler is removed before the singletons it might write to are destroyed.
    qInstallMessageHandler(nullptr);
    CfgSort::destroyInstance();
    XLogger::destroyInstance();
}

void tst_FiltersDocument::organize_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QStringList>("items");
    // Expected dumps start at the root element; an empty list stands for a refused load, after
    // which the file must be untouched.
    QTest::addColumn<QStringList>("expected"); // the dump of the result; empty when load fails
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("log"); // %1 is the filters file's path

    const QStringList noLog;
    // The line load logs when the file does not parse; %1 becomes the path.
    const QStringList parseFailed{QStringLiteral("xml串解析失败。文件= \"%1\" ")};

    // A missing file is built from scratch: definitions group first, items group second. Each item
    // is named after the last folder of its Include in its own case (net, Net), the two spellings
    // share one definition under the case seen first, main.cpp takes its type's name, and
    // readme.txt, with no rule, gets no Filter child.
    QTest::newRow("missing file") << false << QByteArray() << true
            << QStringList{QStringLiteral("ClCompile src\\net\\socket.cpp"), QStringLiteral("ClInclude src\\Net\\socket.h"),
                           QStringLiteral("ClCompile main.cpp"), QStringLiteral("None readme.txt")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="net"
   UniqueIdentifier = {guid}
  Filter Include="源文件"
   UniqueIdentifier = {guid}
 ItemGroup
  ClCompile Include="src\net\socket.cpp"
   Filter = net
  ClInclude Include="src\Net\socket.h"
   Filter = Net
  ClCompile Include="main.cpp"
   Filter = 源文件
  None Include="readme.txt")")
            << QString() << noLog;

    // Even when no item gets a name, both groups are written, the definitions group empty.
    QTest::newRow("missing file, no item named") << false << QByteArray() << true
            << QStringList{QStringLiteral("None readme.txt")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
 ItemGroup
  None Include="readme.txt")")
            << QString() << noLog;

    // Includes that differ only in case count as one item, whatever the kind, so only the first of
    // the three is written; with backups on but no existing file there is nothing to copy either
    // way.
    QTest::newRow("project items differing in case") << false << QByteArray() << false
            << QStringList{QStringLiteral("ClCompile Lib\\X.cpp"), QStringLiteral("ClCompile lib\\x.cpp"),
                           QStringLiteral("ClInclude LIB\\x.CPP")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="Lib"
   UniqueIdentifier = {guid}
 ItemGroup
  ClCompile Include="Lib\X.cpp"
   Filter = Lib)")
            << QString() << noLog;

    // The existing definition Net stands for the rule's net: it keeps its own case and its GUID,
    // while the item's Filter text takes the case from the item's Include. The unknown
    // PropertyGroup stays in place, and the item goes to a new group appended after it.
    QTest::newRow("definitions only, rule's net meets Net") << true << fixture(R"(<?xml version="1.0" encoding="utf-8"?>
<Project ToolsVersion="4.0" xmlns="$NS">
  <ItemGroup>
    <Filter Include="Net">
      <UniqueIdentifier>{00000000-0000-4000-8000-000000000001}</UniqueIdentifier>
    </Filter>
  </ItemGroup>
  <PropertyGroup Label="Extra"><Note>kept</Note></PropertyGroup>
</Project>
)") << true << QStringList{QStringLiteral("ClCompile src\\net\\socket.cpp")}
            << lines(R"(Project ToolsVersion="4.0" xmlns="$NS"
 ItemGroup
  Filter Include="Net"
   UniqueIdentifier = {guid}
 PropertyGroup Label="Extra"
  Note = kept
 ItemGroup
  ClCompile Include="src\net\socket.cpp"
   Filter = net)")
            << QString() << noLog;

    // Project items are matched against the file's items with case ignored, so src\A.cpp finds
    // src\a.cpp and only src\b.cpp is added. Names come from the Include as the file spells it
    // (NET), the old Filter text is replaced, the labelled empty group is left alone and a new
    // definitions group is appended at the end.
    QTest::newRow("items only, file items in other case") << true << fixture(R"(<Project xmlns="$NS">
  <ItemGroup>
    <ClCompile Include="src\a.cpp" />
    <ClInclude Include="SRC\NET\socket.h"><Filter>old</Filter></ClInclude>
  </ItemGroup>
  <ItemGroup Label="later" />
</Project>)") << true
            << QStringList{QStringLiteral("ClCompile src\\A.cpp"), QStringLiteral("ClInclude src\\net\\socket.h"),
                           QStringLiteral("ClCompile src\\b.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ClCompile Include="src\a.cpp"
   Filter = src
  ClInclude Include="SRC\NET\socket.h"
   Filter = NET
  ClCompile Include="src\b.cpp"
   Filter = src
 ItemGroup Label="later"
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid}
  Filter Include="NET"
   UniqueIdentifier = {guid})")
            << QString() << noLog;

    // Every Filter child of an item is set to the name, an empty Filter element included.
    QTest::newRow("two Filter children, an empty Filter") << true << fixture(R"(<Project xmlns="$NS"><ItemGroup>
<ClCompile Include="src\a.cpp"><Filter>x</Filter><Filter>y</Filter></ClCompile>
<ClInclude Include="src\a.h"><Filter /></ClInclude>
</ItemGroup></Project>)") << false << QStringList()
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ClCompile Include="src\a.cpp"
   Filter = src
   Filter = src
  ClInclude Include="src\a.h"
   Filter = src
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid})")
            << QString() << noLog;

    const QByteArray unnamed = fixture(R"(<Project xmlns="$NS">
  <ItemGroup>
    <None Include="notes.txt"><Filter>Docs</Filter></None>
    <None Include="readme.txt" />
  </ItemGroup>
  <ItemGroup>
    <Filter Include="Docs"><UniqueIdentifier>{00000000-0000-4000-8000-000000000002}</UniqueIdentifier></Filter>
  </ItemGroup>
</Project>)");
    // When no rule names anything, the file's dump must come out exactly as it went in, existing
    // Filter text and definition included.
    QTest::newRow("rule gives no name") << true << unnamed << false << QStringList() << dump(unnamed)
            << QString() << noLog;

    // Groups nested in Choose/When and in ImportGroup are found: new items join the group that
    // already holds items and new definitions join the group that already holds definitions,
    // wherever these stand.
    QTest::newRow("nested groups") << true << fixture(R"(<Project xmlns="$NS">
  <Choose><When Condition="'$(X)'=='1'">
    <ItemGroup><ClCompile Include="src\a.cpp" /></ItemGroup>
  </When></Choose>
  <ImportGroup><ItemGroup>
    <Filter Include="src"><UniqueIdentifier>{00000000-0000-4000-8000-000000000003}</UniqueIdentifier></Filter>
  </ItemGroup></ImportGroup>
</Project>)") << false
            << QStringList{QStringLiteral("ClCompile src\\a.cpp"), QStringLiteral("ClCompile src\\b.cpp"),
                           QStringLiteral("ClCompile lib\\c.cpp")}
            << lines(R"(Project xmlns="$NS"
 Choose
  When Condition="'$(X)'=='1'"
   ItemGroup
    ClCompile Include="src\a.cpp"
     Filter = src
    ClCompile Include="src\b.cpp"
     Filter = src
    ClCompile Include="lib\c.cpp"
     Filter = lib
 ImportGroup
  ItemGroup
   Filter Include="src"
    UniqueIdentifier = {guid}
   Filter Include="lib"
    UniqueIdentifier = {guid})")
            << QString() << noLog;

    // An empty Include goes to the first file-type row, so a comment taken for an item would
    // get a 源文件 definition and a Filter element under it.
    QTest::newRow("comments and processing instructions in groups") << true << fixture(R"(<Project xmlns="$NS">
  <ItemGroup><?Filter not-a-definition?></ItemGroup>
  <ItemGroup><!-- only a comment --></ItemGroup>
  <ItemGroup>
    <!-- sources -->
    <ClCompile Include="src\a.cpp" />
    <?custom data?>
  </ItemGroup>
</Project>)") << false << QStringList{QStringLiteral("ClCompile src\\b.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  <?Filter not-a-definition?>
 ItemGroup
  <!-- only a comment -->
 ItemGroup
  <!-- sources -->
  ClCompile Include="src\a.cpp"
   Filter = src
  <?custom data?>
  ClCompile Include="src\b.cpp"
   Filter = src
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid})")
            << QString() << noLog;

    // Only the first group that holds definitions counts as the definitions group, so the src
    // definition inside the items' group goes unseen and a second src definition is added to the
    // first group.
    QTest::newRow("definition outside the definitions group is not seen") << true << fixture(R"(<Project xmlns="$NS">
  <ItemGroup><Filter Include="first"><UniqueIdentifier>{00000000-0000-4000-8000-000000000004}</UniqueIdentifier></Filter></ItemGroup>
  <ItemGroup>
    <Filter Include="src"><UniqueIdentifier>{00000000-0000-4000-8000-000000000005}</UniqueIdentifier></Filter>
    <ClCompile Include="src\a.cpp" />
  </ItemGroup>
</Project>)") << false << QStringList()
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="first"
   UniqueIdentifier = {guid}
  Filter Include="src"
   UniqueIdentifier = {guid}
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid}
  ClCompile Include="src\a.cpp"
   Filter = src)")
            << QString() << noLog;

    // Two empty groups are taken again, the first for definitions and the second for items, so no
    // third group appears and a second run leaves the file unchanged.
    QTest::newRow("empty groups from an earlier run taken again") << true
            << fixture("<Project xmlns=\"$NS\"><ItemGroup /><ItemGroup /></Project>") << false
            << QStringList{QStringLiteral("ClCompile main.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="源文件"
   UniqueIdentifier = {guid}
 ItemGroup
  ClCompile Include="main.cpp"
   Filter = 源文件)")
            << QString() << noLog;

    // What a file rebuilt from the template holds for main.cpp; the same dump a missing file would
    // give.
    const QStringList fromTemplate = lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="源文件"
   UniqueIdentifier = {guid}
 ItemGroup
  ClCompile Include="main.cpp"
   Filter = 源文件)");
    const QStringList mainCpp{QStringLiteral("ClCompile main.cpp")};
    // Cut off in the middle of an open element, so it cannot parse.
    const QByteArray cutOff = fixture(R"(<?xml version="1.0" encoding="utf-8"?>
<Project xmlns="$NS"><ItemGroup><ClCompile Include="old.cpp">)");
    // With backups on, an unparsable file is copied first and then rebuilt from the template;
    // without a backup the load is refused and the file kept, since rebuilding would lose its
    // content.
    QTest::newRow("unparsable, backed up") << true << cutOff << true << mainCpp << fromTemplate << QString() << noLog;
    QTest::newRow("unparsable, no backup") << true << cutOff << false << mainCpp << QStringList()
            << QStringLiteral("xml串解析失败。") << parseFailed;
    QTest::newRow("not XML at all, no backup") << true << QByteArray("Microsoft Visual Studio Solution File\r\n")
            << false << mainCpp << QStringList() << QStringLiteral("xml串解析失败。") << parseFailed;
    // A file with no content, or only white space and a byte-order mark, counts as no file: it is
    // rebuilt from the template even without a backup.
    QTest::newRow("empty file") << true << QByteArray("") << false << mainCpp << fromTemplate << QString() << noLog;
    QTest::newRow("white space only") << true << QByteArray(" \r\n\t\n") << false << mainCpp << fromTemplate
            << QString() << noLog;
    QTest::newRow("byte-order mark and white space") << true << QByteArray("\xEF\xBB\xBF\r\n") << false << mainCpp
            << fromTemplate << QString() << noLog;
    // An incomplete UTF-8 sequence is no white space, even where nothing follows it.
    QTest::newRow("a lone 0xEF byte, no backup") << true << QByteArray("\xEF") << false << mainCpp << QStringList()
            << QStringLiteral("xml串解析失败。") << parseFailed;
    // The two bytes open a three-byte UTF-8 sequence that never completes, so the content is not
    // white space and the load is refused.
    QTest::newRow("white space, then an incomplete sequence, no backup") << true << QByteArray(" \r\n\xE4\xB8")
            << false << mainCpp << QStringList() << QStringLiteral("xml串解析失败。") << parseFailed;

    // Qt writes the declaration back as it was read, while the bytes are always UTF-8.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // The whole fixture, declaration included, is re-encoded as UTF-16LE with a byte-order mark;
    // organize() checks writtenFormFault on the result, which requires UTF-8 bytes and any
    // declaration naming utf-8.
    const QByteArray wide = utf16.encode(QString::fromUtf8(fixture(R"(<?xml version="1.0" encoding="utf-16"?>
<Project xmlns="$NS"><ItemGroup><ClCompile Include="src\Übersicht.cpp" /></ItemGroup></Project>)")));
    QTest::newRow("UTF-16 with byte-order mark") << true << wide << false << QStringList()
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ClCompile Include="src\Übersicht.cpp"
   Filter = src
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid})")
            << QString() << noLog;

    // Qt's parser lets a control character through in an attribute name; written back, the
    // file would not parse anywhere else, Visual Studio included.
    QTest::newRow("control character in an attribute name") << true
            << fixture("<Project xmlns=\"$NS\"><ItemGroup><ClCompile In\x01" "clude=\"a.cpp\" /></ItemGroup></Project>")
            << false << mainCpp << QStringList() << QStringLiteral("目标文件写入数据失败。")
            << QStringList{QStringLiteral("无法写入目标文件数据。文件= \"%1\" ")};

    // The rule's name goes to the first text of a Filter child, whatever stands before it.
    QTest::newRow("Filter children that open with a comment or an element") << true << fixture(R"(<Project xmlns="$NS"><ItemGroup>
<ClCompile Include="src\a.cpp"><Filter><!-- moved -->old</Filter></ClCompile>
<ClCompile Include="src\b.cpp"><Filter><!-- none --></Filter></ClCompile>
<ClCompile Include="src\c.cpp"><Filter><Note/>old<![CDATA[more]]></Filter></ClCompile>
<ClCompile Include="src\d.cpp"><Filter><![CDATA[old]]></Filter></ClCompile>
</ItemGroup></Project>)") << false << QStringList()
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ClCompile Include="src\a.cpp"
   Filter
    <!-- moved -->
    "src"
  ClCompile Include="src\b.cpp"
   Filter
    <!-- none -->
    "src"
  ClCompile Include="src\c.cpp"
   Filter
    Note
    "src"
  ClCompile Include="src\d.cpp"
   Filter = src
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid})")
            << QString() << noLog;
}

// Writes the row's file if any, sets backups, runs the load-add-name-save sequence once, checks
// log, message, directory, codes and dump, then runs it again with backups off.
void tst_FiltersDocument::organize()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, existing);
    QFETCH(bool, backup);
    QFETCH(QStringList, items);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    QFETCH(QStringList, log);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    if (exists)
        QVERIFY(writeFile(path, existing));
    // Set per row; FiltersDocument reads this setting during load to decide whether to copy the
    // file first.
    CfgSort::instance()->BackupFile = backup;
    const ProjectItemList projectList = projectItems(items);

    FiltersDocument doc;
    const int result = ::organize(doc, path, projectList);
    QCOMPARE(logMessages(), infoLines(log, path));
    QCOMPARE(doc.message(), message);

    // Only the filters file, plus its .bak when a file existed and backups were on, may remain: no
    // temporary files. A missing file with backups on leaves no .bak because there was nothing to
    // copy.
    QStringList files{QFileInfo(path).fileName()};
    if (exists && backup) {
        files << QFileInfo(path).fileName() + QStringLiteral(".bak");
        QCOMPARE(contentOf(path + QStringLiteral(".bak")), existing);
    }
    QCOMPARE(entriesOf(dir.path()), files);

    if (expected.isEmpty()) {
        // A refused load must leave code and return value at -1 and the file's bytes untouched.
        QCOMPARE(result, -1);
        QCOMPARE(doc.code, -1);
        QCOMPARE(contentOf(path), existing);
        return;
    }
    QCOMPARE(result, 0);
    QCOMPARE(doc.code, 0);
    const QByteArray written = contentOf(path);
    QCOMPARE(writtenFormFault(written), QString());
    QCOMPARE(dump(written), expected);

    // A second run over the same project changes nothing, byte for byte.
    CfgSort::instance()->BackupFile = false;
    FiltersDocument again;
    QCOMPARE(::organize(again, path, projectList), 0);
    QCOMPARE(contentOf(path), written);
    QCOMPARE(logMessages(), QStringList());
}

// How deep a file may nest, read in the encoding the parser reads it in. A well-formed file
// is never replaced.
void tst_FiltersDocument::nesting_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("outcome"); // organized, refused, or rebuilt from the template

    const QString organized = QStringLiteral("organized");
    const QString refused = QStringLiteral("refused");
    // 250 levels are organized while 300 are refused whether or not backups are on, so the depth
    // limit lies between the two.
    QTest::newRow("250 levels") << deeplyNested(250) << false << organized;
    QTest::newRow("300 levels, backups off") << deeplyNested(300) << false << refused;
    QTest::newRow("300 levels, backups on") << deeplyNested(300) << true << refused;
    // Not well-formed: as any file that does not parse, rebuilt behind its backup.
    QTest::newRow("300 levels, cut off, backups on") << deeplyNested(300).chopped(20) << true
            << QStringLiteral("rebuilt");

    // The depth is read in the encoding that the parser takes, the last one declared.
    QTest::newRow("301 levels behind utf-8, then UTF-7") << utf7AfterUtf8(300) << false << refused;
    // Twenty thousand levels in UTF-7 check that refusal happens without the parser overflowing,
    // with a backup still made.
    QTest::newRow("20001 levels behind utf-8, then UTF-7, backups on") << utf7AfterUtf8(20000) << true << refused;
}

void tst_FiltersDocument::nesting()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, backup);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    QVERIFY(writeFile(path, existing));
    CfgSort::instance()->BackupFile = backup;

    FiltersDocument doc;
    // A copy is made whenever backups are on, even of a file that is then refused for its depth.
    const int result = ::organize(doc, path, projectItems({QStringLiteral("ClCompile main.cpp")}));
    QCOMPARE(QFileInfo::exists(path + QStringLiteral(".bak")), backup);
    if (backup)
        QCOMPARE(contentOf(path + QStringLiteral(".bak")), existing);
    if (outcome == QLatin1String("refused")) {
        QCOMPARE(result, -1);
        QCOMPARE(doc.message(), QStringLiteral("xml串解析失败。"));
        QCOMPARE(logMessages(), infoLines({QStringLiteral("xml串解析失败。文件= \"%1\" ")}, path));
        QCOMPARE(contentOf(path), existing);
        return;
    }
    QCOMPARE(result, 0);
    QCOMPARE(logMessages(), QStringList());
    QDomDocument written;
    QVERIFY(written.setContent(contentOf(path), false));
    QStringList filtered;
    // Lists every ClCompile with its Filter text, in document order, wherever it sits in the tree.
    for (const QDomElement &item : descendantElements(written.documentElement(), QStringLiteral("ClCompile")))
        filtered << item.attribute(QStringLiteral("Include")) + QLatin1Char(' ') + item.firstChildElement(QStringLiteral("Filter")).text();
    // An organized file keeps its old item and gains main.cpp; a rebuilt one holds only main.cpp
    // from the template.
    if (outcome == QLatin1String("organized"))
        QCOMPARE(filtered, (QStringList{QStringLiteral("src\\a.cpp src"), QStringLiteral("main.cpp 源文件")}));
    else
        QCOMPARE(filtered, QStringList{QStringLiteral("main.cpp 源文件")});
}

// A project item of kind Filter is a definition to every walk: added, but never found as an
// item nor given a filter; where it shares the group with the definitions, it is one. A group
// inside a group is a group in its own turn, and one of kind ItemGroup is an empty group.
// Either kind is there already when an item group holds an element of its name with its
// Include in any case, or an item with that Include; so it is added once.
void tst_FiltersDocument::groupAndFilterKinds_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("expected");

    // The Filter-kind entry lands in the items group as a Filter element without a
    // UniqueIdentifier, and the ClCompile with the same Include is still added and named.
    QTest::newRow("new file") << QByteArray()
            << QStringList{QStringLiteral("Filter src\\a.cpp"), QStringLiteral("ClCompile src\\a.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid}
 ItemGroup
  Filter Include="src\a.cpp"
  ClCompile Include="src\a.cpp"
   Filter = src)");
    QTest::newRow("ItemGroup kind, new file") << QByteArray()
            << QStringList{QStringLiteral("ItemGroup src\\g"), QStringLiteral("ClCompile src\\a.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid}
 ItemGroup
  ItemGroup Include="src\g"
  ClCompile Include="src\a.cpp"
   Filter = src)");
    // An ItemGroup-kind entry alone still makes both groups; no name is needed, so the definitions
    // group stays empty.
    QTest::newRow("ItemGroup kind alone, new file") << QByteArray()
            << QStringList{QStringLiteral("ItemGroup src\\g")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
 ItemGroup
  ItemGroup Include="src\g")");
    // The inner group is the first to hold definitions, so every new definition (src, 源文件, inc) is
    // appended there after its ClInclude, while main.cpp joins the outer group, the first that
    // holds items.
    QTest::newRow("definitions in a group inside the items' group") << fixture(R"(<Project xmlns="$NS"><ItemGroup>
<ClCompile Include="src\a.cpp"/>
<ItemGroup><Filter Include="其它文件"><UniqueIdentifier>{00000000-0000-4000-8000-000000000007}</UniqueIdentifier></Filter>
<ClInclude Include="inc\b.h"/></ItemGroup>
</ItemGroup></Project>)")
            << QStringList{QStringLiteral("ClCompile main.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ClCompile Include="src\a.cpp"
   Filter = src
  ItemGroup
   Filter Include="其它文件"
    UniqueIdentifier = {guid}
   ClInclude Include="inc\b.h"
    Filter = inc
   Filter Include="src"
    UniqueIdentifier = {guid}
   Filter Include="源文件"
    UniqueIdentifier = {guid}
   Filter Include="inc"
    UniqueIdentifier = {guid}
  ClCompile Include="main.cpp"
   Filter = 源文件)");
    // The outer group holds no item of its own, so the inner group takes main.cpp and a
    // definitions group is appended after the outer one.
    QTest::newRow("a group holding only a group is no items' group") << fixture(R"(<Project xmlns="$NS">
<ItemGroup><ItemGroup><ClCompile Include="src\a.cpp"/></ItemGroup></ItemGroup></Project>)")
            << QStringList{QStringLiteral("ClCompile main.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ItemGroup
   ClCompile Include="src\a.cpp"
    Filter = src
   ClCompile Include="main.cpp"
    Filter = 源文件
 ItemGroup
  Filter Include="src"
   UniqueIdentifier = {guid}
  Filter Include="源文件"
   UniqueIdentifier = {guid})");
    // A definition spelled Src already stands for the Filter-kind entry src, so nothing is added
    // for it.
    QTest::newRow("Filter kind defined in another case") << fixture(R"(<Project xmlns="$NS">
<ItemGroup><Filter Include="Src"><UniqueIdentifier>{00000000-0000-4000-8000-000000000008}</UniqueIdentifier></Filter></ItemGroup>
<ItemGroup><ClCompile Include="src\a.cpp"/></ItemGroup></Project>)")
            << QStringList{QStringLiteral("Filter src"), QStringLiteral("ClCompile src\\a.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="Src"
   UniqueIdentifier = {guid}
 ItemGroup
  ClCompile Include="src\a.cpp"
   Filter = src)");
    // Only the first of Gen and gen is added; the second counts as already there.
    QTest::newRow("Filter kinds differing only in case") << QByteArray()
            << QStringList{QStringLiteral("Filter Gen"), QStringLiteral("Filter gen"), QStringLiteral("ClCompile main.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="源文件"
   UniqueIdentifier = {guid}
 ItemGroup
  Filter Include="Gen"
  ClCompile Include="main.cpp"
   Filter = 源文件)");
    QTest::newRow("ItemGroup kinds differing only in case") << QByteArray()
            << QStringList{QStringLiteral("ItemGroup G"), QStringLiteral("ClCompile main.cpp"), QStringLiteral("ItemGroup g")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="源文件"
   UniqueIdentifier = {guid}
 ItemGroup
  ItemGroup Include="G"
  ClCompile Include="main.cpp"
   Filter = 源文件)");
    // An ItemGroup element with Include Gen in an item group already stands for the entry gen, so
    // nothing is added for it.
    QTest::newRow("ItemGroup kind held by a group in another case") << fixture(R"(<Project xmlns="$NS">
<ItemGroup><ClCompile Include="main.cpp"/><ItemGroup Include="Gen"/></ItemGroup></Project>)")
            << QStringList{QStringLiteral("ItemGroup gen"), QStringLiteral("ClCompile main.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ClCompile Include="main.cpp"
   Filter = 源文件
  ItemGroup Include="Gen"
 ItemGroup
  Filter Include="源文件"
   UniqueIdentifier = {guid})");
    // Both entries share an Include with the existing item, with case ignored, so neither is
    // added; only the item's name and its definition appear.
    QTest::newRow("Filter kind with an item's Include") << fixture(R"(<Project xmlns="$NS">
<ItemGroup><ClCompile Include="Gen\a.cpp"/></ItemGroup></Project>)")
            << QStringList{QStringLiteral("Filter gen\\A.cpp"), QStringLiteral("ItemGroup GEN\\a.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  ClCompile Include="Gen\a.cpp"
   Filter = Gen
 ItemGroup
  Filter Include="Gen"
   UniqueIdentifier = {guid})");
    // The element must be of the item's own kind and held by an item group; an item kind is
    // found among items only, whatever definition shares its Include.
    QTest::newRow("same Include under another kind or outside a group") << fixture(R"(<Project xmlns="$NS">
<Filter Include="top"/><ItemGroup Include="top"/>
<PropertyGroup><Filter Include="prop"/></PropertyGroup>
<ItemGroup><Filter Include="a.cpp"><UniqueIdentifier>{00000000-0000-4000-8000-000000000009}</UniqueIdentifier></Filter></ItemGroup>
<ItemGroup><ClCompile Include="main.cpp"/><ItemGroup Include="x"/></ItemGroup></Project>)")
            << QStringList{QStringLiteral("Filter x"), QStringLiteral("ItemGroup a.cpp"), QStringLiteral("Filter top"),
                           QStringLiteral("ItemGroup top"), QStringLiteral("Filter prop"), QStringLiteral("ClCompile a.cpp")}
            << lines(R"(Project xmlns="$NS"
 Filter Include="top"
 ItemGroup Include="top"
 PropertyGroup
  Filter Include="prop"
 ItemGroup
  Filter Include="a.cpp"
   UniqueIdentifier = {guid}
  Filter Include="源文件"
   UniqueIdentifier = {guid}
 ItemGroup
  ClCompile Include="main.cpp"
   Filter = 源文件
  ItemGroup Include="x"
  Filter Include="x"
  ItemGroup Include="a.cpp"
  Filter Include="top"
  ItemGroup Include="top"
  Filter Include="prop"
  ClCompile Include="a.cpp"
   Filter = 源文件)");
    // Filter LIB is added to the group that also holds definitions, and there serves as the
    // definition for lib, so no further lib definition with a GUID is made.
    QTest::newRow("group shared with the definitions") << fixture(R"(<Project xmlns="$NS"><ItemGroup>
<Filter Include="x"><UniqueIdentifier>{00000000-0000-4000-8000-000000000006}</UniqueIdentifier></Filter>
<ClCompile Include="lib\b.cpp"/>
</ItemGroup></Project>)")
            << QStringList{QStringLiteral("Filter LIB"), QStringLiteral("ClCompile lib\\c.cpp")}
            << lines(R"(Project xmlns="$NS"
 ItemGroup
  Filter Include="x"
   UniqueIdentifier = {guid}
  ClCompile Include="lib\b.cpp"
   Filter = lib
  Filter Include="LIB"
  ClCompile Include="lib\c.cpp"
   Filter = lib)");
}

void tst_FiltersDocument::groupAndFilterKinds()
{
    QFETCH(QByteArray, existing);
    QFETCH(QStringList, items);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    // An empty fixture means no file at all, so the load starts from the template.
    if (!existing.isEmpty())
        QVERIFY(writeFile(path, existing));
    CfgSort::instance()->BackupFile = false;

    FiltersDocument doc;
    QCOMPARE(::organize(doc, path, projectItems(items)), 0);
    const QByteArray written = contentOf(path);
    QCOMPARE(dump(written), expected);

    // Nothing is there to add the next time: the file stays as it is, byte for byte.
    FiltersDocument again;
    // Running again must find every entry present, so the file's bytes stay the same.
    QCOMPARE(::organize(again, path, projectItems(items)), 0);
    QCOMPARE(contentOf(path), written);
}

// What a name from the settings makes of the saved file: every name XML can carry is written
// so that it reads back as it was; one that XML cannot carry leaves the file as it was.
void tst_FiltersDocument::unusualNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cdata"); // the item's Filter text was a CDATA section
    QTest::addColumn<bool>("writable");

    // A name holding "]]>" cannot go into a CDATA section as it stands, yet must still read back
    // as written.
    QTest::newRow("]]> into a CDATA section") << QStringLiteral("a]]>b") << true << true;
    QTest::newRow("]]> into text") << QStringLiteral("a]]>b") << false << true;
    QTest::newRow("markup characters") << QStringLiteral("<a & \"b\" 'c'>") << false << true;
    QTest::newRow("tab, line feed, carriage return") << QStringLiteral("a\tb\nc\rd") << true << true;
    QTest::newRow("beyond the BMP") << QStringLiteral("源\U0001F600") << false << true;
    // XML 1.0 has no way to carry these characters or unpaired surrogates, so the save must fail
    // rather than write a file no parser would read.
    QTest::newRow("U+0001") << QStringLiteral("a\u0001") << false << false;
    QTest::newRow("U+001F in a CDATA section") << QStringLiteral("a\u001F") << true << false;
    QTest::newRow("U+FFFE") << QStringLiteral("a\uFFFE") << false << false;
    QTest::newRow("U+FFFF") << QStringLiteral("a\uFFFF") << false << false;
    QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD800) << false << false;
    QTest::newRow("lone low surrogate") << QChar(0xDC00) + QStringLiteral("a") << false << false;
}

void tst_FiltersDocument::unusualNames()
{
    QFETCH(QString, name);
    QFETCH(bool, cdata);
    QFETCH(bool, writable);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    const QByteArray existing = fixture(cdata
            ? "<Project xmlns=\"$NS\"><ItemGroup><None Include=\"notes.txt\"><Filter><![CDATA[old]]></Filter></None></ItemGroup></Project>"
            : "<Project xmlns=\"$NS\"><ItemGroup><None Include=\"notes.txt\"><Filter>old</Filter></None></ItemGroup></Project>");
    QVERIFY(writeFile(path, existing));
    CfgSort *cfg = CfgSort::instance();
    cfg->BackupFile = false;
    // Cleared so that only the txt row applies: notes.txt has no folder, so it takes this row's
    // name.
    cfg->FileTypePair.clear();
    cfg->addFileTypePair(QStringLiteral("txt"), name);

    FiltersDocument doc;
    // No project items: only the existing None item is named.
    const int result = ::organize(doc, path, ProjectItemList());
    // An unwritable name gives -1 and the write-failure message, and leaves the file's bytes and
    // the directory as they were, with no temporary file behind.
    if (!writable) {
        QCOMPARE(result, -1);
        QCOMPARE(doc.message(), QStringLiteral("目标文件写入数据失败。"));
        QCOMPARE(logMessages(), infoLines({QStringLiteral("无法写入目标文件数据。文件= \"%1\" ")}, path));
        QCOMPARE(contentOf(path), existing);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("app.vcxproj.filters")});
        return;
    }
    QCOMPARE(result, 0);
    const QByteArray written = contentOf(path);
    QDomDocument doc2;
    QVERIFY2(doc2.setContent(written, false), written.constData());
    const QDomElement item = descendantElements(doc2.documentElement(), QStringLiteral("None")).value(0);
    // text() joins all text and CDATA, so this compares the name as a reader sees it, whatever
    // node form it was written in.
    QCOMPARE(item.firstChildElement(QStringLiteral("Filter")).text(), name);
    const QList<QDomElement> definitions = descendantElements(doc2.documentElement(), QStringLiteral("Filter"));
    // descendantElements finds Filter elements at any depth: the item's Filter child first, then
    // the new definition in the definitions group appended after the items.
    QCOMPARE(definitions.size(), 2); // the item's and the new definition
    QCOMPARE(definitions.at(1).attribute(QStringLiteral("Include")), name);

    // The next run reads the same name back: nothing to change.
    FiltersDocument again;
    QCOMPARE(::organize(again, path, ProjectItemList()), 0);
    QCOMPARE(contentOf(path), written);
}

// A Filter's text is all its text and CDATA children joined, as every reader takes it: that
// joined text becomes the name, in the first of them, and the others go; a joined text that
// reads as the name already stays as it is. Comments, processing instructions and elements stay.
void tst_FiltersDocument::filterText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // of the item's Filter child
    QTest::addColumn<QStringList>("expected"); // the Filter's child nodes afterwards

    const QString src = QStringLiteral("src");
    // The sole text child is replaced by the name.
    QTest::newRow("a single text") << src << QByteArray("old") << QStringList{QStringLiteral("text src")};
    // The texts "gen\w" and "in32" join to "gen\win32", which is not the name: the first text
    // becomes src and the second goes, while the comment stays.
    QTest::newRow("text split by a comment") << src << QByteArray("gen\\w<!-- moved -->in32")
            << QStringList{QStringLiteral("text src"), QStringLiteral("comment  moved ")};
    // "Sr" and "c\Gen" join to "Src\Gen"; the first text takes the name and the CDATA section
    // goes.
    QTest::newRow("text continued by a CDATA section") << src << QByteArray("Sr<![CDATA[c\\Gen]]>")
            << QStringList{QStringLiteral("text src")};
    // The first of the pieces is a CDATA section, so the name goes into it and it stays a CDATA
    // section.
    QTest::newRow("CDATA section first, text after it") << src << QByteArray("<![CDATA[gen]]>\\w<!-- c -->in32")
            << QStringList{QStringLiteral("cdata src"), QStringLiteral("comment  c ")};
    // The name holds "]]>", which a CDATA section cannot carry, so the first piece is written as
    // plain text instead; the later CDATA goes.
    QTest::newRow("first CDATA section cannot hold the name") << QStringLiteral("a]]>b")
            << QByteArray("<![CDATA[old]]><!-- c --><![CDATA[er]]>")
            << QStringList{QStringLiteral("text a]]>b"), QStringLiteral("comment  c ")};
    // Joined, "srcold" is not the name, so the trailing text goes even though the first piece
    // already reads src.
    QTest::newRow("first text already the name, more after it") << src << QByteArray("src<!-- c -->old")
            << QStringList{QStringLiteral("text src"), QStringLiteral("comment  c ")};
    // "S" and "RC" join to "SRC", which differs from src only in case; that still counts as a
    // change, so the text is rewritten to src.
    QTest::newRow("joined text the name in another case") << src << QByteArray("S<!-- c -->RC")
            << QStringList{QStringLiteral("text src"), QStringLiteral("comment  c ")};
    // The entity decodes, so "R" and "&D" join to exactly the name R&D: nothing is touched and the
    // split text stays split.
    QTest::newRow("joined across a comment, already the name") << QStringLiteral("R&D")
            << QByteArray("R<!-- c -->&amp;D")
            << QStringList{QStringLiteral("text R"), QStringLiteral("comment  c "), QStringLiteral("text &D")};
    QTest::newRow("joined across a CDATA section, already the name") << QStringLiteral("R&D")
            << QByteArray("R<![CDATA[&D]]>") << QStringList{QStringLiteral("text R"), QStringLiteral("cdata &D")};
    // The texts "old", "more" and "tail" join to a different value: the first text takes src, the
    // CDATA section and the later text go, and the element and processing instruction stay in
    // place.
    QTest::newRow("elements and processing instructions stay") << src
            << QByteArray("<Note>x</Note>old<?pi data?><![CDATA[more]]>tail")
            << QStringList{QStringLiteral("element Note"), QStringLiteral("text src"), QStringLiteral("pi pi data")};
    // With no text or CDATA child of its own, the name is appended as a new text node after the
    // existing children; the Note element's own text does not count.
    QTest::newRow("no text of its own") << src << QByteArray("<!-- none --><Note>old</Note>")
            << QStringList{QStringLiteral("comment  none "), QStringLiteral("element Note"), QStringLiteral("text src")};
}

void tst_FiltersDocument::filterText()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    QVERIFY(writeFile(path, fixture("<Project xmlns=\"$NS\"><ItemGroup><None Include=\"notes.txt\"><Filter>")
                                + content + "</Filter></None></ItemGroup></Project>"));
    CfgSort *cfg = CfgSort::instance();
    cfg->BackupFile = false;
    cfg->FileTypePair.clear();
    cfg->addFileTypePair(QStringLiteral("txt"), name);

    FiltersDocument doc;
    QCOMPARE(::organize(doc, path, ProjectItemList()), 0);
    const QByteArray written = contentOf(path);
    QDomDocument saved;
    QVERIFY2(saved.setContent(written, false), written.constData());
    const QList<QDomElement> items = descendantElements(saved.documentElement(), QStringLiteral("None"));
    // Exactly one None item must remain, with exactly one Filter child: the run must neither add a
    // copy of the item nor a second Filter.
    QCOMPARE(items.size(), 1);
    const QDomElement filter = items.at(0).firstChildElement(QStringLiteral("Filter"));
    QVERIFY(filter.nextSiblingElement(QStringLiteral("Filter")).isNull());
    QCOMPARE(childNodesOf(filter), expected);

    FiltersDocument again;
    QCOMPARE(::organize(again, path, ProjectItemList()), 0);
    QCOMPARE(contentOf(path), written);
}

void tst_FiltersDocument::backupNames_data()
{
    QTest::addColumn<QString>("suffix");
    // A name ending in '/' is made as a directory and one ending in '@' as a dangling link; others
    // are files holding their own name as content.
    QTest::addColumn<QStringList>("taken"); // endings of names already there; a trailing / makes a directory
    QTest::addColumn<QString>("expected");

    const QString bak = QStringLiteral("bak");
    // Numbers go up from 1 and are appended straight after the suffix; only a free .bak is taken
    // first, so a lone .bak1 does not push the copy past .bak.
    QTest::newRow("first") << bak << QStringList() << QStringLiteral(".bak");
    QTest::newRow(".bak taken") << bak << QStringList{QStringLiteral(".bak")} << QStringLiteral(".bak1");
    QTest::newRow(".bak and .bak1 taken") << bak << QStringList{QStringLiteral(".bak"), QStringLiteral(".bak1")}
            << QStringLiteral(".bak2");
    QTest::newRow("only .bak1 taken") << bak << QStringList{QStringLiteral(".bak1")} << QStringLiteral(".bak");
    QTest::newRow("directory named .bak") << bak << QStringList{QStringLiteral(".bak/")} << QStringLiteral(".bak1");
    QTest::newRow("001") << QStringLiteral("001") << QStringList() << QStringLiteral(".001");
    // The number is appended with no separator, so the suffix 001 with .001 taken gives .0011
    // rather than .002.
    QTest::newRow("001, .001 taken") << QStringLiteral("001") << QStringList{QStringLiteral(".001")}
            << QStringLiteral(".0011");
    QTest::newRow("001, .001 and .0011 taken") << QStringLiteral("001")
            << QStringList{QStringLiteral(".001"), QStringLiteral(".0011")} << QStringLiteral(".0012");
    // An empty suffix falls back to bak.
    QTest::newRow("empty suffix") << QString() << QStringList() << QStringLiteral(".bak");
    QTest::newRow("empty suffix, .bak taken") << QString() << QStringList{QStringLiteral(".bak")}
            << QStringLiteral(".bak1");
    // The suffix is used with its spaces as given.
    QTest::newRow("suffix not trimmed") << QStringLiteral(" old ") << QStringList() << QStringLiteral(". old ");
#ifdef Q_OS_UNIX
    // A dangling link counts as taken, even though no file stands behind it.
    QTest::newRow("dangling link named .bak") << bak << QStringList{QStringLiteral(".bak@")} << QStringLiteral(".bak1");
#endif
}

void tst_FiltersDocument::backupNames()
{
    QFETCH(QString, suffix);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    const QByteArray original = fixture("<Project xmlns=\"$NS\"><ItemGroup><ClCompile Include=\"a.cpp\" /></ItemGroup></Project>");
    QVERIFY(writeFile(path, original));
    QHash<QString, QByteArray> before;
    for (QString name : taken) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkdir(path + name.chopped(1)));
        } else if (name.endsWith(QLatin1Char('@'))) {
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), path + name.chopped(1)));
        } else {
            // Recorded so that every file already there can be shown untouched after the copy.
            before.insert(path + name, name.toUtf8());
            QVERIFY(writeFile(path + name, name.toUtf8()));
        }
    }
    const QStringList entriesBefore = entriesOf(dir.path());
    CfgSort::instance()->BakSuffix = suffix;

    FiltersDocument doc;
    // backupFile returns 0 when it made a copy; the copy must hold the original bytes and leave
    // the original and the taken names unchanged.
    QCOMPARE(doc.backupFile(path), 0);
    QCOMPARE(doc.code, 0);
    QCOMPARE(contentOf(path + expected), original);
    QCOMPARE(contentOf(path), original);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(contentOf(it.key()), it.value());
    // The directory must gain exactly the one new name.
    QStringList entriesAfter = entriesBefore;
    entriesAfter << QFileInfo(path + expected).fileName();
    entriesAfter.sort();
    QCOMPARE(entriesOf(dir.path()), entriesAfter);

    // load makes the next copy.
    QCOMPARE(doc.load(path), 0);
    QCOMPARE(entriesOf(dir.path()).size(), entriesAfter.size() + 1);
    QCOMPARE(logMessages(), QStringList());
}

void tst_FiltersDocument::backupsOffMakeNoCopy()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    QVERIFY(writeFile(path, fixture("<Project xmlns=\"$NS\" />")));
    CfgSort::instance()->BackupFile = false;

    FiltersDocument doc;
    // With backups off, backupFile returns 1 and makes no copy; load still succeeds, and the
    // directory holds only the file.
    QCOMPARE(doc.backupFile(path), 1);
    QCOMPARE(doc.load(path), 0);
    QCOMPARE(doc.code, 0);
    QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("app.vcxproj.filters")});
}

void tst_FiltersDocument::loadFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("log"); // %1 is the filters file's path

    const QString backupFailed = QStringLiteral("文件备份失败。");
    const QStringList backupLog{QStringLiteral("备份文件失败。备份文件= \"%1.bak\" , 原文件= \"%1\" ")};
    const QString openFailed = QStringLiteral("无法打开文件。");
    const QStringList openLog{QStringLiteral("无法打开文件。文件= \"%1\" ")};
    // Checked before any copy is made: a read-only file would get a new backup on every run.
    const QString readOnly = QStringLiteral("打开目标文件失败。");
    const QStringList readOnlyLog{QStringLiteral("无法创建目标文件。文件= \"%1\" ")};
    // Write access is checked before any copy is made, so a read-only file fails the same way
    // whether backups are on or off, and no .bak appears.
    QTest::newRow("read-only file, backups on") << QStringLiteral("read-only") << true << readOnly << readOnlyLog;
    QTest::newRow("read-only file, backups off") << QStringLiteral("read-only") << false << readOnly << readOnlyLog;
#ifdef Q_OS_UNIX
    // With backups on, the copy is the first thing that needs to read the file, so the backup
    // failure is reported; with backups off, opening it fails instead.
    QTest::newRow("unreadable file, backups on") << QStringLiteral("unreadable") << true << backupFailed << backupLog;
    QTest::newRow("unreadable file, backups off") << QStringLiteral("unreadable") << false << openFailed << openLog;
#endif
#ifdef Q_OS_WIN
    // Windows cannot take read access away, but another program holding the file open can.
    QTest::newRow("file held open, backups on") << QStringLiteral("held open") << true << backupFailed << backupLog;
    QTest::newRow("file held open, backups off") << QStringLiteral("held open") << false << openFailed << openLog;
#endif
    // A directory at the file's path fails at the copy or, without backups, at the open; the
    // directory must stay empty.
    QTest::newRow("a directory, backups on") << QStringLiteral("directory") << true << backupFailed << backupLog;
    QTest::newRow("a directory, backups off") << QStringLiteral("directory") << false << openFailed << openLog;
#ifdef Q_OS_UNIX
    // A read-only directory on Windows still takes new files.
    QTest::newRow("directory refuses the backup") << QStringLiteral("read-only directory") << true << backupFailed
            << backupLog;
#endif
}

void tst_FiltersDocument::loadFailures()
{
    KESTRUM_RUN_UNPRIVILEGED();
    QFETCH(QString, setup);
    QFETCH(bool, backup);
    QFETCH(QString, message);
    QFETCH(QStringList, log);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    const QByteArray original = fixture("<Project xmlns=\"$NS\"><ItemGroup><ClCompile Include=\"a.cpp\" /></ItemGroup></Project>");
    // Owner read, write and execute: restored on the directory so the temporary directory can be
    // cleaned up and listed.
    const auto readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (setup == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QVERIFY(writeFile(path, original));
        if (setup == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        else if (setup == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        else if (setup == QLatin1String("read-only directory"))
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // Used only on Windows, where another process holding the file open without sharing is what
    // stops reading it.
    std::optional<HeldOpen> held;
    if (setup == QLatin1String("held open")) {
        held.emplace(path, HeldOpen::ShareNothing);
        QVERIFY(held->isOpen());
    }
    // The temporary directory can only be removed once it is writable again.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(dir.path(), readWrite); });
    CfgSort::instance()->BackupFile = backup;

    FiltersDocument doc;
    QCOMPARE(doc.load(path), -1);
    QCOMPARE(doc.code, -1);
    QCOMPARE(doc.message(), message);
    QCOMPARE(logMessages(), infoLines(log, path));

    // The handle is released and the directory made writable again before it is inspected.
    held.reset();
    QVERIFY(QFile::setPermissions(dir.path(), readWrite));
    // No backup or temporary file may remain after a failed load.
    QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("app.vcxproj.filters")});
    if (setup == QLatin1String("directory")) {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(entriesOf(path), QStringList());
    } else {
        if (setup == QLatin1String("unreadable"))
            QCOMPARE(QFileInfo(path).permissions() & readWrite, QFileDevice::WriteOwner);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(contentOf(path), original);
    }
}

void tst_FiltersDocument::sizeDiffersFromContent()
{
#ifdef Q_OS_LINUX
    // Files under /proc report a size of 0 and yet read as text: a file that changed size
    // while it was read looks the same.
    const QString path = QStringLiteral("/proc/self/stat");
    QCOMPARE(QFileInfo(path).size(), 0);
    CfgSort::instance()->BackupFile = false;
    FiltersDocument doc;
    // A file whose reported size differs from the bytes read is refused with the read-failure
    // message rather than parsed.
    QCOMPARE(doc.load(path), -1);
    QCOMPARE(doc.code, -1);
    QCOMPARE(doc.message(), QStringLiteral("无法读取文件数据。"));
    QCOMPARE(logMessages(), infoLines({QStringLiteral("无法读取文件数据。文件= \"%1\" ")}, path));
#else
    QSKIP("needs a file whose reported size differs from what it reads (Linux /proc)");
#endif
}

void tst_FiltersDocument::saveFailures_data()
{
    QTest::addColumn<QString>("target"); // what stands where the file is written
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("log"); // %1 is the path written to

    const QString openFailed = QStringLiteral("打开目标文件失败。");
    const QStringList openLog{QStringLiteral("无法创建目标文件。文件= \"%1\" ")};
    const QString writeFailed = QStringLiteral("目标文件写入数据失败。");
    const QStringList writeLog{QStringLiteral("无法写入目标文件数据。文件= \"%1\" ")};
    // A directory at the target makes the open fail; a path under a regular file cannot be created
    // at all.
    QTest::newRow("a directory") << QStringLiteral("directory") << false << openFailed << openLog;
    QTest::newRow("parent is a file") << QStringLiteral("parent is a file") << false << openFailed << openLog;
#ifdef Q_OS_UNIX
    // The log names the system's reason for the failed write.
    const QStringList cutShortLog{QStringLiteral("无法写入目标文件数据。文件= \"%1\" , 原因= \"") + qt_error_string(EFBIG)
                                  + QStringLiteral("\" ")};
    QTest::newRow("write cut short") << QStringLiteral("file size limit") << false << writeFailed << cutShortLog;
    QTest::newRow("write cut short, backups on") << QStringLiteral("file size limit") << true << writeFailed
            << cutShortLog;
#endif
    // A document whose load failed must not be saved: the save fails with the write-failure
    // message and no reason appended.
    QTest::newRow("after a failed load") << QStringLiteral("unparsable") << false << writeFailed << writeLog;
}

void tst_FiltersDocument::saveFailures()
{
    KESTRUM_RUN_UNPRIVILEGED();
    QFETCH(QString, target);
    QFETCH(bool, backup);
    QFETCH(QString, message);
    QFETCH(QStringList, log);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("app.vcxproj.filters"));
    // The unparsable fixture has no closing tags, so load returns -1 and, with backups off, keeps
    // the file.
    const QByteArray original = target == QLatin1String("unparsable")
            ? QByteArray("<Project><ItemGroup>")
            : fixture("<Project xmlns=\"$NS\"><ItemGroup><ClCompile Include=\"src\\a.cpp\" /></ItemGroup></Project>");
    QVERIFY(writeFile(path, original));
    QString writeTo = path;
    if (target == QLatin1String("directory")) {
        writeTo = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkdir(writeTo));
    } else if (target == QLatin1String("parent is a file")) {
        writeTo = path + QStringLiteral("/app.vcxproj.filters");
    }
    // Recorded so the save can be shown to leave the file's modes as they were.
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    CfgSort::instance()->BackupFile = backup;

    FiltersDocument doc;
    QCOMPARE(doc.load(path), target == QLatin1String("unparsable") ? -1 : 0);
    doc.addMissingItems(projectItems({QStringLiteral("ClCompile src\\b.cpp")}));
    doc.assignFilters();
    const QStringList entries = entriesOf(dir.path());
    // A fresh logger instance, so the log compared below holds only what the save produces.
    XLogger::createInstance(1);

    int result = 0;
    if (target == QLatin1String("file size limit")) {
#ifdef Q_OS_UNIX
        // The kernel cuts every write off at 64 bytes: a disk that fills up mid-write.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit old;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit limited = old;
        // Only the soft limit is lowered, so it can be put back with the saved values.
        limited.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        result = doc.save(writeTo);
        // The limit is restored before any check that could fail and return early.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
#endif
    } else {
        result = doc.save(writeTo);
    }
    QCOMPARE(result, -1);
    QCOMPARE(doc.code, -1);
    QCOMPARE(doc.message(), message);
    QCOMPARE(logMessages(), infoLines(log, writeTo));

    // Nothing is left behind, and the file is as it was, modes included.
    QCOMPARE(entriesOf(dir.path()), entries);
    QCOMPARE(contentOf(path), original);
    QCOMPARE(QFileInfo(path).permissions(), permissions);
    if (backup)
        QCOMPARE(contentOf(path + QStringLiteral(".bak")), original);
    if (target == QLatin1String("directory"))
        QCOMPARE(entriesOf(writeTo), QStringList());
}

// Another program (Visual Studio, an editor, a checkout) writes the filters file while a run
// works on it: what it wrote is never overwritten, whether it wrote the file in place, put
// another one or a link in its place, removed it, or made one where none was.
void tst_FiltersDocument::changedDuringRun_data()
{
    QTest::addColumn<bool>("existed");
    QTest::addColumn<bool>("secondLink"); // a file with a second hard link is written in place
    QTest::addColumn<QString>("change");

    // On Unix every change is tried with and without a second hard link; elsewhere only the first
    // pass runs, since links are not made there.
    for (const bool secondLink : {false, true}) {
#ifndef Q_OS_UNIX
        if (secondLink)
            break;
#endif
        const char *how = secondLink ? ", a second hard link" : "";
        // addRow appends ", a second hard link" to the row name through %s on the second pass.
        QTest::addRow("rewritten in place%s", how) << true << secondLink << QStringLiteral("rewritten");
        // Within a time stamp's granularity (a second on small ext4 inodes, two on FAT), or with
        // its time put back (touch -r): only the content tells.
        QTest::addRow("rewritten keeping its size and time%s", how) << true << secondLink << QStringLiteral("same size and time");
        QTest::addRow("only its time changed%s", how) << true << secondLink << QStringLiteral("touched");
        QTest::addRow("another file put in its place%s", how) << true << secondLink << QStringLiteral("replaced");
        QTest::addRow("removed%s", how) << true << secondLink << QStringLiteral("removed");
#ifdef Q_OS_UNIX
        QTest::addRow("a link to an unrelated file put in its place%s", how) << true << secondLink << QStringLiteral("link");
        QTest::addRow("a FIFO put in its place%s", how) << true << secondLink << QStringLiteral("FIFO");
#endif
    }
    QTest::newRow("created where there was none") << false << false << QStringLiteral("created");
#ifdef Q_OS_UNIX
    // The link exists before the load and points at a file that does not exist yet; the other
    // program then creates that file through it.
    QTest::newRow("created through a link to nothing") << false << false << QStringLiteral("created behind link");
    // A link made where no file was must not lead the save out of the project.
    QTest::newRow("a link to nothing made where there was none") << false << false << QStringLiteral("link appeared");
    // The dangling link seen at load is replaced by one pointing outside the project.
    QTest::newRow("the link to nothing it went through now points elsewhere") << false << false << QStringLiteral("link retargeted");
    QTest::newRow("another user's link planted in a shared folder") << false << false << QStringLiteral("link planted");
#endif
}

void tst_FiltersDocument::changedDuringRun()
{
    QFETCH(bool, existed);
    QFETCH(bool, secondLink);
    QFETCH(QString, change);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // A shared folder (as /tmp is) holds the file where another user plants a link in it.
    const bool planted = change == QLatin1String("link planted");
    const QString path = dir.filePath(planted ? QStringLiteral("shared/app.vcxproj.filters") : QStringLiteral("app.vcxproj.filters"));
    // A file outside the filters file that a redirected save could overwrite; it must keep its
    // content.
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    // A staging name, so a replacement file or link can be renamed over the path in one step.
    const QString spare = dir.filePath(QStringLiteral("spare"));
    // Outside the project: a folder only its owner may enter, where no file must appear.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("outside")));
    // Owner-only, so the folder can be shown to receive no file.
    QVERIFY(QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray original = fixture("<Project xmlns=\"$NS\"><ItemGroup><ClCompile Include=\"src\\a.cpp\" /></ItemGroup></Project>");
    const QByteArray theirs = fixture("<Project xmlns=\"$NS\"><ItemGroup><None Include=\"theirs.txt\" /></ItemGroup></Project>\n");
    QVERIFY(writeFile(victim, "not a filters file\n"));
    if (existed)
        QVERIFY(writeFile(path, original));
#ifdef Q_OS_UNIX
    const QString other = dir.filePath(QStringLiteral("other.vcxproj.filters"));
    // The second name shares the file's data, so the save must write in place and must not break
    // the link.
    if (secondLink)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    if (change == QLatin1String("created behind link") || change == QLatin1String("link retargeted"))
        QVERIFY(QFile::link(QStringLiteral("store.filters"), path));
    std::optional<ProtectedLinks> protection;
    if (planted) {
        // Giving a link to another uid needs lchown by root, so the row is skipped for other
        // users.
        if (::geteuid() != 0)
            QSKIP("only root can make another user's link");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        // World-writable with the sticky bit, as a shared temporary folder is.
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("shared"))).constData(), 01777), 0);
        // As the system has it by default: the read would refuse such a link too.
        protection.emplace();
        QVERIFY(protection->on());
    }
#endif
    CfgSort::instance()->BackupFile = false;

    FiltersDocument doc;
    // Load succeeds in every row, including a missing file or a dangling link, which give the
    // template.
    QCOMPARE(doc.load(path), 0);
    doc.addMissingItems(projectItems({QStringLiteral("ClCompile src\\b.cpp")}));
    doc.assignFilters();

    if (change == QLatin1String("rewritten")) {
        QVERIFY(writeFile(path, theirs));
    } else if (change == QLatin1String("same size and time")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
#ifdef Q_OS_UNIX
        // To the nanosecond, as touch -r puts it back.
        struct stat before;
        // The exact access and modification times are taken from the open handle before writing.
        QCOMPARE(::fstat(file.handle(), &before), 0);
#else
        const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
#endif
        // "a.cpp" and "z.cpp" have the same length, so the file keeps its size while its content
        // changes.
        QCOMPARE(file.write(QByteArray(original).replace("a.cpp", "z.cpp")), original.size());
        QVERIFY(file.flush());
#ifdef Q_OS_UNIX
        // Both times are put back, so neither size nor time shows the change and only the content
        // can.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::futimens(file.handle(), times), 0);
#else
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
#endif
    } else if (change == QLatin1String("touched")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only the modification time moves, ten seconds on; the content stays the same.
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(10), QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("replaced")) {
        QVERIFY(writeFile(spare, theirs));
        QVERIFY(QFile::remove(path));
        // A new file renamed over the path: same name, different file and content.
        QVERIFY(QFile::rename(spare, path));
    } else if (change == QLatin1String("removed")) {
        QVERIFY(QFile::remove(path));
    } else if (change == QLatin1String("created")) {
        QVERIFY(writeFile(path, theirs));
#ifdef Q_OS_UNIX
    } else if (change == QLatin1String("created behind link")) {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("store.filters")), theirs));
    } else if (change == QLatin1String("link")) {
        // ln -sf victim.txt spare && mv -T spare app.vcxproj.filters
        QVERIFY(QFile::link(QStringLiteral("victim.txt"), spare));
        // rename replaces the path with the link in one step, so no moment exists without a file
        // there.
        QCOMPARE(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(path).constData()), 0);
    } else if (change == QLatin1String("FIFO")) {
        QVERIFY(QFile::remove(path));
        // Opening a FIFO for reading waits for a writer, so the row also shows the save returns -1
        // rather than blocking.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (change == QLatin1String("link appeared")) {
        QVERIFY(QFile::link(QStringLiteral("outside/victim.filters"), path));
    } else if (change == QLatin1String("link retargeted")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(QStringLiteral("outside/victim.filters"), path));
    } else if (planted) {
        QVERIFY(QFile::link(QStringLiteral("../outside/victim.filters"), path));
        // Owned by another uid than the one running the test, inside the sticky folder.
        QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
#endif
    }
    // Taken after the change, so the check below shows the failed save adds, renames or removes
    // nothing.
    const QStringList entries = entriesOf(dir.path());
    // Empty unless a regular file now stands at the path; then its content must survive the save.
    const QByteArray left = QFileInfo(path).isFile() ? contentOf(path) : QByteArray();
#ifdef Q_OS_UNIX
    // The other name of the file read: what the other program left through it, unless it
    // wrote the file in place, still the original.
    const QByteArray otherLeft = secondLink ? contentOf(other) : QByteArray();
    // Unless the change wrote the shared data in place, the second name must still hold the
    // original bytes before the save.
    if (secondLink && !change.startsWith(QLatin1String("rewritten")) && change != QLatin1String("same size and time"))
        QCOMPARE(otherLeft, original);
#endif

    // Every change must be detected: -1 with the changed-during-run message and its log line.
    QCOMPARE(doc.save(path), -1);
    QCOMPARE(doc.code, -1);
    QCOMPARE(doc.message(), QStringLiteral("文件在整理期间被其他程序修改。"));
    QCOMPARE(logMessages(), infoLines({QStringLiteral("文件在整理期间被其他程序修改。文件= \"%1\" ")}, path));
    // Nothing written, renamed or left behind: what the other program made stands.
    QCOMPARE(entriesOf(dir.path()), entries);
    if (!left.isEmpty())
        QCOMPARE(contentOf(path), left);
    QCOMPARE(contentOf(victim), QByteArray("not a filters file\n"));
#ifdef Q_OS_UNIX
    if (secondLink)
        QCOMPARE(contentOf(other), otherLeft);
    if (change == QLatin1String("created behind link"))
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("store.filters"))), theirs);
    // store.filters may exist only where the other program created it; a save through the
    // retargeted or dangling link must not create it.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("store.filters"))) || change == QLatin1String("created behind link"));
#endif
    // No file may appear in the owner-only folder outside the project.
    QCOMPARE(entriesOf(outside), QStringList());
}

// A filters file whose name is as long as the system allows: every name made beside it for a
// save (its new content, the copy of its old content, a backup's temporary file) fits too.
void tst_FiltersDocument::longNames_data()
{
    QTest::addColumn<int>("length"); // bytes of the filters file's name
    QTest::addColumn<bool>("secondLink");
    QTest::addColumn<bool>("backups");
    QTest::addColumn<QString>("message");
    // Each name below is measured in bytes, against the usual limit of 255 bytes for one name.
    QTest::newRow("249 bytes") << 249 << false << false << QString();
    QTest::newRow("255 bytes") << 255 << false << false << QString();
#ifdef Q_OS_UNIX
    QTest::newRow("255 bytes, a second hard link: written in place") << 255 << true << false << QString();
#endif
    // 251 bytes plus ".bak" is 255, which fits; 252 plus ".bak" is 256, so the backup cannot be
    // made and load fails with the backup-failure message.
    QTest::newRow("251 bytes, backups on: the backup's name just fits") << 251 << false << true << QString();
    QTest::newRow("252 bytes, backups on: the backup's name does not") << 252 << false << true
                                                                     << QStringLiteral("文件备份失败。");
}

void tst_FiltersDocument::longNames()
{
    QFETCH(int, length);
    QFETCH(bool, secondLink);
    QFETCH(bool, backups);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // Names of three-byte characters, so that a name cut short must be cut between them.
    const QString suffix = QStringLiteral(".vcxproj.filters");
    // Example: for 249 bytes, 249 minus the 16-character suffix is 233, giving 77 three-byte
    // characters (231 bytes), 2 'p's and the suffix.
    const QString name = QString((length - suffix.size()) / 3, QChar(0x9879)) + QString((length - suffix.size()) % 3, QLatin1Char('p')) + suffix;
    // Confirms the name's length in bytes as the file system will see it.
    QCOMPARE(QFile::encodeName(name).size(), length);
    const QString path = dir.filePath(name);
    const QByteArray original = fixture("<Project xmlns=\"$NS\"><ItemGroup><ClCompile Include=\"a.cpp\" /></ItemGroup></Project>");
    QVERIFY(writeFile(path, original));
    QStringList entries{name};
#ifdef Q_OS_UNIX
    if (secondLink) {
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(QStringLiteral("other"))).constData()), 0);
        entries << QStringLiteral("other");
    }
#endif
    CfgSort::instance()->BackupFile = backups;

    FiltersDocument doc;
    const int loaded = doc.load(path);
    // Add, name and save only after a successful load, so a refused load leaves the document's
    // message and code as load set them.
    if (loaded == 0) {
        doc.addMissingItems(projectItems({QStringLiteral("ClCompile src\\b.cpp")}));
        doc.assignFilters();
        doc.save(path);
    }
    QCOMPARE(doc.message(), message);
    QCOMPARE(doc.code, message.isEmpty() ? 0 : -1);
    if (message.isEmpty()) {
        // The save went through, and only the file, its second link and, with backups on, its .bak
        // remain: the temporary names beside it must fit and be gone.
        QVERIFY(contentOf(path).contains("src\\b.cpp"));
        if (backups) {
            QCOMPARE(contentOf(path + QStringLiteral(".bak")), original);
            entries << name + QStringLiteral(".bak");
        }
    } else {
        // A refused load leaves the file with its original bytes.
        QCOMPARE(contentOf(path), original);
    }
    entries.sort();
    QCOMPARE(entriesOf(dir.path()), entries);
}

// A project reached through another user's link to its folder, kept in a shared folder (as
// /tmp is): the system follows such a link, so the save and the backup follow it too.
void tst_FiltersDocument::folderLinkInSharedFolder_data()
{
    QTest::addColumn<bool>("existed");
    QTest::newRow("a filters file there, backed up") << true;
    QTest::newRow("no filters file there yet") << false;
}

void tst_FiltersDocument::folderLinkInSharedFolder()
{
#ifndef Q_OS_LINUX
    QSKIP("the protection of links in shared folders is Linux's");
#else
    QFETCH(bool, existed);
    if (::geteuid() != 0)
        QSKIP("only root can make another user's link");
    QTemporaryDir tmp;
    QVERIFY2(tmp.isValid(), qPrintable(tmp.errorString()));
    const QDir dir(tmp.path());
    QVERIFY(dir.mkdir(QStringLiteral("real")) && dir.mkdir(QStringLiteral("shared")));
    // Sticky and world-writable, as /tmp is.
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("shared"))).constData(), 01777), 0);
    const QString link = dir.filePath(QStringLiteral("shared/plink"));
    // A relative link to the real folder, then given to another uid so the kernel's protection of
    // such links applies to it.
    QVERIFY(QFile::link(QStringLiteral("../real"), link));
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    ProtectedLinks protection;
    // Turns the protection on for the test; the save and backup must still follow this link to a
    // folder.
    QVERIFY(protection.on());

    const QString real = dir.filePath(QStringLiteral("real/app.vcxproj.filters"));
    const QByteArray original = fixture("<Project xmlns=\"$NS\"><ItemGroup><ClCompile Include=\"src\\a.cpp\" /></ItemGroup></Project>");
    QStringList entries{QStringLiteral("app.vcxproj.filters")};
    if (existed) {
        QVERIFY(writeFile(real, original));
        entries << QStringLiteral("app.vcxproj.filters.bak");
    }
    CfgSort::instance()->BackupFile = true;

    FiltersDocument doc;
    // The whole run goes through the linked folder's path, not the real one.
    QCOMPARE(::organize(doc, link + QStringLiteral("/app.vcxproj.filters"), projectItems({QStringLiteral("ClCompile src\\b.cpp")})), 0);
    QCOMPARE(doc.message(), QString());
    QCOMPARE(logMessages(), QStringList());
    QVERIFY(contentOf(real).contains("src\\b.cpp"));
    if (existed)
        QCOMPARE(contentOf(real + QStringLiteral(".bak")), original);
    // The real folder holds the saved file and, when a file existed before, its .bak, and no
    // temporary; the shared folder holds only the link.
    QCOMPARE(entriesOf(dir.filePath(QStringLiteral("real"))), entries);
    QCOMPARE(entriesOf(dir.filePath(QStringLiteral("shared"))), QStringList{QStringLiteral("plink")});
#endif
}

void tst_FiltersDocument::sdlRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString project = dir.filePath(QStringLiteral("SDL.vcxproj"));
    const QString filters = project + QStringLiteral(".filters");
    QVERIFY(QFile::copy(QFINDTESTDATA("data/SDL.vcxproj"), project));
    QVERIFY(QFile::copy(QFINDTESTDATA("data/SDL.vcxproj.filters"), filters));
    // A copied file may keep the source's read-only mode, which load refuses, so owner read and
    // write are set explicitly.
    QVERIFY(QFile::setPermissions(filters, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QByteArray original = contentOf(filters);

    ProjectItemList items;
    // Reads the project's items from the .vcxproj itself; over 500 items make sure a real project
    // was read.
    QCOMPARE(items.load(project), 0);
    QVERIFY(items.size() > 500);

    FiltersDocument doc;
    QCOMPARE(::organize(doc, filters, items), 0);
    QCOMPARE(doc.code, 0);
    QCOMPARE(doc.message(), QString());
    QCOMPARE(logMessages(), QStringList());
    QCOMPARE(contentOf(filters + QStringLiteral(".bak")), original);
    const QByteArray written = contentOf(filters);
    QCOMPARE(writtenFormFault(written), QString());
    // The saved file begins with a single-quoted UTF-8 declaration followed directly by the root
    // element.
    QVERIFY(written.startsWith("<?xml version='1.0' encoding='utf-8'?>\n<Project"));

    QDomDocument before;
    QVERIFY(before.setContent(original, false));
    QDomDocument after;
    QVERIFY(after.setContent(written, false));

    // Items by folded Include, definitions by folded name, across all groups of the result.
    QHash<QString, QList<QDomElement>> itemsAfter;
    QHash<QString, QList<QDomElement>> definitionsAfter;
    for (const QDomElement &group : descendantElements(after.documentElement(), QStringLiteral("ItemGroup"))) {
        for (QDomElement child = group.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString key = child.attribute(QStringLiteral("Include")).toCaseFolded();
            (child.tagName() == QLatin1String("Filter") ? definitionsAfter : itemsAfter)[key].append(child);
        }
    }

    // Each project item is there once, or as often as the file already held it (SDL's own
    // filters file lists a few headers twice).
    QHash<QString, int> countBefore;
    // Counts the file's own items by folded Include, so duplicates already in the file are allowed
    // to stay.
    for (const QDomElement &group : descendantElements(before.documentElement(), QStringLiteral("ItemGroup"))) {
        for (QDomElement child = group.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() != QLatin1String("Filter"))
                ++countBefore[child.attribute(QStringLiteral("Include")).toCaseFolded()];
        }
    }
    for (const ProjectItem &item : items) {
        const QString key = item.include().toCaseFolded();
        // Each project item must appear once, or as many times as the original file held it, never
        // more.
        QVERIFY2(itemsAfter.value(key).size() == qMax(1, countBefore.value(key)), qPrintable(item.include()));
    }
    for (auto it = itemsAfter.cbegin(); it != itemsAfter.cend(); ++it) {
        for (const QDomElement &item : it.value()) {
            const QString include = item.attribute(QStringLiteral("Include"));
            // Items for which no rule yields a name are skipped; every other item must carry
            // exactly that name and have exactly one definition under its folded name.
            const QString name = FiltersDocument::filterNameFor(include);
            if (name.isEmpty())
                continue;
            const QDomElement filter = item.firstChildElement(QStringLiteral("Filter"));
            QVERIFY2(!filter.isNull() && filter.text() == name, qPrintable(include));
            QVERIFY2(definitionsAfter.value(name.toCaseFolded()).size() == 1, qPrintable(name));
        }
    }

    // Nothing that the file held is lost: its items with their kinds, its definitions with their GUIDs.
    int originalItems = 0;
    for (const QDomElement &group : descendantElements(before.documentElement(), QStringLiteral("ItemGroup"))) {
        for (QDomElement child = group.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString include = child.attribute(QStringLiteral("Include"));
            const QString key = include.toCaseFolded();
            if (child.tagName() == QLatin1String("Filter")) {
                const QString guid = child.firstChildElement(QStringLiteral("UniqueIdentifier")).text();
                bool kept = false;
                // A definition counts as kept when one with the same folded name still carries the
                // same GUID.
                for (const QDomElement &definition : definitionsAfter.value(key))
                    kept = kept || definition.firstChildElement(QStringLiteral("UniqueIdentifier")).text() == guid;
                QVERIFY2(kept, qPrintable(include));
            } else {
                ++originalItems;
                bool kept = false;
                for (const QDomElement &item : itemsAfter.value(key))
                    kept = kept || (item.tagName() == child.tagName() && item.attribute(QStringLiteral("Include")) == include);
                QVERIFY2(kept, qPrintable(include));
            }
        }
    }
    QVERIFY(originalItems > 500);

    // A second run changes nothing, byte for byte.
    CfgSort::instance()->BackupFile = false;
    FiltersDocument again;
    QCOMPARE(::organize(again, filters, items), 0);
    QCOMPARE(contentOf(filters), written);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(tst_FiltersDocument)
#include "tst_filtersdocument.moc"
