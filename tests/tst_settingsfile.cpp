/*
 * Drives CfgSort's loadFile and saveFile against real files in a temporary directory, checking the
 * returned status and every settings field afterwards. Load tests prefill the settings and run a
 * data table of file places and texts. They then build the expected state by resetting the scalar
 * fields to fallback values and appending the row's entries to the three lists. Save tests compare
 * the written bytes with literal texts built on defaultsText, and round trips check that a saved
 * file loads back to an equal state and writes identical bytes. Refused loads and saves must
 * return -1 and leave the directory and any old file untouched.
 */
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

#include "cfgsort.h"
#include "heldopen.h"
#include "unprivileged.h"
#include "testfiles.h"

namespace {

// The file the defaults give, byte for byte.
const char defaultsText[] = R"({
    "sort": {
        "BackupFile": true,
        "BakSuffix": "bak",
        "FileTypePair": [

        ],
        "LastFileType": [
            "cpp;c;cxx;cc;asm;asmx",
            "h;hpp;hxx;hh;inl;inc",
            "*.*",
            "ui;qml",
            "ts;xlf"
        ],
        "LastFilterName": [
            "源文件",
            "头文件",
            "资源文件",
            "界面文件",
            "翻译文件",
            "其它文件",
            "Source Files",
            "Header Files",
            "Resource Files",
            "Form Files",
            "Translation Files",
            "Other Files"
        ],
        "LastPath": "",
        "SortByFileType": true,
        "SortByPath": true,
        "SortByPathRefer": 3,
        "StartLayer": -1,
        "UsingLayer": 2
    }
})";

// Where load() puts something at the settings path before loading: a file holding the row's text,
// nothing at all, or a directory of the same name.
enum Place { PlainFile, NoFile, Directory };

} // namespace

// Registers Place with Qt's metatype system so that QTest::addColumn<Place> and QFETCH can carry
// it in data rows.
Q_DECLARE_METATYPE(Place)

class tst_SettingsFile : public QObject
{
    Q_OBJECT

private:


