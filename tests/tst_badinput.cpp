#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

#include "cfgsort.h"
#include "domwalk.h"
#include "filtersdocument.h"
#include "projectitemlist.h"

// Hostile and broken files fed to every reader: the project reader, the settings file reader
// and the filters document's whole organize step. Each case runs in a child process (this
// program, run with --child) with a memory limit, so that a crash, a runaway allocation or a
// hang fails the case instead of taking the test program down. The limit is an address-space
// limit on Unix and a job object on Windows; under a sanitizer, the sanitizer's own.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRUM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRUM_SANITIZED 1
#endif
#endif

namespace {

const int memoryLimitMb = 3072;
// Far beyond any of these cases done right; only a hang or an endless loop reaches it.
const int hangLimitMs = 150 * 1000;

const QByteArray msbuild = "xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"";

QByteArray projectWith(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project ToolsVersion=\"4.0\" " + msbuild
            + ">\n  <ItemGroup>\n" + items + "  </ItemGroup>\n</Project>\n";
}

const QByteArray twoItems = "    <ClCompile Include=\"src\\main.cpp\" />\n    <ClInclude Include=\"inc\\main.h\" />\n";

QByteArray filtersWith(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project ToolsVersion=\"4.0\" " + msbuild + ">\n"
           "  <ItemGroup>\n    <Filter Include=\"src\">\n"
           "      <UniqueIdentifier>{8e1c6e3a-1f0b-4c39-9d55-2f6f0b7d4a10}</UniqueIdentifier>\n"
           "    </Filter>\n  </ItemGroup>\n  <ItemGroup>\n" + items + "  </ItemGroup>\n</Project>\n";
}

const QByteArray filterItems = "    <ClCompile Include=\"src\\old.cpp\">\n      <Filter>src</Filter>\n    </ClCompile>\n";

const QByteArray settings = "{\n    \"sort\": {\n        \"BackupFile\": true,\n        \"BakSuffix\": \"orig\",\n"
                            "        \"LastPath\": \"C:\\\\work\",\n        \"UsingLayer\": 3\n    }\n}";

// The text in another encoding, with its byte order mark; the declaration says so too.
QByteArray utf16(const QByteArray &utf8Text, bool bigEndian)
{
    QString text = QString::fromUtf8(utf8Text);
    text.replace(QStringLiteral("encoding=\"utf-8\""), QStringLiteral("encoding=\"utf-16\""));
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char hi = char(u >> 8);
        const char lo = char(u & 0xff);
        out += bigEndian ? QByteArray() + hi + lo : QByteArray() + lo + hi;
    }
    return out;
}

QByteArray garbage()
{
    QRandomGenerator random(20240607);
    QByteArray out(64 * 1024, Qt::Uninitialized);
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

QByteArray nested(const QByteArray &open, const QByteArray &close, int depth)
{
    return open.repeated(depth) + close.repeated(depth);
}

QByteArray laughs()
{
    QByteArray out = "<?xml version=\"1.0\"?>\n<!DOCTYPE Project [\n <!ENTITY lol0 \"lololololololololololololol\">\n";
    for (int i = 1; i < 10; ++i) {
        out += " <!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            out += "&lol" + QByteArray::number(i - 1) + ';';
        out += "\">\n";
    }
    return out + "]>\n<Project " + msbuild + "><ItemGroup><ClCompile Include=\"&lol9;\" /></ItemGroup></Project>\n";
}

QByteArray externalEntity()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE Project [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
           "<Project " + msbuild + "><ItemGroup><ClCompile Include=\"&secret;\" /></ItemGroup></Project>\n";
}

QByteArray manyItems(int count, bool asFilters)
{
    QByteArray items;
    items.reserve(count * 64);
    for (int i = 0; i < count; ++i) {
        items += "    <ClCompile Include=\"src\\dir" + QByteArray::number(i % 100) + "\\file" + QByteArray::number(i) + ".cpp\"";
        items += asFilters ? "><Filter>src</Filter></ClCompile>\n" : " />\n";
    }
    return asFilters ? filtersWith(items) : projectWith(items);
}

// As many pairs, file-type lists and filter names, each one different.
QByteArray manySettings(int count)
{
    QByteArray pairs;
    QByteArray fileTypes;
    QByteArray filterNames;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray comma = i ? "," : "";
        pairs += comma + "{\"FileType\":\"x" + n + "\",\"FilterName\":\"F\"}";
        fileTypes += comma + "\"x" + n + ";y\"";
        filterNames += comma + "\"Filter " + n + "\"";
    }
    return "{\"sort\":{\"FileTypePair\":[" + pairs + "],\"LastFileType\":[" + fileTypes
            + "],\"LastFilterName\":[" + filterNames + "]}}";
}

