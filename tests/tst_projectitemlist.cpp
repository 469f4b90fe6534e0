/*
 * Tests how ProjectItemList and ProjectItem turn an MSBuild-style XML project into an ordered list
 * of tag and Include pairs. Each load case writes its XML to a temporary .vcxproj, loads it and
 * compares the describe() strings with the expected rows. Items come only from ItemGroup elements
 * that have no attributes and are not the document element, visited in document order. Load
 * appends to whatever the list already holds, and on failure returns -1 and leaves the list as it
 * was. ProjectItem::read and ProjectItemList::readItemGroup are also exercised directly on
 * QDomDocument nodes.
 */
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "heldopen.h"
#include "projectitem.h"
#include "projectitemlist.h"
#include "unprivileged.h"
#include "testfiles.h"

namespace {
// "tag|include" per item, which reads well in a failed comparison.
QStringList describe(const ProjectItemList &list)
{
    QStringList out;
    for (const ProjectItem &item : list)
        out.append(item.tag() + QLatin1Char('|') + item.include());
    return out;
}


// Only the first load row splices this in, showing that a default namespace on Project does not
// stop an unprefixed ItemGroup from matching.
const QByteArray msbuild = "xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"";
} // namespace

class tst_ProjectItemList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs raw file bytes with the describe() strings expected after one load into an
    // empty list.
    void load_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("items");

        // Label, Condition and even an empty Foo attribute each rule a group out, so of the four
        // groups only the bare third one yields items; the file also uses CRLF line ends.
        QTest::newRow("labelled and conditional groups passed over")
                << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Project DefaultTargets=\"Build\" " + msbuild + ">\r\n"
                              "  <ItemGroup Label=\"ProjectConfigurations\">\r\n"
                              "    <ProjectConfiguration Include=\"Debug|Win32\" />\r\n"
                              "  </ItemGroup>\r\n"
                              "  <ItemGroup Condition=\"'$(Configuration)'=='Debug'\">\r\n"
                              "    <ClCompile Include=\"debug.cpp\" />\r\n"
                              "  </ItemGroup>\r\n"
                              "  <ItemGroup>\r\n"
                              "    <ClCompile Include=\"src\\main.cpp\" />\r\n"
                              "    <ClInclude Include=\"src\\main.h\" />\r\n"
                              "  </ItemGroup>\r\n"
                              "  <ItemGroup Foo=\"\">\r\n"
                              "    <None Include=\"any attribute counts.txt\" />\r\n"
                              "  </ItemGroup>\r\n"
                              "</Project>\r\n")
                << QStringList{QStringLiteral("ClCompile|src\\main.cpp"), QStringLiteral("ClInclude|src\\main.h")};
        QTest::newRow("every group labelled")
                << QByteArray("<Project><ItemGroup Label=\"a\"><X Include=\"1\"/></ItemGroup>"
                              "<ItemGroup Condition=\"c\"><X Include=\"2\"/></ItemGroup></Project>")
                << QStringList();
        // Include attributes outside an ItemGroup are never read, even on elements that look like
        // items.
        QTest::newRow("no item group")
                << QByteArray("<Project><PropertyGroup><X Include=\"1\"/></PropertyGroup></Project>")
                << QStringList();
        // The root is skipped even when it is named ItemGroup, so this file yields nothing.
        QTest::newRow("document element is never a group")
                << QByteArray("<ItemGroup><X Include=\"1\"/></ItemGroup>")
                << QStringList();
        // The outer group yields its direct children A and C before the nested group's B. D and E
        // show that Choose/When and Target do not hide a group. F shows that a labelled group only
        // loses its own children, not an unlabelled group inside it.
        QTest::newRow("nested groups in preorder")
                << QByteArray("<Project>"
                              "<ItemGroup><A Include=\"1\"/><ItemGroup><B Include=\"2\"/></ItemGroup><C Include=\"3\"/></ItemGroup>"
                              "<Choose><When Condition=\"c\"><ItemGroup><D Include=\"4\"/></ItemGroup></When></Choose>"
                              "<Target Name=\"t\"><ItemGroup><E Include=\"5\"/></ItemGroup></Target>"
                              "<ItemGroup Label=\"l\"><ItemGroup><F Include=\"6\"/></ItemGroup></ItemGroup>"
                              "</Project>")
                << QStringList{QStringLiteral("A|1"), QStringLiteral("C|3"), QStringLiteral("B|2"),
                               QStringLiteral("D|4"), QStringLiteral("E|5"), QStringLiteral("F|6")};
        // The attribute name is compared case-sensitively. An empty Include, Update, Remove or no
        // attribute at all drops the element, leaving one item out of seven.
        QTest::newRow("Include matched exactly")
                << QByteArray("<Project><ItemGroup>"
                              "<X include=\"lower\"/><X INCLUDE=\"upper\"/><X Include=\"\"/>"
                              "<X Update=\"u\"/><X Remove=\"r\"/><X/>"
                              "<X Include=\"kept\"/>"
                              "</ItemGroup></Project>")
                << QStringList{QStringLiteral("X|kept")};
        // Values are taken untrimmed with entities resolved, so &amp; gives & and &#x41; gives A.
        // Wildcards, property references, relative paths and non-ASCII text stay literal.
        QTest::newRow("value as the parser gives it")
                << QByteArray("<Project><ItemGroup>"
                              "<None Include=\" spaced \"/><None Include=\"a&amp;b&#x41;.txt\"/>"
                              "<None Include=\"$(Dir)\\**\\*.cpp\"/><None Include=\"../up/x.c\"/>"
                              "<None Include=\"中文.cpp\"/>"
                              "</ItemGroup></Project>")
                << QStringList{QStringLiteral("None| spaced "), QStringLiteral("None|a&bA.txt"),
                               QStringLiteral("None|$(Dir)\\**\\*.cpp"), QStringLiteral("None|../up/x.c"),
                               QStringLiteral("None|中文.cpp")};
        // Matching uses the qualified name: p:ItemGroup and lowercase itemgroup are not groups,
        // and an item's tag keeps its prefix, as in p:ClCompile.
        QTest::newRow("prefixed names")
                << QByteArray("<p:Project xmlns:p=\"urn:p\">"
                              "<p:ItemGroup><p:ClCompile Include=\"not read.cpp\"/></p:ItemGroup>"
                              "<ItemGroup><p:ClCompile Include=\"read.cpp\"/></ItemGroup>"
                              "<itemgroup><ClCompile Include=\"other case.cpp\"/></itemgroup>"
                              "</p:Project>")
                << QStringList{QStringLiteral("p:ClCompile|read.cpp")};
        // Comments, text, CDATA and processing instructions are skipped. Elements nested inside an
        // item are metadata, so the inner ClCompile with an Include is not listed.
        QTest::newRow("comments and whitespace between items")
                << QByteArray("<Project><ItemGroup>\n"
                              "  <!-- <ClCompile Include=\"commented.cpp\"/> -->\n"
                              "  <ClCompile Include=\"a.cpp\"/>  text  <![CDATA[<X Include=\"c\"/>]]>\n"
                              "  <?pi Include=\"p\"?>\n"
                              "  <ClCompile Include=\"b.cpp\">\n"
                              "    <Filter>Old</Filter>\n"
                              "    <ClCompile Include=\"metadata is not an item.cpp\"/>\n"
                              "  </ClCompile>\n"
                              "</ItemGroup></Project>")
                << QStringList{QStringLiteral("ClCompile|a.cpp"), QStringLiteral("ClCompile|b.cpp")};
        // No tree is built, so no depth is too deep.
        QTest::newRow("100000 levels deep")
                << "<Project><ItemGroup><A Include=\"1\"/></ItemGroup>" + QByteArray("<L>").repeated(100000)
                           + "<ItemGroup><B Include=\"2\"/></ItemGroup>" + QByteArray("</L>").repeated(100000) + "</Project>"
                << QStringList{QStringLiteral("A|1"), QStringLiteral("B|2")};
        // Identical tag and Include pairs are neither merged nor reordered, so a.cpp appears
        // twice.
        QTest::newRow("duplicates kept")
                << QByteArray("<Project><ItemGroup><ClCompile Include=\"a.cpp\"/><ClInclude Include=\"a.h\"/></ItemGroup>"
                              "<ItemGroup><ClCompile Include=\"a.cpp\"/></ItemGroup></Project>")
                << QStringList{QStringLiteral("ClCompile|a.cpp"), QStringLiteral("ClInclude|a.h"),
                               QStringLiteral("ClCompile|a.cpp")};
    }

    // QTemporaryDir removes the file when the test ends; a return of 0 marks a successful load.
    void load()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, items);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("p.vcxproj"));
        QVERIFY(writeFile(path, xml));

        ProjectItemList list;
        QCOMPARE(list.load(path), 0);
        QCOMPARE(describe(list), items);
    }

    // A second load of the same file adds its items again after both the pre-existing item and the
    // first load's items, giving three entries.
    void loadAppends()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("p.vcxproj"));
        QVERIFY(writeFile(path, "<Project><ItemGroup><ClCompile Include=\"a.cpp\"/></ItemGroup></Project>"));

        ProjectItemList list;
        list.append(ProjectItem(QStringLiteral("None"), QStringLiteral("earlier.txt")));
        QCOMPARE(list.load(path), 0);
        QCOMPARE(list.load(path), 0);
        QCOMPARE(describe(list), (QStringList{QStringLiteral("None|earlier.txt"), QStringLiteral("ClCompile|a.cpp"),
                                              QStringLiteral("ClCompile|a.cpp")}));
    }

    // Covers parse failures and file failures; the name column is resolved inside a fresh
    // temporary directory.
    void loadFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not XML") << QStringLiteral("p.vcxproj") << QByteArray("this is not a project\n");
        QTest::newRow("empty file") << QStringLiteral("p.vcxproj") << QByteArray();
        QTest::newRow("cut short")
                << QStringLiteral("p.vcxproj") << QByteArray("<Project><ItemGroup><ClCompile Include=\"a.cpp\"/>");
        // A complete first document followed by another root element still fails the whole load.
        QTest::newRow("two roots")
                << QStringLiteral("p.vcxproj")
                << QByteArray("<Project><ItemGroup><X Include=\"a\"/></ItemGroup></Project><Project/>");
        QTest::newRow("missing file") << QStringLiteral("missing.vcxproj") << QByteArray();
        // loadFails itself creates sub, so the path names a directory rather than a file.
        QTest::newRow("a directory") << QStringLiteral("sub") << QByteArray();
        // The content is written to p.vcxproj, which then stands where a directory is needed for
        // x.vcxproj.
        QTest::newRow("parent is a file") << QStringLiteral("p.vcxproj/x.vcxproj") << QByteArray("<Project/>");
    }

    void loadFails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        // Only the missing-file and directory rows write nothing. Every other row writes its
        // content to p.vcxproj, including the row whose path treats that file as a parent.
        if (name != QLatin1String("missing.vcxproj") && name != QLatin1String("sub"))
            QVERIFY(writeFile(dir.filePath(QStringLiteral("p.vcxproj")), content));

        ProjectItemList list;
        list.append(ProjectItem(QStringLiteral("None"), QStringLiteral("earlier.txt")));
        QCOMPARE(list.load(dir.filePath(name)), -1);
        // The cut-short row has a complete item before the break, yet nothing of it is kept, so a
        // failed load adds no partial items.
        QCOMPARE(describe(list), QStringList{QStringLiteral("None|earlier.txt")});
    }

    void loadRefusedRead()
    {
        KESTRUM_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("p.vcxproj"));
        QVERIFY(writeFile(path, "<Project><ItemGroup><ClCompile Include=\"a.cpp\"/></ItemGroup></Project>"));
