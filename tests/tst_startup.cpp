#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "cfgsort.h"
#include "kestrum.h"
#include "kestrummain.h"
#include "xfilelistwidget.h"
#include "xlogger.h"
#include "xstatusbarlabel.h"
#include "heldopen.h"
#include "testfiles.h"
#include "unprivileged.h"

#ifdef Q_OS_UNIX
#include "rawtree.h"
#endif

namespace {


// What the program showed once it had started.
struct Shown
{
    bool called = false;
    bool singletonsReady = false;
    bool logRecords = false;
    QStringList listed;
    bool backupChecked = false;
    bool fromMidChecked = false;
    QStringList log;
    QString status;
};

// How the settings file is there when the program starts.
enum SettingsPlace { PlainFile, WriteOnlyFile, NoFile, DanglingLink };

// The log line that says a settings file was left alone, without its time stamp.
QString keptLine(const QString &path)
{
    return QStringLiteral("i 设置文件读取失败，退出时不会覆盖。文件= \"%1\" ").arg(path);
}

bool logHolds(const QStringList &log, const QString &message)
{
    for (const QString &line : log) {
        if (line.mid(20) == message)
            return true;
    }
    return false;
}

// KESTRUM_RUN_UNPRIVILEGED() for a test program without an application object: the re-run
// copies this program, whose path only such an object knows. The program under test makes
// its own application object later, so this one is gone again on return.
bool runHereUnprivileged()
{
    int argc = 1;
    char name[] = "tst_startup";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    return Unprivileged::runHere();
}

} // namespace

Q_DECLARE_METATYPE(SettingsPlace)

// The whole program, started as main starts it, in a working directory of its own. Each test
// runs the program in this process: it builds and takes down its own application object.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startAndExit_data();
    void startAndExit();
    void unloadedFileKept_data();
    void unloadedFileKept();
    void argumentNotText_data();
    void argumentNotText();

private:
    // Runs the program with arguments, as the system passes them; the window is closed as soon
    // as the event loop runs.
    int runProgram(const QByteArrayList &arguments, Shown &shown);
};

int TestStartup::runProgram(const QByteArrayList &arguments, Shown &shown)
{
    QByteArrayList storage{QByteArrayLiteral("kestrum")};
    storage << arguments;
    QList<char *> argv;
    for (QByteArray &bytes : storage)
        argv << bytes.data();
    argv << nullptr;
    int argc = int(storage.size());

    // The program installs its own message handler; the test's comes back afterwards.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(testHandler);
    const int exitCode = kestrumMain(argc, argv.data(), [&shown](Kestrum &window) {
        shown.called = true;
        shown.singletonsReady = CfgSort::instance() && XLogger::instance() && window.isVisible();
        qWarning("probe from the test");
        shown.logRecords = XLogger::instance() && !XLogger::instance()->lines().isEmpty()
            && XLogger::instance()->lines().last().endsWith(QLatin1String("probe from the test"));
        auto *list = window.findChild<XFileListWidget *>(QStringLiteral("twFiles"));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            shown.listed << list->topLevelItem(i)->text(1);
        shown.backupChecked = window.findChild<QCheckBox *>(QStringLiteral("cbBackupFile"))->isChecked();
        shown.fromMidChecked = window.findChild<QRadioButton *>(QStringLiteral("rbFromMid"))->isChecked();
        shown.log = XLogger::instance()->lines();
        shown.status = window.findChild<XStatusBarLabel *>()->text();
        // A change in the window reaches the settings file at exit.
        window.findChild<QSpinBox *>(QStringLiteral("spUsingLayer"))->setValue(7);
        QTimer::singleShot(0, &window, &QWidget::close);
    });
    qInstallMessageHandler(testHandler);
    return exitCode;
}