void say(const QByteArray &key, qint64 value)
{
    const QByteArray line = key + ' ' + QByteArray::number(value) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

// The child side: one reader on one file, its outcome on standard output.
int childMain(const QStringList &args)
{
#if defined(Q_OS_UNIX) && !defined(KESTRUM_SANITIZED)
    const rlim_t limit = rlim_t(memoryLimitMb) * 1024 * 1024;
    const rlimit memory{limit, limit};
    setrlimit(RLIMIT_AS, &memory);
#elif defined(Q_OS_WIN) && !defined(KESTRUM_SANITIZED)
    // The process stays in the job, and under its cap, until it ends.
    if (const HANDLE job = ::CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = SIZE_T(memoryLimitMb) * 1024 * 1024;
        if (::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            ::AssignProcessToJobObject(job, ::GetCurrentProcess());
    }
#endif
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QString reader = args.value(0);
    if (reader == QLatin1String("project")) {
        ProjectItemList items;
        say("result", items.load(args.value(1)));
        say("items", items.size());
        qsizetype longest = 0;
        for (const ProjectItem &item : items)
            longest = qMax(longest, item.include().size());
        say("longest", longest);
    } else if (reader == QLatin1String("settings")) {
        CfgSort loaded;
        say("result", loaded.loadFile(args.value(1)));
        say("pairs", loaded.FileTypePair.size());
        say("lastPath", loaded.LastPath.size());
        // Entries merged after the built-in ones.
        say("history", loaded.LastFileType.size() + loaded.LastFilterName.size() - CfgSort().LastFileType.size()
                               - CfgSort().LastFilterName.size());
        say("bakSuffixChanged", loaded.BakSuffix != QLatin1String("bak"));
    } else {
        CfgSort *cfg = CfgSort::createInstance(0);
        cfg->addFileTypePair(QStringLiteral("cpp;c"), QStringLiteral("源文件"));
        cfg->addFileTypePair(QStringLiteral("*.*"), QStringLiteral("其它文件"));
        ProjectItemList items;
        items.load(args.value(1));
        FiltersDocument doc;
        const int loaded = doc.load(args.value(2));
        say("load", loaded);
        if (loaded == 0) {
            doc.addMissingItems(items);
            doc.assignFilters();
            say("save", doc.save(args.value(2)));
        }
        say("code", doc.code);
        std::printf("message %s\n", doc.message().toUtf8().constData());
        CfgSort::destroyInstance();
    }
    std::fflush(stdout);
    return 0;
}

struct Outcome
{
    QMap<QByteArray, QByteArray> values;
    QString failure;
    qint64 value(const char *key) const { return values.value(key, "-999").toLongLong(); }
};

// Runs one reader in a child and collects what it printed; a crash, a failed sanitizer check,
// the memory limit or the hang limit become the failure text.
Outcome runChild(const QStringList &args)
{
    Outcome outcome;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef KESTRUM_SANITIZED
    for (const char *name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const QString key = QLatin1String(name);
        const QString current = env.value(key);
        env.insert(key, (current.isEmpty() ? QString() : current + QLatin1Char(':'))
                                + QStringLiteral("hard_rss_limit_mb=%1").arg(memoryLimitMb));
    }
#endif
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!child.waitForFinished(hangLimitMs)) {
        child.kill();
        child.waitForFinished();
        outcome.failure = QStringLiteral("no result within the hang limit (%1 s)").arg(hangLimitMs / 1000);
        return outcome;
    }
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError()).right(4000);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        outcome.failure = QStringLiteral("the reader crashed or failed (exit code %1):\n%2").arg(child.exitCode()).arg(errors);
        return outcome;
    }
    for (QByteArray line : child.readAllStandardOutput().split('\n')) {
        // The child writes in text mode, which ends each line with "\r\n" on Windows.
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            outcome.values.insert(line.left(space), line.mid(space + 1));
    }
    return outcome;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class tst_BadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void projectReader_data() { table(); }
    void projectReader();
    void settingsReader_data() { table(); }
    void settingsReader();
    void organize_data() { table(); }
    void organize();
    void sameBytesInEveryProcess();

