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

#include "cfgsort.h"
#include "kestrum.h"
#include "kestrummain.h"
#include "xfilelistwidget.h"
#include "xlogger.h"
#include "testfiles.h"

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
};

} // namespace

// The whole program, started as main starts it, in a working directory of its own. Each test
// runs the program in this process: it builds and takes down its own application object.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startAndExit_data();
    void startAndExit();

private:
    // Runs the program with arguments; the window is closed as soon as the event loop runs.
    int runProgram(const QStringList &arguments, Shown &shown);
};

int TestStartup::runProgram(const QStringList &arguments, Shown &shown)
{
    QByteArrayList storage{QByteArrayLiteral("kestrum")};
    for (const QString &argument : arguments)
        storage << argument.toLocal8Bit();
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
        // A change in the window reaches the settings file at exit.
        window.findChild<QSpinBox *>(QStringLiteral("spUsingLayer"))->setValue(7);
        QTimer::singleShot(0, &window, &QWidget::close);
    });
    qInstallMessageHandler(testHandler);
    return exitCode;
}

// settings: the settings file's content ("<none>": no file, "<dir>": a directory in its place);
// "@" in an argument stands for the working directory.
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
        << QByteArray("{ \"sort\": ") << QStringList() << QStringList() << true << true;
    QTest::newRow("settings file with a signature")
        << QByteArray("\xEF\xBB\xBF{}") << QStringList() << QStringList() << true << true;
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
    Shown shown;
    const int exitCode = runProgram(arguments, shown);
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
        QVERIFY(QFileInfo(settingsFile).isDir());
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

QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