#ifdef Q_OS_WIN
        // Windows cannot take read access away, but another program holding the file open can.
        HeldOpen held(path, HeldOpen::ShareNothing);
        QVERIFY(held.isOpen());
#else
        // With only write permission for the owner, opening for reading is refused on Unix.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
#endif

        ProjectItemList list;
        QCOMPARE(list.load(path), -1);
        // The list started empty here, so failure must leave it empty.
        QVERIFY(list.isEmpty());
    }

    void realProject()
    {
        const QString path = QFINDTESTDATA("data/zlibvc.vcxproj");
        QVERIFY(!path.isEmpty());
        ProjectItemList list;
        // The path is made absolute before loading, whatever form QFINDTESTDATA returns.
        QCOMPARE(list.load(QFileInfo(path).absoluteFilePath()), 0);

        // 30 = 19 ClCompile + 9 ClInclude + one ResourceCompile + one None, as checked below.
        QCOMPARE(list.size(), 30);
        const QStringList items = describe(list);
        QCOMPARE(items.first(), QStringLiteral("ClCompile|..\\..\\..\\adler32.c"));
        // An item with metadata children is one item.
        QCOMPARE(items.at(16), QStringLiteral("ClCompile|..\\..\\minizip\\unzip.c"));
        QCOMPARE(items.at(17), QStringLiteral("ClCompile|..\\..\\minizip\\zip.c"));
        QCOMPARE(items.at(19), QStringLiteral("ResourceCompile|zlib.rc"));
        QCOMPARE(items.at(20), QStringLiteral("None|zlibvc.def"));
        QCOMPARE(items.last(), QStringLiteral("ClInclude|..\\..\\..\\zutil.h"));
        QCOMPARE(items.filter(QStringLiteral("ClCompile|")).size(), 19);
        QCOMPARE(items.filter(QStringLiteral("ClInclude|")).size(), 9);
        // The configurations sit in a labelled group.
        QVERIFY(items.filter(QStringLiteral("ProjectConfiguration")).isEmpty());
        // A ProjectConfiguration entry would contain Debug| in its Include, so neither filter may
        // match anything.
        QVERIFY(items.filter(QStringLiteral("Debug|")).isEmpty());
    }

    // A result of 0 fills tag and include; -1 must leave both as null strings.
    void readItem_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("include");
        QTest::newRow("item") << QStringLiteral("<ClCompile Include=\"a.cpp\"/>") << 0
                              << QStringLiteral("ClCompile") << QStringLiteral("a.cpp");
        QTest::newRow("no Include") << QStringLiteral("<ClCompile Update=\"a.cpp\"/>") << -1 << QString() << QString();
        QTest::newRow("empty Include") << QStringLiteral("<ClCompile Include=\"\"/>") << -1 << QString() << QString();
        QTest::newRow("text") << QStringLiteral("text") << -1 << QString() << QString();
        QTest::newRow("comment") << QStringLiteral("<!--c-->") << -1 << QString() << QString();
    }

    // A reused item is cleared when a node is not taken.
    void readItem()
    {
        QFETCH(QString, xml);
        QFETCH(int, result);
        QFETCH(QString, tag);
        QFETCH(QString, include);
        QDomDocument doc;
        // Wrapping in G lets a bare text or comment node become the first child; namespace
        // processing is off, as in the other cases.
        QVERIFY(doc.setContent(QStringLiteral("<G>") + xml + QStringLiteral("</G>"), false));
        const QDomNode node = doc.documentElement().firstChild();
        QVERIFY(!node.isNull());

        // Starting from Old and old.cpp shows that a rejected node clears both fields rather than
        // keeping earlier values.
        ProjectItem item(QStringLiteral("Old"), QStringLiteral("old.cpp"));
        QCOMPARE(item.read(node), result);
        QCOMPARE(item.tag(), tag);
        QCOMPARE(item.include(), include);
    }

    // Whitespace text, a comment and B without Include are skipped inside the group, leaving A and
    // C.
    void readItemGroup()
    {
        QDomDocument doc;
        // Attributes of the group are its caller's business.
        QVERIFY(doc.setContent(QStringLiteral("<ItemGroup Label=\"x\"> <A Include=\"1\"/><!--c--><B/><C Include=\"3\"/></ItemGroup>"), false));
        ProjectItemList list;
        QCOMPARE(list.readItemGroup(doc.documentElement()), 0);
        QCOMPARE(describe(list), (QStringList{QStringLiteral("A|1"), QStringLiteral("C|3")}));
        // A null node is not an error: it returns 0 and adds nothing, so the size stays at 2.
        QCOMPARE(list.readItemGroup(QDomNode()), 0);
        QCOMPARE(list.size(), 2);
    }
};

// The test runs with a QCoreApplication and needs no GUI.
QTEST_GUILESS_MAIN(tst_ProjectItemList)
#include "tst_projectitemlist.moc"