    // Lists every entry, hidden and system ones included, so that the exact-list checks after a
    // load or save also catch a stray backup or temporary file beside the settings file.
    static QStringList entriesOf(const QString &dirPath)
    {
        return QDir(dirPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Every field, the pairs flattened to file type, filter name, file type, ...
    static QVariantMap state(const CfgSort &cfg)
    {
        // Each pair becomes two consecutive strings, so one QStringList, which QVariant compares
        // by value, holds the whole list; an empty pair shows as two empty strings.
        QStringList pairs;
        for (const CfgFileTypePair &pair : cfg.FileTypePair)
            pairs << pair.FileType << pair.FilterName;
        // The keys are the field names that the load table uses in its expected maps, so load()
        // can overwrite entries of this map by name.
        return {{QStringLiteral("BackupFile"), cfg.BackupFile},
                {QStringLiteral("BakSuffix"), cfg.BakSuffix},
                {QStringLiteral("SortByPath"), cfg.SortByPath},
                {QStringLiteral("SortByPathRefer"), cfg.SortByPathRefer},
                {QStringLiteral("StartLayer"), cfg.StartLayer},
                {QStringLiteral("UsingLayer"), cfg.UsingLayer},
                {QStringLiteral("SortByFileType"), cfg.SortByFileType},
                {QStringLiteral("FileTypePair"), pairs},
                {QStringLiteral("LastFileType"), cfg.LastFileType},
                {QStringLiteral("LastFilterName"), cfg.LastFilterName},
                {QStringLiteral("LastPath"), cfg.LastPath}};
    }

    // Streams the QVariant through QDebug into a string, so failure messages show the type as well
    // as the value and, for example, an int 2 is told apart from a string "2".
    static QString describe(const QVariant &value)
    {
        QString text;
        QDebug(&text) << value;
        return text;
    }

    // Compares the key lists first, so a missing or extra field fails at once; only then can the
    // loop walk the expected keys alone and still cover every field.
    static void compareStates(const QVariantMap &actual, const QVariantMap &expected)
    {
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // QVariant::value on a missing key gives an invalid QVariant, but the key check above
            // has already ruled that out.
            const QVariant got = actual.value(it.key());
            QVERIFY2(got == it.value(), qPrintable(it.key() + QStringLiteral(": got ") + describe(got)
                                                   + QStringLiteral(", expected ") + describe(it.value())));
        }
    }

    // Settings that already hold a pair and history entries of their own, so that loading
    // shows that it appends and merges rather than replaces.
    static void prepare(CfgSort &cfg)
    {
        // The "pre" and "Pre" entries also serve the history row of load_data, which expects
        // differently cased copies of them in the file to be dropped.
        cfg.addFileTypePair(QStringLiteral("pre"), QStringLiteral("Pre"));
        cfg.addLastFileType(QStringLiteral("pre"));
        cfg.addLastFilterName(QStringLiteral("Pre"));
    }

    // Settings in which every field differs from the defaults, with texts that need escaping.
    static void fillUnusual(CfgSort &cfg)
    {
        // Every scalar is set to its non-default value, so a field that fails to survive a save
        // and load shows up in the state comparison.
        cfg.BackupFile = false;
        cfg.BakSuffix = QStringLiteral("or\"ig");
        cfg.SortByPath = false;
        // INT_MAX and INT_MIN check that integers keep their value through the text form at both
        // ends of int's range.
        cfg.SortByPathRefer = INT_MAX;
        cfg.StartLayer = INT_MIN;
        cfg.UsingLayer = 0;
        cfg.SortByFileType = false;
        cfg.addFileTypePair(QStringLiteral("cpp;c"), QStringLiteral("源文件"));
        // Whatever addFileTypePair keeps of this empty pair, and of the repeat of the first pair
        // two lines down, must come back unchanged after a round trip.
        cfg.addFileTypePair(QString(), QString());
        // Characters that JSON must escape, a character outside the BMP, a control character and a
        // lone high surrogate, all of which the round trip must carry through.
        cfg.addFileTypePair(QStringLiteral("a\tb\\c/d\n\r\b\f"), QStringLiteral("😀 \x01") + QChar(0xD800));
        cfg.addFileTypePair(QStringLiteral("cpp;c"), QStringLiteral("源文件"));
        cfg.addLastFileType(QStringLiteral("rc;ico"));
        cfg.addLastFilterName(QStringLiteral("资源\"文件\""));
        // Backslashes must be written escaped and read back as single backslashes.
        cfg.LastPath = QStringLiteral("D:\\项目\\源码");
    }

private Q_SLOTS:
    void load_data()
    {
        // Each row gives where the settings path points, the bytes written there, the expected
        // return of loadFile, and the expected fields.
        QTest::addColumn<Place>("place");
        QTest::addColumn<QByteArray>("text");
        // 0 means the load succeeded; -1 means the file could not be read or parsed.
        QTest::addColumn<int>("result");
        // With result 0: the fields that differ from the fallbacks; for the three lists, the
        // entries appended to what the settings held before.
        QTest::addColumn<QVariantMap>("expected");

        const QVariantMap none;
        // Every member holds a non-fallback value, so the rows that corrupt this text show that a
        // parse failure rejects the whole object, not just some members.
        const QByteArray full = R"({"sort": {"BackupFile": true, "BakSuffix": "orig", "SortByPath": true,
            "SortByPathRefer": 2, "StartLayer": -3, "UsingLayer": 4, "SortByFileType": true,
            "FileTypePair": [{"FileType": "cpp;c", "FilterName": "源文件"}, {"FileType": "*.*", "FilterName": "其它"}],
            "LastFileType": ["rc;ico"], "LastFilterName": ["模块"], "LastPath": "D:/work"}})";
        const QVariantMap fullFields{
            {QStringLiteral("BackupFile"), true}, {QStringLiteral("BakSuffix"), QStringLiteral("orig")},
            {QStringLiteral("SortByPath"), true}, {QStringLiteral("SortByPathRefer"), 2},
            {QStringLiteral("StartLayer"), -3}, {QStringLiteral("UsingLayer"), 4},
            {QStringLiteral("SortByFileType"), true},
            {QStringLiteral("FileTypePair"), QStringList{QStringLiteral("cpp;c"), QStringLiteral("源文件"),
                                                         QStringLiteral("*.*"), QStringLiteral("其它")}},
            {QStringLiteral("LastFileType"), QStringList{QStringLiteral("rc;ico")}},
            {QStringLiteral("LastFilterName"), QStringList{QStringLiteral("模块")}},
            {QStringLiteral("LastPath"), QStringLiteral("D:/work")}};

        // With -1, load() requires the settings to stay exactly as prepare() left them, which is
        // what these two rows check.
        QTest::newRow("no file") << NoFile << QByteArray() << -1 << none;
        QTest::newRow("a directory of that name") << Directory << QByteArray() << -1 << none;

        // The table expects an empty file to load as a success with nothing in it, while white
        // space alone, further down, is a failure.
        QTest::newRow("zero bytes") << PlainFile << QByteArray() << 0 << none;
        // A leading signature makes the load fail, even with a valid object after it.
        QTest::newRow("signature before an object") << PlainFile << "\xEF\xBB\xBF" + full << -1 << none;
        QTest::newRow("signature alone") << PlainFile << QByteArray("\xEF\xBB\xBF") << -1 << none;
        QTest::newRow("white space alone") << PlainFile << QByteArray(" \t\r\n ") << -1 << none;
        QTest::newRow("not JSON") << PlainFile << QByteArray("[sort]\nBackupFile=true\n") << -1 << none;
        // Dropping the last byte removes the closing brace of the root object.
        QTest::newRow("truncated object") << PlainFile << full.left(full.size() - 1) << -1 << none;
        // Anything but white space after the root object, even a single zero byte, makes the text
        // fail as a whole.
        QTest::newRow("object followed by text") << PlainFile << full + " //" << -1 << none;
        QTest::newRow("object followed by an object") << PlainFile << full + "{}" << -1 << none;
        QTest::newRow("object followed by a zero byte") << PlainFile << full + QByteArray(1, '\0') << -1 << none;
        // The parser is expected to be strict JSON, with no trailing commas and no malformed
        // UTF-8, even when the rest of the object is valid.
        QTest::newRow("trailing comma") << PlainFile << QByteArray(R"({"sort": {"BackupFile": true,}})") << -1 << none;
        QTest::newRow("invalid UTF-8 in a string")
            << PlainFile << QByteArray("{\"sort\": {\"BackupFile\": true, \"LastPath\": \"\xC3\x28\"}}") << -1 << none;

        // White space after the object is allowed, unlike the trailing text in the rows above.
        QTest::newRow("object followed by white space")
            << PlainFile << full + " \r\n\t" << 0 << fullFields;
        QTest::newRow("every member") << PlainFile << full << 0 << fullFields;
        // Member order and white space must not matter; the resulting fields are the same as for
        // full.
        QTest::newRow("members in another order, other white space")
            << PlainFile
            << QByteArray("\r\n\t{ \"sort\" :\r\n{\"LastPath\":\"D:/work\",\"LastFilterName\":[\"模块\"],"
                          "\"LastFileType\":[\"rc;ico\"],\"FileTypePair\":[{\"FilterName\":\"源文件\",\"FileType\":"
                          "\"cpp;c\"},{\"FilterName\":\"其它\",\"FileType\":\"*.*\"}],\"SortByFileType\":true,"
                          "\t\"UsingLayer\":4,\"StartLayer\":-3,\"SortByPathRefer\":2,\"SortByPath\":true,"
                          "\"BakSuffix\":\"orig\",\"BackupFile\":true}\n}\n")
            << 0 << fullFields;

        // A text that parses but holds no sort object succeeds, with every scalar at its fallback
        // and nothing appended, whatever the root type. Two roots are not one document and fail.
        QTest::newRow("empty root object") << PlainFile << QByteArray("{}") << 0 << none;
        QTest::newRow("root array") << PlainFile << "[" + full + "]" << 0 << none;
        QTest::newRow("root string") << PlainFile << QByteArray(R"( "sort" )") << 0 << none;
        QTest::newRow("root number") << PlainFile << QByteArray("1\n") << 0 << none;
        QTest::newRow("root null") << PlainFile << QByteArray("null") << 0 << none;
        QTest::newRow("two root numbers") << PlainFile << QByteArray("1, 2") << -1 << none;
        // Member names must match exactly, so neither a capitalised key nor one with a trailing
        // space is taken for sort.
        QTest::newRow("no sort, keys match case")
            << PlainFile << QByteArray(R"({"Sort": {"BackupFile": true}, "sort ": {"BackupFile": true}})") << 0 << none;
        // A sort member that is not an object is ignored, not an error.
        QTest::newRow("sort is an array") << PlainFile << QByteArray(R"({"sort": [{"BackupFile": true}]})") << 0 << none;
        QTest::newRow("sort is a string") << PlainFile << QByteArray(R"({"sort": "BackupFile"})") << 0 << none;
        QTest::newRow("sort is null") << PlainFile << QByteArray(R"({"sort": null})") << 0 << none;
        // Members of the wrong type are skipped one by one without failing the load. None of these
        // values is taken: not SortByFileType 1, not a single pair object in place of an array,
        // not a string in place of a list.
        QTest::newRow("every member of the wrong type")
            << PlainFile
            << QByteArray(R"({"sort": {"BackupFile": "yes", "BakSuffix": 1, "SortByPath": null,
                "SortByPathRefer": "3", "StartLayer": [-1], "UsingLayer": {"v": 2}, "SortByFileType": 1,
                "FileTypePair": {"FileType": "cpp", "FilterName": "源文件"}, "LastFileType": "rc;ico",
                "LastFilterName": {"a": "模块"}, "LastPath": true}})")
            << 0 << none;

        // The same number in all three integer members.
        const auto integers = [](const char *json) {
            // For example, integers("2") gives {"sort": {"SortByPathRefer": 2, "StartLayer": 2,
            // "UsingLayer": 2}}.
            return QByteArray(R"({"sort": {"SortByPathRefer": )") + json + R"(, "StartLayer": )" + json
                   + R"(, "UsingLayer": )" + json + "}}";
        };
        // The expected fields when all three integer members hold the same value.
        const auto layers = [](int value) {
            return QVariantMap{{QStringLiteral("SortByPathRefer"), value},
                               {QStringLiteral("StartLayer"), value},
                               {QStringLiteral("UsingLayer"), value}};
        };
        // Any JSON number equal to a whole value in int's range is taken, whatever its spelling,
        // so 2.0, 2e0 and 20E-1 all give 2.
        QTest::newRow("integer 2") << PlainFile << integers("2") << 0 << layers(2);
        QTest::newRow("integer 2.0") << PlainFile << integers("2.0") << 0 << layers(2);
        QTest::newRow("integer 2e0") << PlainFile << integers("2e0") << 0 << layers(2);
        QTest::newRow("integer 20E-1") << PlainFile << integers("20E-1") << 0 << layers(2);
        QTest::newRow("integer -2.0") << PlainFile << integers("-2.0") << 0 << layers(-2);
        QTest::newRow("integer 2147483647") << PlainFile << integers("2147483647") << 0 << layers(INT_MAX);
        QTest::newRow("integer -2147483648") << PlainFile << integers("-2147483648") << 0 << layers(INT_MIN);
        // A fraction, a non-number, or a value above INT_MAX or below INT_MIN leaves all three at
        // their fallback 0. 2147483648 is INT_MAX + 1 and -2147483649 is INT_MIN - 1, the first
        // values out of range on each side.
        QTest::newRow("integer 2.5") << PlainFile << integers("2.5") << 0 << none;
        QTest::newRow("integer \"2\"") << PlainFile << integers("\"2\"") << 0 << none;
        QTest::newRow("integer true") << PlainFile << integers("true") << 0 << none;
        QTest::newRow("integer null") << PlainFile << integers("null") << 0 << none;
        QTest::newRow("integer 3000000000") << PlainFile << integers("3000000000") << 0 << none;
        QTest::newRow("integer 2147483648") << PlainFile << integers("2147483648") << 0 << none;
        QTest::newRow("integer -2147483649") << PlainFile << integers("-2147483649") << 0 << none;
        QTest::newRow("integer 1e300") << PlainFile << integers("1e300") << 0 << none;
        QTest::newRow("integer 99999999999999999999") << PlainFile << integers("99999999999999999999") << 0 << none;

        // Wraps one JSON value as the BackupFile member of sort.
        const auto backupFile = [](const char *json) {
            return QByteArray(R"({"sort": {"BackupFile": )") + json + "}}";
        };
        // Only a JSON true sets the flag. The false row expects nothing because false is also the
        // fallback, and 1, "true" and null are ignored, so they leave it false too.
        QTest::newRow("boolean true") << PlainFile << backupFile("true")
                                      << 0 << QVariantMap{{QStringLiteral("BackupFile"), true}};
        QTest::newRow("boolean false") << PlainFile << backupFile("false") << 0 << none;
        QTest::newRow("boolean 1") << PlainFile << backupFile("1") << 0 << none;
        QTest::newRow("boolean \"true\"") << PlainFile << backupFile("\"true\"") << 0 << none;
        QTest::newRow("boolean null") << PlainFile << backupFile("null") << 0 << none;

        // Each element of FileTypePair is expected to add one pair, taking a member only when it
        // is a string under its exact name. The five non-objects and the empty object each give an
        // empty pair, extra members are ignored, lower-case filetype and a numeric FilterName give
        // another empty pair, and a pair sharing a filter name is still added: eight pairs,
        // sixteen strings.
        QTest::newRow("pair elements of every kind")
            << PlainFile
            << QByteArray(R"({"sort": {"FileTypePair": ["cpp", null, 3, [], {},
                {"FileType": "h", "FilterName": "头文件", "Note": "x", "FileTypePair": []},
                {"filetype": "ui", "FilterName": 5}, {"FileType": "cpp", "FilterName": "头文件"}]}})")
            << 0
            << QVariantMap{{QStringLiteral("FileTypePair"),
                            QStringList{QString(), QString(), QString(), QString(), QString(), QString(),
                                        QString(), QString(), QString(), QString(),
                                        QStringLiteral("h"), QStringLiteral("头文件"),
                                        QString(), QString(),
                                        QStringLiteral("cpp"), QStringLiteral("头文件")}}};
        // History entries are trimmed, and non-strings or blank ones are dropped. An entry is also
        // dropped when it equals one already present, ignoring case and, for file types, the order
        // of the ';' parts: "asmx;asm;cc;cxx;c;cpp" matches a default, "PRE" matches prepare(),
        // and "qrc;ui;qml" matches the " ui;qml;qrc " just added. Only "ui;qml;qrc", "模块" and
        // "Modules" remain.
        QTest::newRow("history elements of every kind")
            << PlainFile
            << QByteArray(R"({"sort": {
                "LastFileType": [1, null, "", "   ", "\t", true, ["x"], "CPP;C;CXX;CC;ASM;ASMX",
                                 "asmx;asm;cc;cxx;c;cpp", "PRE", " ui;qml;qrc ", "qrc;ui;qml", "*.*"],
                "LastFilterName": [2, null, "", " \n ", "source files", "源文件 ", "pre", " 模块 ", "模块",
                                   "Modules"]}})")
            << 0
            << QVariantMap{{QStringLiteral("LastFileType"), QStringList{QStringLiteral("ui;qml;qrc")}},
                           {QStringLiteral("LastFilterName"), QStringList{QStringLiteral("模块"), QStringLiteral("Modules")}}};
        // Unknown members are ignored at every level, and a lower-case "backupfile" does not
        // override BackupFile. A sort nested under another member is not read.
        QTest::newRow("unknown members everywhere")
            << PlainFile
            << QByteArray(R"({"version": 2, "sort": {"Unknown": {"BackupFile": false}, "BackupFile": true,
                "backupfile": false, "FileTypePair": [{"FileType": "a", "FilterName": "b", "Extra": [1]}]},
                "other": {"sort": 1}})")
            << 0
            << QVariantMap{{QStringLiteral("BackupFile"), true},
                           {QStringLiteral("FileTypePair"), QStringList{QStringLiteral("a"), QStringLiteral("b")}}};
        QTest::newRow("string escapes and UTF-8")
            << PlainFile
            << QByteArray("{\"sort\": {\"BakSuffix\": \"q\\\"b\\\\s\\/t\\tn\\nr\\rb\\bf\\f\\u00e9\\u6e90\\ud83d\\ude00\", \"LastPath\": \"D:\\\\项目\\\\源码 😀\"}}")
            << 0
            << QVariantMap{{QStringLiteral("BakSuffix"), QStringLiteral("q\"b\\s/t\tn\nr\rb\bf\fé源😀")},
                           {QStringLiteral("LastPath"), QStringLiteral("D:\\项目\\源码 😀")}};
    }

    void load()
    {
        QFETCH(Place, place);
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(QVariantMap, expected);

        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        // Nothing is created for NoFile, so the path does not exist in that row.
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        if (place == PlainFile)
            QVERIFY(writeFile(path, text));
        else if (place == Directory)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("kestrum.cfg")));

        CfgSort cfg;
        prepare(cfg);
        // Snapshot of the prepared state; the failure case must match it exactly, and the success
        // case builds on it.
        const QVariantMap before = state(cfg);
        QCOMPARE(cfg.loadFile(path), result);

        QVariantMap want = before;
        // A successful load resets each scalar to its fallback (false, empty or 0) even when the
        // file lacks the member. The row's scalars then replace those fallbacks, and its lists are
        // appended to the prepared lists rather than replacing them.
        if (result == 0) {
            want[QStringLiteral("BackupFile")] = false;
            want[QStringLiteral("BakSuffix")] = QString();
            want[QStringLiteral("SortByPath")] = false;
            want[QStringLiteral("SortByPathRefer")] = 0;
            want[QStringLiteral("StartLayer")] = 0;
            want[QStringLiteral("UsingLayer")] = 0;
            want[QStringLiteral("SortByFileType")] = false;
            want[QStringLiteral("LastPath")] = QString();
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                if (it.value().typeId() == QMetaType::QStringList)
                    want[it.key()] = before.value(it.key()).toStringList() + it.value().toStringList();
                else
                    want[it.key()] = it.value();
            }
        } else {
            // A failing row must carry no expectations, which guards the table against a map put
            // on the wrong row.
            QVERIFY(expected.isEmpty());
        }
        compareStates(state(cfg), want);
        // Reading never writes.
        if (place == PlainFile)
            QCOMPARE(contentOf(path), text);
        // The directory must hold only the settings entry, or nothing for NoFile, so a load
        // creates no file of its own.
        QCOMPARE(entriesOf(dir.path()), place == NoFile ? QStringList() : QStringList{QStringLiteral("kestrum.cfg")});
    }

    void loadUnreadableFile()
    {
        KESTRUM_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        const QByteArray text = R"({"sort": {}})";
        QVERIFY(writeFile(path, text));
#ifdef Q_OS_WIN
        // Windows cannot take read access away, but another program holding the file open can.
        HeldOpen held(path, HeldOpen::ShareNothing);
        QVERIFY(held.isOpen());
#else
        // Owner write only, so opening the file for reading fails.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
#endif

        CfgSort cfg;
        // The unreadable file must fail the load and leave a fresh CfgSort equal to another
        // default-constructed one.
        QCOMPARE(cfg.loadFile(path), -1);
        compareStates(state(cfg), state(CfgSort()));
    }

    void textOfDefaults()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        const CfgSort cfg;
        // The default text uses four-space indentation, keys in sorted order, an empty array
        // spread over two lines and no final newline, and the saved bytes must match it exactly.
        QCOMPARE(cfg.saveFile(path), 0);
        QCOMPARE(contentOf(path), QByteArray(defaultsText));
    }

    void textOfStrings_data()
    {
        QTest::addColumn<QString>("lastPath");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("plain") << QStringLiteral("D:/work/proj") << QByteArray("D:/work/proj");
        QTest::newRow("backslash") << QStringLiteral("C:\\Users\\me") << QByteArray("C:\\\\Users\\\\me");
        QTest::newRow("quote") << QStringLiteral("a\"b\"") << QByteArray("a\\\"b\\\"");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tb");
        QTest::newRow("line feed and carriage return") << QStringLiteral("a\r\nb") << QByteArray("a\\r\\nb");
        QTest::newRow("backspace and form feed") << QStringLiteral("\b\f") << QByteArray("\\b\\f");
        QTest::newRow("solidus stays") << QStringLiteral("/a//b/") << QByteArray("/a//b/");
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("D:\\项目\\é")
                                            << QByteArray("D:\\\\\xE9\xA1\xB9\xE7\x9B\xAE\\\\\xC3\xA9");
        QTest::newRow("outside the BMP as UTF-8") << QStringLiteral("😀") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("other control characters") << QStringLiteral("\x01\x1f") + QChar(0)
                                                  << QByteArray("\\u0001\\u001f\\u0000");
        QTest::newRow("lone surrogate") << QString(QChar(0xDC01)) << QByteArray("\\udc01");
    }

    void textOfStrings()
    {
        QFETCH(QString, lastPath);
        QFETCH(QByteArray, written);

        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        CfgSort cfg;
        cfg.LastPath = lastPath;
        QCOMPARE(cfg.saveFile(path), 0);
        QByteArray expected(defaultsText);
        // The expected bytes are spliced into the empty LastPath of defaultsText, so the rest of
        // the file is checked to be unchanged too; that pattern occurs once in the text.
        expected.replace("\"LastPath\": \"\"", "\"LastPath\": \"" + written + '"');
        QCOMPARE(contentOf(path), expected);
    }

    void textWithPairs()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        CfgSort cfg;
        // SortByPath is left at its default, so the text below still shows true for it.
        cfg.BackupFile = false;
        cfg.BakSuffix = QStringLiteral("orig");
        cfg.SortByPathRefer = 1;
        cfg.StartLayer = -12;
        cfg.UsingLayer = 0;
        cfg.SortByFileType = false;
        cfg.addFileTypePair(QStringLiteral("cpp;c"), QStringLiteral("源文件"));
        // Each pair must be written as an object with FileType before FilterName, with its strings
        // escaped like any other.
        cfg.addFileTypePair(QStringLiteral("*.*"), QStringLiteral("其它\t\"文件\""));
        // The histories are assigned outright, which replaces the default entries, so the file
        // lists exactly these.
        cfg.LastFilterName = QStringList{QStringLiteral("源文件"), QStringLiteral("模块")};
        cfg.LastFileType = QStringList{QStringLiteral("rc;ico")};
        cfg.LastPath = QStringLiteral("D:\\项目");
        QCOMPARE(cfg.saveFile(path), 0);
        // An ordinary literal: moc misreads raw strings that hold escaped quotes.
        const QByteArray expected =
            "{\n"
            "    \"sort\": {\n"
            "        \"BackupFile\": false,\n"
            "        \"BakSuffix\": \"orig\",\n"
            "        \"FileTypePair\": [\n"
            "            {\n"
            "                \"FileType\": \"cpp;c\",\n"
            "                \"FilterName\": \"源文件\"\n"
            "            },\n"
            "            {\n"
            "                \"FileType\": \"*.*\",\n"
            "                \"FilterName\": \"其它\\t\\\"文件\\\"\"\n"
            "            }\n"
            "        ],\n"
            "        \"LastFileType\": [\n"
            "            \"rc;ico\"\n"
            "        ],\n"
            "        \"LastFilterName\": [\n"
            "            \"源文件\",\n"
            "            \"模块\"\n"
            "        ],\n"
            "        \"LastPath\": \"D:\\\\项目\",\n"
            "        \"SortByFileType\": false,\n"
            "        \"SortByPath\": true,\n"
            "        \"SortByPathRefer\": 1,\n"
            "        \"StartLayer\": -12,\n"
            "        \"UsingLayer\": 0\n"
            "    }\n"
            "}";
        QCOMPARE(contentOf(path), expected);
    }

    void saveThenLoad()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        CfgSort saved;
        fillUnusual(saved);
        // The saved text is kept so that the second save can be compared with it byte for byte.
        QCOMPARE(saved.saveFile(path), 0);
        const QByteArray text = contentOf(path);

        CfgSort loaded;
        QCOMPARE(loaded.loadFile(path), 0);
        // All of fillUnusual's values must come back, including both int extremes, the escaped
        // texts, the empty pair and the lone surrogate.
        compareStates(state(loaded), state(saved));

        // The loaded settings write the same text again.
        const QString again = dir.filePath(QStringLiteral("again.cfg"));
        QCOMPARE(loaded.saveFile(again), 0);
        // Equal bytes show that nothing changed by loading is written differently on the next
        // save.
        QCOMPARE(contentOf(again), text);

        // The defaults round-trip too, their history entries not doubled.
        CfgSort defaults;
        QCOMPARE(defaults.saveFile(path), 0);
        CfgSort reloaded;
        // reloaded already holds the default history, so loading must skip the saved copies of
        // those entries for the two states to match.
        QCOMPARE(reloaded.loadFile(path), 0);
        compareStates(state(reloaded), state(defaults));
    }

    void unknownMembersAreGoneAfterSave()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        // Each known scalar here equals its default and the history members are absent. After
        // loading, cfg should therefore match a default CfgSort plus this one pair, which is what
        // the reference file holds.
        const QByteArray old = R"({"Version": 3, "sort": {"BackupFile": true, "BakSuffix": "bak",
            "SortByPath": true, "SortByPathRefer": 3, "StartLayer": -1, "UsingLayer": 2, "SortByFileType": true,
            "Colour": "red", "FileTypePair": [{"FileType": "cpp;c", "FilterName": "源文件", "Icon": 1}]},
            "Window": {"sort": {}}})";
        QVERIFY(writeFile(path, old));

        CfgSort cfg;
        QCOMPARE(cfg.loadFile(path), 0);
        // The save overwrites the very file that was just loaded.
        QCOMPARE(cfg.saveFile(path), 0);

        CfgSort same;
        same.addFileTypePair(QStringLiteral("cpp;c"), QStringLiteral("源文件"));
        const QString reference = dir.filePath(QStringLiteral("reference.cfg"));
        QCOMPARE(same.saveFile(reference), 0);
        const QByteArray text = contentOf(path);
        QCOMPARE(text, contentOf(reference));
        // A plain substring check: none of the four dropped names may appear anywhere in the saved
        // text.
        for (const char *gone : {"Version", "Colour", "Icon", "Window"})
            QVERIFY2(!text.contains(gone), gone);
    }

    void saveCreatesAndReplacesWhole()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        const CfgSort cfg;

        QCOMPARE(cfg.saveFile(path), 0);
        QCOMPARE(contentOf(path), QByteArray(defaultsText));

        // A longer old file must not leave its tail behind.
        QVERIFY(writeFile(path, QByteArray(defaultsText) + QByteArray(4096, ' ') + "garbage"));
        QCOMPARE(cfg.saveFile(path), 0);
        QCOMPARE(contentOf(path), QByteArray(defaultsText));
        // Only the settings file may remain, even though the defaults have BackupFile true.
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("kestrum.cfg")});
    }

    void saveRefused_data()
    {
        QTest::addColumn<QString>("relativePath");
        // Three paths where no file can be created: the name taken by a non-empty directory, a
        // parent that does not exist, and a parent that is a regular file.
        QTest::newRow("a directory of that name") << QStringLiteral("kestrum.cfg");
        QTest::newRow("missing parent directory") << QStringLiteral("missing/kestrum.cfg");
        QTest::newRow("parent is a file") << QStringLiteral("old.cfg/kestrum.cfg");
    }

    void saveRefused()
    {
        QFETCH(QString, relativePath);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("kestrum.cfg")));
        // The directory gets content so that removing or replacing it would show.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("kestrum.cfg/inside")), "inside"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("old.cfg")), "old settings"));
        const QStringList entries = entriesOf(dir.path());

        const CfgSort cfg;
        // The refused save must leave every entry, the directory's content and the old file's
        // bytes as they were.
        QCOMPARE(cfg.saveFile(dir.filePath(relativePath)), -1);
        QCOMPARE(entriesOf(dir.path()), entries);
        QCOMPARE(entriesOf(dir.filePath(QStringLiteral("kestrum.cfg"))), QStringList{QStringLiteral("inside")});
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("old.cfg"))), QByteArray("old settings"));
    }

    void saveRefusedByModes_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("read-only file") << true;