private:
    void table();
    QTemporaryDir dir;
};

void tst_BadInput::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
}

// One row per kind of bad input, with what each reader must make of it. For the organize
// step: the project it runs with, and what becomes of the filters file: readable, its items
// survive ("kept"); unparsable, it is rebuilt from the project, its old content kept in the
// backup ("rebuilt"); well-formed but too deep to load, it stays as it is ("refused").
void tst_BadInput::table()
{
    QTest::addColumn<QByteArray>("project");
    QTest::addColumn<int>("projectResult");
    QTest::addColumn<int>("projectItems");
    QTest::addColumn<int>("longestInclude");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("settingsResult");
    QTest::addColumn<int>("settingsPairs");
    QTest::addColumn<int>("settingsLastPath");
    QTest::addColumn<int>("settingsHistory");
    QTest::addColumn<QByteArray>("organizeProject");
    QTest::addColumn<QByteArray>("filters");
    QTest::addColumn<QString>("filtersOutcome"); // kept, rebuilt or refused

    const QString kept = QStringLiteral("kept");
    const QString rebuilt = QStringLiteral("rebuilt");
    const QByteArray project = projectWith(twoItems);
    const QByteArray filters = filtersWith(filterItems);
    const QByteArray utf8Bom = "\xEF\xBB\xBF";
    const QByteArray deepProject = projectWith(twoItems).replace("</Project>", nested("<a>", "</a>", 100000) + "</Project>");
    const QByteArray deepFilters = filtersWith(filterItems).replace("</Project>", nested("<a>", "</a>", 100000) + "</Project>");
    const QByteArray hugeInclude(10 * 1024 * 1024, 'x');
    const QByteArray hugeProject = projectWith("    <ClCompile Include=\"src\\" + hugeInclude + ".cpp\" />\n");
    const QByteArray hugeFilters = filtersWith("    <ClCompile Include=\"src\\" + hugeInclude + ".cpp\"><Filter>src</Filter></ClCompile>\n");
    const QByteArray hugeSettings = "{\"sort\":{\"LastPath\":\"" + hugeInclude + "\"}}";

    QTest::newRow("UTF-16 LE with BOM")
            << utf16(project, false) << 0 << 2 << 12 << utf16(settings, false) << -1 << 0 << 0 << 0
            << project << utf16(filters, false) << kept;
    QTest::newRow("UTF-16 BE with BOM")
            << utf16(project, true) << 0 << 2 << 12 << utf16(settings, true) << -1 << 0 << 0 << 0
            << project << utf16(filters, true) << kept;
    QTest::newRow("UTF-8 BOM")
            << utf8Bom + project << 0 << 2 << 12 << utf8Bom + settings << -1 << 0 << 0 << 0
            << project << utf8Bom + filters << kept;
    QTest::newRow("cut off in the middle")
            << project.left(project.size() / 2) << -1 << 0 << 0 << settings.left(settings.size() / 2) << -1 << 0 << 0 << 0
            << project << filters.left(filters.size() / 2) << rebuilt;
    QTest::newRow("binary garbage")
            << garbage() << -1 << 0 << 0 << garbage() << -1 << 0 << 0 << 0
            << project << garbage() << rebuilt;
    // Deeper than any real file. The project reader builds no tree and reads it whole; the
    // filters file is refused before a DOM is built, since Qt's DOM takes quadratic time to
    // build it and recursion to free it.
    QTest::newRow("nested 100000 deep")
            << deepProject << 0 << 2 << 12
            << "{\"sort\":{\"FileTypePair\":" + nested("[", "]", 100000) + "}}" << -1 << 0 << 0 << 0
            << project << deepFilters << QStringLiteral("refused");
    QTest::newRow("attribute of 10 MB")
            << hugeProject << 0 << 1 << int(hugeInclude.size()) + 8 << hugeSettings << 0 << 0 << int(hugeInclude.size()) << 0
            << hugeProject << hugeFilters << kept;
    QTest::newRow("billion laughs")
            << laughs() << -1 << 0 << 0 << laughs() << -1 << 0 << 0 << 0
            << project << laughs() << rebuilt;
    // An entity that names a file is never read in; such a file counts as unparsable.
    QTest::newRow("external entity")
            << externalEntity() << -1 << 0 << 0 << externalEntity() << -1 << 0 << 0 << 0
            << project << externalEntity() << rebuilt;
    // Well-formed and shallow, but with markup that a quick scan for depth could misread.
    const QByteArray oddComments = QByteArray("    <!--><-->\n    <?x?>\n").repeated(200);
    QTest::newRow("comments that open with '>'")
            << projectWith(twoItems + oddComments) << 0 << 2 << 12 << projectWith(oddComments) << -1 << 0 << 0 << 0
            << project << filtersWith(filterItems + oddComments) << kept;
    QTest::newRow("100000 items")
            << manyItems(100000, false) << 0 << 100000 << 23 << manySettings(100000) << 0 << 100000 << 0 << 200000
            << manyItems(100000, false) << manyItems(100000, true) << kept;
}