// settings: the settings file's content ("<none>": no file, "<dir>": a directory in its place);
// "@" in an argument stands for the working directory. saved: written at exit; otherwise what
// was there stays as it was.
void TestStartup::startAndExit_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("backupShown");
    QTest::addColumn<bool>("saved");

    const QByteArray none("<none>");
    QTest::newRow("no settings file, no argument") << none << QStringList() << QStringList() << true << true;
    QTest::newRow("settings file that does not parse")
        << QByteArray("{ \"sort\": ") << QStringList() << QStringList() << true << false;
    QTest::newRow("settings file with a signature")
        << QByteArray("\xEF\xBB\xBF{}") << QStringList() << QStringList() << true << false;
    QTest::newRow("settings file read")
        << QByteArray("{\"sort\": {\"BackupFile\": false, \"SortByPathRefer\": 3, \"UsingLayer\": 2}}")
        << QStringList() << QStringList() << false << true;
    QTest::newRow("settings path is a directory") << QByteArray("<dir>") << QStringList() << QStringList() << true
                                                  << false;
    QTest::newRow("existing project") << none << QStringList{"@/p.vcxproj"} << QStringList{"p.vcxproj"} << true
                                      << true;
    QTest::newRow("relative path") << none << QStringList{"sub/q.vcxproj"} << QStringList{"q.vcxproj"} << true
                                   << true;
    QTest::newRow("existing directory") << none << QStringList{"@/sub"} << QStringList{"sub"} << true << true;
    QTest::newRow("missing path") << none << QStringList{"@/none.vcxproj"} << QStringList() << true << true;
    QTest::newRow("several arguments") << none << QStringList{"@/p.vcxproj", "@/sub/q.vcxproj"}
                                       << QStringList{"p.vcxproj"} << true << true;
    QTest::newRow("missing path, then an existing one")
        << none << QStringList{"@/none.vcxproj", "@/p.vcxproj"} << QStringList() << true << true;
}

void TestStartup::startAndExit()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, listed);
    QFETCH(bool, backupShown);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("p.vcxproj")), "<Project/>"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("sub/q.vcxproj")), "<Project/>"));
    const QString settingsFile = dir.filePath(QStringLiteral("kestrum.cfg"));
    if (settings == "<dir>")
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("kestrum.cfg")));
    else if (settings != "<none>")
        QVERIFY(writeFile(settingsFile, settings));
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), dir.path());

    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QByteArrayList argv;
    for (const QString &argument : std::as_const(arguments))
        argv << argument.toLocal8Bit();
    Shown shown;
    const int exitCode = runProgram(argv, shown);
    QDir::setCurrent(oldCurrent);

    QCOMPARE(exitCode, 0);
    QVERIFY(shown.called);
    QVERIFY(shown.singletonsReady);
    QVERIFY(shown.logRecords);
    QCOMPARE(shown.listed, listed);
    QCOMPARE(shown.backupChecked, backupShown);
    QVERIFY(shown.fromMidChecked);
    // Both process-wide objects are gone once the program has returned.
    QVERIFY(!CfgSort::instance());
    QVERIFY(!XLogger::instance());

    if (!saved) {
        if (settings == "<dir>")
            QVERIFY(QFileInfo(settingsFile).isDir());
        else
            QCOMPARE(contentOf(settingsFile), settings);
        return;
    }
    QFile file(settingsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject sort = doc.object().value(QStringLiteral("sort")).toObject();
    QCOMPARE(sort.value(QStringLiteral("UsingLayer")).toInt(), 7);
    QCOMPARE(sort.value(QStringLiteral("BackupFile")).toBool(), backupShown);
    QCOMPARE(sort.value(QStringLiteral("FileTypePair")).toArray().size(), 5);
}

