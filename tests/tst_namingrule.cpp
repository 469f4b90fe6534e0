/*
 * Tests how a filter name is chosen for a project Include path, plus the helpers that choice uses:
 * suffix lookup, path joining and trimming a set of characters from the ends of a string.
 * FiltersDocument::filterNameFor takes only the path and reads its rule from the shared CfgSort
 * instance. That instance holds the path-rule fields and a suffix-to-name table. init fills the
 * table before each test function, and filterNameFor then overwrites the rule fields for each data
 * row. When the path has directories, the path rule names them. When it has none, the file-type
 * table decides.
 */
#include <climits>

#include <QtTest>

#include "cfgsort.h"
#include "filtersdocument.h"
#include "textutil.h"

namespace {
// The names the file-type table gives back; rows expect these exact strings, so they must stay
// distinct from each other and from any directory name.
const QString source = QStringLiteral("源文件");
const QString make = QStringLiteral("Make Files");
const QString other = QStringLiteral("其它文件");
} // namespace

// Each private slot pairs with a _data slot whose rows QTest feeds in one at a time.
class tst_NamingRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs init before every test function, so each function starts from the instance made
    // here. Rule fields a row changed are replaced on the next row anyway.
    void init()
    {
        // Rows that show which suffix the file-type rule looked up; the empty suffix takes the
        // first row.
        CfgSort *cfg = CfgSort::createInstance(1);
        cfg->addFileTypePair(QStringLiteral("cpp;c"), source);
        cfg->addFileTypePair(QStringLiteral("\\Makefile"), make);
        cfg->addFileTypePair(QStringLiteral("*.*"), other);
    }

    void cleanupTestCase()
    {
        CfgSort::destroyInstance();
    }

    // byPath, refer, start, using_ and byType go straight into SortByPath, SortByPathRefer,
    // StartLayer, UsingLayer and SortByFileType.
    void filterNameFor_data()
    {
        QTest::addColumn<bool>("byPath");
        QTest::addColumn<int>("refer");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("using_");
        QTest::addColumn<bool>("byType");
        QTest::addColumn<QString>("include");
        QTest::addColumn<QString>("expected");

        // The defaults: the innermost directory.
        const auto row = [](const char *name, const char *include, const QString &expected) {
            // Mode 3, start -1, width 2 covers layers -1 and 0, and only -1 exists, giving the
            // innermost directory: src\net\socket.cpp gives net.
            QTest::newRow(name) << true << 3 << -1 << 2 << true << QString::fromUtf8(include) << expected;
        };
        row("backslashes", "src\\net\\socket.cpp", QStringLiteral("net"));
        row("slashes", "src/net/socket.cpp", QStringLiteral("net"));
        row("mixed separators", "src/net\\socket.cpp", QStringLiteral("net"));
        row("leading ..", "..\\..\\lib\\zip\\inflate.c", QStringLiteral("zip"));
        row("drive", "C:\\work\\lib\\a.cpp", QStringLiteral("lib"));
        // A leading part with a colon anywhere in it is dropped like a drive. That leaves no
        // directory, so suffix cpp picks source.
        row("colon anywhere in a leading part", "x:y\\a.cpp", source);
        row(". and .. mixed before the directories", ".\\..\\.\\lib\\a.cpp", QStringLiteral("lib"));
        row("bare name", "main.cpp", source);
        row(".\\ name", ".\\main.cpp", source);
        row("..\\ name", "..\\main.cpp", source);
        row("drive and name", "C:\\main.cpp", source);
        row("unknown suffix takes *.*", "readme.txt", other);
        // suffixOf gives "\Makefile" here, which matches the "\\Makefile" pair; with no directory
        // left, the table decides.
        row("suffix from the whole path", "..\\Makefile", make);
        row("no suffix is the empty suffix", "Makefile", source);
        row("empty Include", "", source);
        // ".." and drive parts are dropped only while they lead; once a real directory comes first
        // they are kept as names.
        row(".. inside stays", "x\\..\\a.cpp", QStringLiteral(".."));
        row("drive inside stays", "x\\C:\\a.cpp", QStringLiteral("C:"));
        row("leading empty part", "\\x\\y\\a.cpp", QStringLiteral("y"));
        // The text after the last separator is the file name, empty here, so src is the only
        // directory.
        row("trailing separator", "src\\", QStringLiteral("src"));
        row("single directory", "src\\a.cpp", QStringLiteral("src"));

        // One path, a\b\c\d.cpp, under each mode.
        const auto mode = [](const char *name, int refer, int start, int using_, const char *expected) {
            QTest::newRow(name) << true << refer << start << using_ << true
                                << QStringLiteral("a\\b\\c\\d.cpp") << QString::fromUtf8(expected);
        };
        // Directories are a, b, c. Mode 1 takes the last UsingLayer layers and ignores StartLayer
        // (start 7 below still gives all three); mode 2 takes the first ones. Zero gives nothing,
        // and a negative width gives every layer.
        mode("right 2", 1, 0, 2, "b\\c");
        mode("right 5", 1, 7, 5, "a\\b\\c");
        mode("right 0", 1, 0, 0, "");
        mode("right -1", 1, 0, -1, "");
        mode("left 2", 2, -9, 2, "a\\b");
        mode("left -1", 2, 0, -1, "a\\b\\c");
        mode("left 0", 2, 0, 0, "");
        mode("left 9", 2, 0, 9, "a\\b\\c");
        // Mode 3 counts a start of 0 or more from the left and a negative start from the end. From
        // -4 with width 2 it covers -4 and -3, and only -3 (a) exists.
        mode("window 0+2", 3, 0, 2, "a\\b");
        mode("window 1+5", 3, 1, 5, "b\\c");
        mode("window -3+1", 3, -3, 1, "a");
        mode("window -4+2", 3, -4, 2, "a");
        mode("window -5+2", 3, -5, 2, "");
        mode("window 3+2", 3, 3, 2, "");
        mode("window 1+0", 3, 1, 0, "");
        mode("window 1 to the end", 3, 1, -1, "b\\c");
        mode("window -9 to the end", 3, -9, -1, "a\\b\\c");
        mode("window -2+1", 3, -2, 1, "b");
        // Levels come from the settings file unchecked: extreme values must not overflow.
        mode("window from the lowest start, widest", 3, INT_MIN, INT_MAX, "a\\b");
        mode("window from the highest start, widest", 3, INT_MAX, INT_MAX, "");
        mode("right, widest", 1, 0, INT_MAX, "a\\b\\c");
        mode("left, lowest", 2, 0, INT_MIN, "a\\b\\c");
        // Only modes 1 to 3 name anything; any other mode gives an empty name.
        mode("mode 4", 4, 0, 2, "");
        mode("mode 0", 0, 0, 2, "");

        // Empty parts count as layers; only the joined name's ends lose their backslashes.
        QTest::newRow("leading empty part, left 2")
                << true << 2 << 0 << 2 << true << QStringLiteral("\\x\\y\\a.cpp") << QStringLiteral("x");
        // The parts are a, empty, b. Left 3 joins them to a\\b. Right 2 joins empty and b to "\b",
        // then trims the leading backslash.
        QTest::newRow("doubled backslash, left 3")
                << true << 2 << 0 << 3 << true << QStringLiteral("a\\\\b\\c.cpp") << QStringLiteral("a\\\\b");
        QTest::newRow("doubled backslash, right 2")
                << true << 1 << 0 << 2 << true << QStringLiteral("a\\\\b\\c.cpp") << QStringLiteral("b");
        QTest::newRow("doubled slash, left 3")
                << true << 2 << 0 << 3 << true << QStringLiteral("a//b/c.cpp") << QStringLiteral("a\\\\b");
        // Two empty parts join to a single backslash, which trimming removes entirely.
        QTest::newRow("only empty parts")
                << true << 2 << 0 << 3 << true << QStringLiteral("\\\\a.cpp") << QString();

        // A rule that is off gives no name, and the other rule does not step in.
        QTest::newRow("by path off")
                << false << 3 << -1 << 2 << true << QStringLiteral("src\\a.cpp") << QString();
        QTest::newRow("by path off, project directory")
                << false << 3 << -1 << 2 << true << QStringLiteral("a.cpp") << source;
        QTest::newRow("by type off")
                << true << 3 << -1 << 2 << false << QStringLiteral("main.cpp") << QString();
        QTest::newRow("by type off, leading ..")
                << true << 3 << -1 << 2 << false << QStringLiteral("..\\main.cpp") << QString();
        QTest::newRow("by type off, subdirectory")
                << true << 3 << -1 << 2 << false << QStringLiteral("src\\a.cpp") << QStringLiteral("src");
        QTest::newRow("both off")
                << false << 3 << -1 << 2 << false << QStringLiteral("src\\a.cpp") << QString();
    }

    void filterNameFor()
    {
        QFETCH(bool, byPath);
        QFETCH(int, refer);
        QFETCH(int, start);
        QFETCH(int, using_);
        QFETCH(bool, byType);
        QFETCH(QString, include);
        QFETCH(QString, expected);
        // Every field is set before the call because filterNameFor has no parameter for them.
        CfgSort *cfg = CfgSort::instance();
        cfg->SortByPath = byPath;
        cfg->SortByPathRefer = refer;
        cfg->StartLayer = start;
        cfg->UsingLayer = using_;
        cfg->SortByFileType = byType;

        QCOMPARE(FiltersDocument::filterNameFor(include), expected);
    }

    void filterNameForWithoutTable()
    {
        // No pairs: the file-type rule finds nothing, which means no filter.
        CfgSort::createInstance(1);
        // A new instance has no pairs, so the suffix lookup finds nothing and gives an empty name.
        QCOMPARE(FiltersDocument::filterNameFor(QStringLiteral("main.cpp")), QString());
        // The path rule still names the directory under the new instance's own settings.
        QCOMPARE(FiltersDocument::filterNameFor(QStringLiteral("src\\main.cpp")), QStringLiteral("src"));
    }

    void joinPath_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("one") << QStringList{QStringLiteral("src")} << QStringLiteral("src");
        QTest::newRow("two") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a\\b");
        QTest::newRow("empty parts only") << QStringList{QString(), QString()} << QString();
        QTest::newRow("empty at both ends")
                << QStringList{QString(), QStringLiteral("x"), QString()} << QStringLiteral("x");
        QTest::newRow("empty inside")
                << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")} << QStringLiteral("a\\\\b");
        // The parts join to "\a\\b\". Only the ends are trimmed, so the doubled backslash inside
        // is kept.
        QTest::newRow("backslashes at a part's ends")
                << QStringList{QStringLiteral("\\a\\"), QStringLiteral("b\\")} << QStringLiteral("a\\\\b");
    }

    void joinPath()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, expected);
        QCOMPARE(FiltersDocument::joinPath(parts), expected);
    }

    void suffixOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << QStringLiteral("main.cpp") << QStringLiteral("cpp");
        // The suffix is the text after the last full stop, even when that stop lies in a
        // directory, as the rows below show.
        QTest::newRow("two full stops") << QStringLiteral("archive.tar.gz") << QStringLiteral("gz");
        // A last full stop at the first character gives no suffix. In "..\Makefile" the last stop
        // is the second character, so it still counts.
        QTest::newRow("leading full stop") << QStringLiteral(".gitignore") << QString();
        QTest::newRow("none") << QStringLiteral("Makefile") << QString();
        QTest::newRow("ends in a full stop") << QStringLiteral("name.") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only a full stop") << QStringLiteral(".") << QString();
        QTest::newRow("full stop in a directory") << QStringLiteral("lib.v2\\Makefile") << QStringLiteral("v2\\Makefile");
        QTest::newRow("parent directory") << QStringLiteral("..\\Makefile") << QStringLiteral("\\Makefile");
        QTest::newRow("case kept") << QStringLiteral("MAIN.CPP") << QStringLiteral("CPP");
    }

    void suffixOf()
    {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        // The qualifier is needed because the slot named suffixOf hides the free function inside
        // the class.
        QCOMPARE(::suffixOf(path), suffix);
    }

    void trim_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("leading");
        QTest::addColumn<int>("leadingCount");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<int>("trailingCount");
        QTest::addColumn<QString>("both");
        QTest::addColumn<int>("bothCount");
        const QString bs = QStringLiteral("\\");
        // Each count is the number of characters removed; trimming both ends removes the leading
        // count plus the trailing count.
        QTest::newRow("both ends") << QStringLiteral("\\\\a\\b\\") << bs
                                   << QStringLiteral("a\\b\\") << 2 << QStringLiteral("\\\\a\\b") << 1
                                   << QStringLiteral("a\\b") << 3;
        QTest::newRow("nothing to trim") << QStringLiteral("a\\b") << bs
                                         << QStringLiteral("a\\b") << 0 << QStringLiteral("a\\b") << 0
                                         << QStringLiteral("a\\b") << 0;
        QTest::newRow("only set characters") << QStringLiteral("\\\\\\") << bs
                                             << QString() << 3 << QString() << 3 << QString() << 3;
        QTest::newRow("empty text") << QString() << bs << QString() << 0 << QString() << 0 << QString() << 0;
        QTest::newRow("empty set") << QStringLiteral(" a ") << QString()
                                   << QStringLiteral(" a ") << 0 << QStringLiteral(" a ") << 0
                                   << QStringLiteral(" a ") << 0;
        QTest::newRow("several characters") << QStringLiteral("/\\x/y\\/") << QStringLiteral("/\\")
                                            << QStringLiteral("x/y\\/") << 2 << QStringLiteral("/\\x/y") << 2
                                            << QStringLiteral("x/y") << 4;
        // Characters are compared exactly, so 'A' is kept while the trailing 'a's go.
        QTest::newRow("exact comparison") << QStringLiteral("Aaa") << QStringLiteral("a")
                                          << QStringLiteral("Aaa") << 0 << QStringLiteral("A") << 2
                                          << QStringLiteral("A") << 2;
        QTest::newRow("non-ASCII") << QStringLiteral("。文。") << QStringLiteral("。")
                                   << QStringLiteral("文。") << 1 << QStringLiteral("。文") << 1
                                   << QStringLiteral("文") << 2;
    }

    void trim()
    {
        QFETCH(QString, text);
        QFETCH(QString, set);
        QFETCH(QString, leading);
        QFETCH(int, leadingCount);
        QFETCH(QString, trailing);
        QFETCH(int, trailingCount);
        QFETCH(QString, both);
        QFETCH(int, bothCount);

        // Each trim function changes its argument in place and returns a count, so each one gets
        // its own copy of text.
        QString a = text;
        QCOMPARE(trimLeadingChars(a, set), leadingCount);
        QCOMPARE(a, leading);
        QString b = text;
        QCOMPARE(trimTrailingChars(b, set), trailingCount);
        QCOMPARE(b, trailing);
        QString c = text;
        QCOMPARE(trimChars(c, set), bothCount);
        QCOMPARE(c, both);
    }
};

// Runs the test class without a GUI application object, since nothing here needs one.
QTEST_GUILESS_MAIN(tst_NamingRule)
#include "tst_namingrule.moc"