void tst_BadInput::projectReader()
{
    QFETCH(QByteArray, project);
    QFETCH(int, projectResult);
    QFETCH(int, projectItems);
    QFETCH(int, longestInclude);

    const QString path = dir.filePath(QStringLiteral("bad.vcxproj"));
    QVERIFY(writeFile(path, project));
    const Outcome outcome = runChild({QStringLiteral("project"), path});
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QCOMPARE(outcome.value("result"), projectResult);
    QCOMPARE(outcome.value("items"), projectItems);
    QCOMPARE(outcome.value("longest"), longestInclude);
}

void tst_BadInput::settingsReader()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, settingsResult);
    QFETCH(int, settingsPairs);
    QFETCH(int, settingsLastPath);
    QFETCH(int, settingsHistory);

    const QString path = dir.filePath(QStringLiteral("kestrum.cfg"));
    QVERIFY(writeFile(path, settings));
    const Outcome outcome = runChild({QStringLiteral("settings"), path});
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QCOMPARE(outcome.value("result"), settingsResult);
    // Nothing is taken from a file that does not parse; what parses is taken whole.
    QCOMPARE(outcome.value("bakSuffixChanged"), settingsResult == 0 ? 1 : 0);
    QCOMPARE(outcome.value("pairs"), settingsPairs);
    QCOMPARE(outcome.value("lastPath"), settingsLastPath);
    QCOMPARE(outcome.value("history"), settingsHistory);
}