// A settings file that is there but does not load is neither read nor replaced: the window shows
// the defaults, the log says the file is left alone, and at exit it holds what it held. A file
// that is not there is written at exit, also through a link whose target is missing.
void TestStartup::unloadedFileKept_data()
{
    QTest::addColumn<SettingsPlace>("place");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("kept");

    // What the user had: backups off, suffix "orig", from the right, 4 levels.
    const QByteArray members = R"("BackupFile": false, "BakSuffix": "orig", "SortByPathRefer": 1, "UsingLayer": 4)";
    const QByteArray valid = "{\"sort\": {" + members + "}}";
    const QString wide = QString::fromUtf8(valid);

    QTest::newRow("trailing comma") << PlainFile << QByteArray("{\"sort\": {" + members + ",}}") << true;
    QTest::newRow("byte-order mark") << PlainFile << QByteArray("\xEF\xBB\xBF" + valid) << true;
    QTest::newRow("UTF-16")
        << PlainFile
        << QByteArray("\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2))
        << true;
    QTest::newRow("invalid UTF-8 byte in a string")
        << PlainFile << QByteArray(R"({"sort": {"BackupFile": false, "BakSuffix": "or)" "\xFF" R"(ig"}})") << true;
    QTest::newRow("nested past the depth limit")
        << PlainFile
        << QByteArray("{\"sort\": {" + members + ", \"LastFileType\": " + QByteArray(2000, '[')
                      + QByteArray(2000, ']') + "}}")
        << true;
    QTest::newRow("character after the root") << PlainFile << QByteArray(valid + " x") << true;
    QTest::newRow("write-only file") << WriteOnlyFile << valid << true;
    QTest::newRow("no file") << NoFile << QByteArray() << false;
#ifdef Q_OS_UNIX
    QTest::newRow("link to a missing file") << DanglingLink << QByteArray() << false;
#endif
}

void TestStartup::unloadedFileKept()
{
    QFETCH(SettingsPlace, place);
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);
    if (place == WriteOnlyFile && !runHereUnprivileged())
        return;

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString settingsFile = dir.filePath(QStringLiteral("kestrum.cfg"));
    if (place == PlainFile || place == WriteOnlyFile)
        QVERIFY(writeFile(settingsFile, content));
    if (place == DanglingLink)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("target.cfg")), settingsFile));
    std::unique_ptr<HeldOpen> held;
    if (place == WriteOnlyFile) {
#ifdef Q_OS_WIN
        // Windows cannot take read access away, but another program holding the file open can.
        held = std::make_unique<HeldOpen>(settingsFile, HeldOpen::ShareNothing);
        QVERIFY(held->isOpen());
#else
        QVERIFY(QFile::setPermissions(settingsFile, QFileDevice::WriteOwner));
#endif
    }

    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString shownPath = QDir::current().absoluteFilePath(QStringLiteral("kestrum.cfg"));
    Shown shown;
    const int exitCode = runProgram(QByteArrayList(), shown);
    QDir::setCurrent(oldCurrent);
    held.reset();
    if (place == WriteOnlyFile)
        QVERIFY(QFile::setPermissions(settingsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QCOMPARE(exitCode, 0);
    QVERIFY(shown.called);
    // The defaults are shown either way.
    QVERIFY(shown.backupChecked);
    QVERIFY(shown.fromMidChecked);
    if (kept) {
        QCOMPARE(contentOf(settingsFile), content);
        QVERIFY(logHolds(shown.log, keptLine(shownPath)));
        return;
    }
    QVERIFY(!logHolds(shown.log, keptLine(shownPath)));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(contentOf(settingsFile), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value(QStringLiteral("sort")).toObject().value(QStringLiteral("UsingLayer")).toInt(), 7);
}

// An argument whose bytes are not UTF-8: its text names another file or none. files: below
// the working directory; "@" stands for it in argument and refused, which is the path as the
// log shows it; listed: what the list holds then.
void TestStartup::argumentNotText_data()
{
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("folder") << QByteArrayList{"caf\xe9/p.vcxproj", "caf\xe9/p.vcxproj.filters"}
                            << QByteArray("@/caf\xe9/p.vcxproj") << QStringLiteral("@/caf\\xe9/p.vcxproj")
                            << QStringList();
    QTest::newRow("folder beside the folder its text names")
            << QByteArrayList{"caf\xe9/p.vcxproj", "caf\xef\xbf\xbd/p.vcxproj"} << QByteArray("@/caf\xe9/p.vcxproj")
            << QStringLiteral("@/caf\\xe9/p.vcxproj") << QStringList();
    QTest::newRow("relative path, file name") << QByteArrayList{"q\xe9.vcxproj"} << QByteArray("q\xe9.vcxproj")
                                              << QStringLiteral("q\\xe9.vcxproj") << QStringList();
    // Valid UTF-8, also the bytes of U+FFFD, is text.
    QTest::newRow("UTF-8 names") << QByteArrayList{"工程/caf\xef\xbf\xbd/p.vcxproj"}
                                 << QByteArray("@/工程/caf\xef\xbf\xbd/p.vcxproj") << QString()
                                 << QStringList{"p.vcxproj"};
}

void TestStartup::argumentNotText()
{
#ifndef Q_OS_UNIX
    QSKIP("names that are not UTF-8 are made on Unix only");
#else
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArray, argument);
    QFETCH(QString, refused);
    QFETCH(QStringList, listed);

    RawTree dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(dir.make(files));
    argument.replace('@', dir.bytes());
    refused.replace(QLatin1Char('@'), dir.path());

    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    Shown shown;
    const int exitCode = runProgram({argument}, shown);
    QDir::setCurrent(oldCurrent);

    QCOMPARE(exitCode, 0);
    QVERIFY(shown.called);
    QCOMPARE(shown.listed, listed);
    QStringList refusals;
    for (const QString &line : std::as_const(shown.log)) {
        if (line.mid(20).startsWith(QStringLiteral("w 路径含有")))
            refusals << line.mid(20);
    }
    const QString line = QStringLiteral("w 路径含有不能以文本表示的字节，未加入列表。路径= \"%1\" ").arg(refused);
    QCOMPARE(refusals, refused.isEmpty() ? QStringList() : QStringList{line});
    const QString status = QStringLiteral("部分工程文件的路径不能以文本表示，未加入列表，详见日志。");
    QCOMPARE(shown.status, refused.isEmpty() ? QString() : status);
#endif
}

QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