#ifdef Q_OS_UNIX
        // A read-only directory on Windows still takes new files.
        QTest::newRow("directory denies creating") << false;
#endif
    }

    void saveRefusedByModes()
    {
        KESTRUM_RUN_UNPRIVILEGED();
        QFETCH(bool, fileExists);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
        const QByteArray old = R"({"sort": {"BakSuffix": "old"}})";
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // Kept so that the guard below can give the directory its modes back; without them the
        // temporary directory could not be cleaned up.
        const auto dirModes = QFileInfo(dir.path()).permissions();
        if (fileExists) {
            QVERIFY(writeFile(path, old));
            // Read-only for owner, group and others, so the save must not write over the old
            // content.
            QVERIFY(QFile::setPermissions(path, readOnly));
        } else {
            // Read and search but no write on the directory, so no new entry can be made in it.
            QVERIFY(QFile::setPermissions(dir.path(), readOnly | QFileDevice::ExeOwner));
        }
        // Let the temporary directory be removed whatever the checks find.
        const auto restore = qScopeGuard([&] { QFile::setPermissions(dir.path(), dirModes); });

        CfgSort cfg;
        fillUnusual(cfg);
        QCOMPARE(cfg.saveFile(path), -1);
        if (fileExists) {
            QCOMPARE(contentOf(path), old);
            // The User bits reflect the running user's access rather than the file's stored mode,
            // so they are masked out; the Owner, Group and Other bits that remain must still equal
            // readOnly.
            QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                     readOnly);
            QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("kestrum.cfg")});
        } else {
            // The refused save must create nothing, not even a temporary file.
            QCOMPARE(entriesOf(dir.path()), QStringList());
        }
    }
};

// Generates a main() that runs every private slot as a test with a QCoreApplication, since no GUI
// is needed.
QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