void tst_BadInput::organize()
{
    QFETCH(QByteArray, organizeProject);
    QFETCH(QByteArray, filters);
    QFETCH(QString, filtersOutcome);

    QTemporaryDir work;
    QVERIFY2(work.isValid(), qPrintable(work.errorString()));
    const QString projectPath = work.filePath(QStringLiteral("bad.vcxproj"));
    const QString filtersPath = projectPath + QStringLiteral(".filters");
    QVERIFY(writeFile(projectPath, organizeProject));
    QVERIFY(writeFile(filtersPath, filters));

    const Outcome outcome = runChild({QStringLiteral("organize"), projectPath, filtersPath});
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    if (filtersOutcome == QLatin1String("refused")) {
        QCOMPARE(outcome.value("load"), -1);
        QCOMPARE(outcome.value("code"), -1);
        QCOMPARE(outcome.values.value("message"), QStringLiteral("xml串解析失败。").toUtf8());
        QCOMPARE(contentOf(filtersPath), filters);
        QCOMPARE(contentOf(filtersPath + QStringLiteral(".bak")), filters);
        return;
    }
    QCOMPARE(outcome.value("load"), 0);
    QCOMPARE(outcome.value("save"), 0);
    QCOMPARE(outcome.value("code"), 0);
    QCOMPARE(outcome.values.value("message"), QByteArray());

    // The old file, whatever it held, is in the backup byte for byte.
    QCOMPARE(contentOf(filtersPath + QStringLiteral(".bak")), filters);

    // The new file is UTF-8 without a BOM, parses again, and holds the project's items and,
    // when the old one was readable, the old items too.
    const QByteArray saved = contentOf(filtersPath);
    QVERIFY(!saved.startsWith("\xEF\xBB\xBF") && !saved.startsWith("\xFF\xFE") && !saved.startsWith("\xFE\xFF"));
    QDomDocument doc;
    QVERIFY2(doc.setContent(saved, false), saved.left(300).constData());
    QSet<QString> includes;
    for (const QDomElement &group : descendantElements(doc.documentElement(), QStringLiteral("ItemGroup"))) {
        for (QDomElement child = group.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() != QLatin1String("Filter"))
                includes.insert(child.attribute(QStringLiteral("Include")).toCaseFolded());
        }
    }
    ProjectItemList expected;
    QCOMPARE(expected.load(projectPath), 0);
    if (filtersOutcome == QLatin1String("kept")) {
        const qsizetype projectItems = expected.size();
        QCOMPARE(expected.load(filtersPath + QStringLiteral(".bak")), 0);
        // An old file that is readable loses nothing, also not its own items.
        QVERIFY(expected.size() >= projectItems);
    }
    for (const ProjectItem &item : expected) {
        if (item.tag() == QLatin1String("Filter"))
            continue;
        if (!includes.contains(item.include().toCaseFolded()))
            QFAIL(qPrintable(QStringLiteral("missing item ") + item.include().left(80)));
    }
    QVERIFY(!saved.contains("root:"));
}

// Qt's DOM keeps attributes in a hash seeded afresh in every process. What is written must
// not depend on it: a second run over an unchanged project, in a new process, writes the same
// bytes, or version control would show a change after every run.
void tst_BadInput::sameBytesInEveryProcess()
{
    QTemporaryDir work;
    QVERIFY2(work.isValid(), qPrintable(work.errorString()));
    const QString projectPath = work.filePath(QStringLiteral("app.vcxproj"));
    const QString filtersPath = projectPath + QStringLiteral(".filters");
    QVERIFY(writeFile(projectPath, projectWith(twoItems)));
    // Elements with many attributes, so that two hash orders almost never agree by chance.
    QVERIFY(writeFile(filtersPath, filtersWith("    <ClCompile Include=\"src\\old.cpp\" Alpha=\"1\" Beta=\"2\" Gamma=\"3\" "
                                               "Delta=\"4\" Epsilon=\"5\" Zeta=\"6\"><Filter>src</Filter></ClCompile>\n")));

    const QStringList args{QStringLiteral("organize"), projectPath, filtersPath};
    const Outcome first = runChild(args);
    QVERIFY2(first.failure.isEmpty(), qPrintable(first.failure));
    QCOMPARE(first.value("save"), 0);
    const QByteArray written = contentOf(filtersPath);
    QVERIFY2(written.contains("<Project ToolsVersion=\"4.0\" xmlns="), written.constData());
    for (int run = 0; run < 5; ++run) {
        const Outcome again = runChild(args);
        QVERIFY2(again.failure.isEmpty(), qPrintable(again.failure));
        QCOMPARE(again.value("save"), 0);
        QCOMPARE(contentOf(filtersPath), written);
    }
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return childMain(app.arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    tst_BadInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_badinput.moc"
