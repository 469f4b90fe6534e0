#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

#include "atomicsave.h"
#include "cfgsort.h"
#include "filtersdocument.h"
#include "heldopen.h"
#include "projectitem.h"
#include "projectitemlist.h"
#include "unprivileged.h"
#include "xlogger.h"

// Saving a user's file under faults: the saving process killed at any moment, writes, syncs,
// links and renames that fail, files and directories that refuse writing. Whatever happens,
// the file holds either its whole old content or its whole new content.
//
// The test program is also the process that gets killed or faulted: run with --kill-child
// or --fault-child it saves and reports on its standard output.

namespace {

const char msbuildNamespace[] = "http://schemas.microsoft.com/developer/msbuild/2003";

// A filters file of some megabytes; variants differ in every item and in length.
QByteArray bigFilters(int variant, int items)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project xmlns=\"";
    out += msbuildNamespace;
    out += "\">\n <ItemGroup>\n  <Filter Include=\"v" + QByteArray::number(variant) + "\">\n"
           "   <UniqueIdentifier>{0d7f4b1e-3c52-4f0a-9b1d-6e2a8c9f" + QByteArray::number(1000 + variant) + "}</UniqueIdentifier>\n"
           "  </Filter>\n </ItemGroup>\n <ItemGroup>\n";
    for (int i = 0; i < items; ++i) {
        out += "  <ClCompile Include=\"src\\v" + QByteArray::number(variant) + "\\file" + QByteArray::number(i)
                + ".cpp\">\n   <Filter>v" + QByteArray::number(variant) + "</Filter>\n  </ClCompile>\n";
    }
    out += " </ItemGroup>\n</Project>\n";
    return out;
}

const QByteArray smallFilters = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project xmlns=\"") + msbuildNamespace
        + "\">\n <ItemGroup>\n  <ClCompile Include=\"old.cpp\" />\n </ItemGroup>\n</Project>\n";

const QByteArray oldSettings = "{\n    \"sort\": {\n        \"BakSuffix\": \"old\"\n    }\n}";

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The exit code of a mounting child that was not given the right to mount.
constexpr int BindUnavailable = 77;

#ifdef Q_OS_UNIX
ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
#endif

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A child that saves in a loop until it is killed: "saving n" before each save and
// "saved n <microseconds>" after it. Bounded, so that a lost parent does not leave it running.
int killChild(const QStringList &args)
{
    const QString mode = args.value(0);
    const QString target = args.value(1);
    QByteArray contents[2];
    FiltersDocument documents[2];
    CfgSort::createInstance(0)->BackupFile = false;
    if (mode != QLatin1String("document")) {
        contents[0] = contentOf(args.value(2));
        contents[1] = contentOf(args.value(3));
    } else {
        for (int i = 0; i < 2; ++i) {
            if (documents[i].load(args.value(2 + i)) != 0)
                return 2;
            // What a save of this document writes, for the parent to compare with.
            const QString reference = target + QStringLiteral(".ref") + QString::number(i);
            if (!QFileInfo::exists(reference) && documents[i].save(reference) != 0)
                return 3;
        }
    }
    say("ready");
    QElapsedTimer timer;
    for (int n = 0; n < 1000; ++n) {
        say("saving " + QByteArray::number(n));
        timer.start();
        const bool saved = mode != QLatin1String("document")
                ? AtomicSave::save(target, contents[n % 2]) == AtomicSave::Saved
                : documents[n % 2].save(target) == 0;
        if (!saved)
            return 4;
        say("saved " + QByteArray::number(n) + ' ' + QByteArray::number(timer.nsecsElapsed() / 1000));
    }
    return 5;
}

// A child that saves once: the filters document or the settings. It prints the result, the
// message and the log lines.
int faultChild(const QStringList &args)
{
    const QString kind = args.value(0);
    const QString target = args.value(1);
    XLogger::createInstance(0);
    qInstallMessageHandler(messageHandler);
    CfgSort *cfg = CfgSort::createInstance(0);
    cfg->BackupFile = false;
    int result = 0;
    QString message;
    if (kind.startsWith(QLatin1String("filters"))) {
        // "filters, backups on": the load's backup may fail too, and is reported as the save is.
        cfg->BackupFile = kind.endsWith(QLatin1String("backups on"));
        FiltersDocument doc;
        result = doc.load(target);
        if (result == 0) {
            ProjectItemList items;
            items.append(ProjectItem(QStringLiteral("ClCompile"), QStringLiteral("src\\new.cpp")));
            doc.addMissingItems(items);
            doc.assignFilters();
            result = doc.save(target);
        }
        if (doc.code != result)
            return 3;
        message = doc.message();
    } else if (kind.startsWith(QLatin1String("bytes "))) {
        // "bytes N": N bytes through AtomicSave itself; the message is its reason.
        const AtomicSave::Result saved = AtomicSave::save(target, QByteArray(kind.mid(6).toInt(), 'x'), &message);
        result = saved == AtomicSave::Saved ? 0 : -1;
    } else {
        cfg->BakSuffix = QStringLiteral("new");
        result = cfg->saveFile(target);
    }
    say("result " + QByteArray::number(result));
    say("message " + message.toUtf8());
    for (const QString &line : XLogger::instance()->lines())
        say("log " + line.toUtf8());
    CfgSort::destroyInstance();
    XLogger::destroyInstance();
    return 0;
}

// What the fault child writes when nothing fails: the settings it saves, or the old filters
// file with the new item added and filed (its new filter carries a fresh GUID).
bool isWholeNewContent(const QString &kind, const QByteArray &content)
{
    if (kind == QLatin1String("settings")) {
        QTemporaryDir dir;
        CfgSort cfg;
        cfg.BackupFile = false;
        cfg.BakSuffix = QStringLiteral("new");
        const QString path = dir.filePath(QStringLiteral("expected.cfg"));
        return dir.isValid() && cfg.saveFile(path) == 0 && contentOf(path) == content;
    }
    ProjectItemList items;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.filters"));
    if (!dir.isValid() || !writeFile(path, content) || items.load(path) != 0)
        return false;
    QStringList includes;
    for (const ProjectItem &item : items)
        includes << item.include();
    return includes.contains(QStringLiteral("old.cpp")) && includes.contains(QStringLiteral("src\\new.cpp"))
            && content.endsWith("</Project>\n");
}

// The child inherits the sanitizer settings; a preloaded library must not upset ASan.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("verify_asan_link_order=0"));
    return env;
}

#ifdef KESTRUM_FAULTSHIM
// What a fault child reported: the result of its save, the message and the log lines.
struct FaultRun
{
    bool finished = false; // ran to its end and exited normally
    QString errors;
    int result = 1;
    QString message;
    QStringList log;
};

// Runs a fault child that saves `target` with the fault library preloaded and told by
// `faults` (KESTRUM_FAULT_* variables) what to break.
FaultRun runFaultChild(const QString &kind, const QString &target, const QList<QPair<QString, QString>> &faults)
{
    QProcess child;
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KESTRUM_FAULTSHIM));
    for (const auto &fault : faults)
        env.insert(fault.first, fault.second);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fault-child"), kind, target});
    FaultRun run;
    run.finished = child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("result "))
            run.result = line.mid(7).toInt();
        else if (line.startsWith("message "))
            run.message = QString::fromUtf8(line.mid(8));
        else if (line.startsWith("log "))
            run.log.append(QString::fromUtf8(line.mid(4)));
    }
    return run;
}
#endif

} // namespace

class tst_SaveFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSaving_data();
    void killedWhileSaving();
#ifdef KESTRUM_FAULTSHIM
    void injectedFaults_data();
    void injectedFaults();
    void backupSyncFaults_data();
    void backupSyncFaults();
    void inPlaceFaults_data();
    void inPlaceFaults();
    void fullDiskReason_data();
    void fullDiskReason();
#endif
#ifdef Q_OS_LINUX
    void mountedFile_data();
    void mountedFile();
#endif
    void refusedWrite_data();
    void refusedWrite();
#ifdef Q_OS_WIN
    void replaceRefusedWhileHeld_data();
    void replaceRefusedWhileHeld();
#endif
};

void tst_SaveFaults::killedWhileSaving_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("AtomicSave::save, 2 MB and 1.5 MB") << QStringLiteral("atomic");
#ifdef Q_OS_UNIX
    QTest::newRow("AtomicSave::save in place (a second hard link), 2 MB and 1.5 MB") << QStringLiteral("in place");
#endif
    QTest::newRow("FiltersDocument::save, 300 kB and 200 kB") << QStringLiteral("document");
}

void tst_SaveFaults::killedWhileSaving()
{
    QFETCH(QString, mode);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString target = dir.filePath(QStringLiteral("big.vcxproj.filters"));
    QStringList childArgs{QStringLiteral("--kill-child"), mode, target};

    // The atomic saver writes the two sources as they are; the document saver loads them and
    // writes what its serialiser makes of them, which it leaves beside the target first.
    const bool atomic = mode != QLatin1String("document");
    const bool inPlace = mode == QLatin1String("in place");
    QList<QByteArray> whole;
    for (int i = 0; i < 2; ++i) {
        const QString source = dir.filePath(QStringLiteral("source%1.filters").arg(i));
        const QByteArray content = atomic ? bigFilters(i, 30000 - 10000 * i) : bigFilters(i, 3000 - 1000 * i);
        QVERIFY(writeFile(source, content));
        childArgs << source;
        if (atomic)
            whole << content;
    }
    const QByteArray initial = atomic ? whole.at(0) : bigFilters(2, 100);
    QVERIFY(writeFile(target, initial));
    const QString link = dir.filePath(QStringLiteral("other.vcxproj.filters"));
#ifdef Q_OS_UNIX
    if (inPlace)
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
#endif

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("kill moments from seed %u", seed);
    QRandomGenerator random(seed);
    const QDeadlineTimer budget(60 * 1000);
    int trials = 0;
    int foundOld = 0;
    qint64 saveMicros = 1000;
    for (; trials < 200 && !budget.hasExpired(); ++trials) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));

        // Kill after a random number of saves have begun, at a random point of the next one.
        const int savesBegun = 1 + int(random.bounded(3));
        int seen = 0;
        QByteArray pending;
        while (seen < savesBegun) {
            if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
                child.kill();
                child.waitForFinished();
                QFAIL(qPrintable(QStringLiteral("the saving child stopped early:\n") + QString::fromLocal8Bit(child.readAllStandardError())));
            }
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line == "ready" && whole.size() < 2) {
                    whole = {contentOf(target + QStringLiteral(".ref0")), contentOf(target + QStringLiteral(".ref1"))};
                } else if (line.startsWith("saving ")) {
                    ++seen;
                } else if (line.startsWith("saved ")) {
                    saveMicros = qMax<qint64>(1, line.split(' ').value(2).toLongLong());
                }
            }
        }
        // Spreads the kill across open, write, sync, link and rename; it waits for nothing.
        QElapsedTimer spread;
        spread.start();
        const qint64 spreadNanos = qint64(random.bounded(quint32(saveMicros))) * 1000;
        while (spread.nsecsElapsed() < spreadNanos) {
        }
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QByteArray now = contentOf(target);
        bool recoverable = now == initial || whole.contains(now);
        if (inPlace) {
            // Both names are the one file; a write in place cut short leaves the old content
            // in a copy beside it, on disk before the file was touched.
            QCOMPARE(contentOf(link), now);
            const QStringList copies = QDir(dir.path()).entryList({QFileInfo(target).fileName() + QStringLiteral(".kestrum-*")},
                                                                  QDir::Files | QDir::Hidden);
            for (const QString &copy : copies) {
                const QByteArray kept = contentOf(dir.filePath(copy));
                recoverable = recoverable || kept == initial || whole.contains(kept);
                QVERIFY(QFile::remove(dir.filePath(copy)));
            }
        }
        QVERIFY2(recoverable,
                 qPrintable(QStringLiteral("trial %1 left %2 bytes that are neither the old nor the new content")
                                    .arg(trials).arg(now.size())));
        if (now == initial)
            ++foundOld;
        // Whatever the killed save left behind must not stand in the way of the next one.
        QString error;
        QCOMPARE(AtomicSave::save(target, initial, &error), AtomicSave::Saved);
        QCOMPARE(contentOf(target), initial);
    }
    QVERIFY2(trials >= 20, qPrintable(QStringLiteral("only %1 trials in the time allowed").arg(trials)));
    const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    qInfo("%d trials, %d found the old content, %lld files in the directory afterwards",
          trials, foundOld, qint64(leftovers.size()));
}

#ifdef KESTRUM_FAULTSHIM
void tst_SaveFaults::injectedFaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("bytesBeforeFailure");
    QTest::addColumn<bool>("folderOnly"); // only calls on the directory itself fail
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("newContent"); // the file holds the new content afterwards

    const QString openFailed = QStringLiteral("打开目标文件失败。");
    const QString writeFailed = QStringLiteral("目标文件写入数据失败。");
    const QString unconfirmed = QStringLiteral("新内容已写入文件，但磁盘未确认保存。");
    enum Outcome { Saves, OpenFails, WriteFails, Unconfirmed };
    struct Fault { const char *name; const char *fault; int error; int after; bool folderOnly; Outcome outcome; };
    const Fault faults[] = {
        {"no fault", "", 0, 0, false, Saves},
        {"temporary file cannot be created (disk full)", "open", ENOSPC, 0, false, OpenFails},
        {"temporary file cannot be created (denied)", "open", EACCES, 0, false, OpenFails},
        {"every write fails (EIO)", "write", EIO, 0, false, WriteFails},
        {"disk full after 100 bytes", "write", ENOSPC, 100, false, WriteFails},
        {"disk full after 1 byte", "write", ENOSPC, 1, false, WriteFails},
        // A failing disk, or a full thin volume, may refuse the content only when asked to keep it.
        {"sync of the new file fails (EIO)", "sync", EIO, 0, false, WriteFails},
        {"sync of the folder fails once the file is in place (EIO)", "sync", EIO, 0, true, Unconfirmed},
        {"folder that cannot be synced (EINVAL)", "sync", EINVAL, 0, true, Saves},
        {"folder that cannot be synced (EOPNOTSUPP)", "sync", EOPNOTSUPP, 0, true, Saves},
        {"link into place fails (EIO)", "link", EIO, 0, false, WriteFails},
        {"rename fails (EIO)", "rename", EIO, 0, false, WriteFails},
        {"rename fails (disk full)", "rename", ENOSPC, 0, false, WriteFails},
        // A file mounted at the name, or one another device holds: the file itself is written.
        {"rename refused at a mount point (EBUSY)", "rename", EBUSY, 0, false, Saves},
        {"rename refused across devices (EXDEV)", "rename", EXDEV, 0, false, Saves},
    };
    for (const Fault &f : faults) {
        const QString message = f.outcome == Saves ? QString()
                : f.outcome == OpenFails           ? openFailed
                : f.outcome == WriteFails          ? writeFailed
                                                   : unconfirmed;
        const int expected = f.outcome == Saves ? 0 : -1;
        const bool newContent = f.outcome == Saves || f.outcome == Unconfirmed;
        QTest::addRow("filters file, %s", f.name) << QStringLiteral("filters") << QString::fromLatin1(f.fault) << f.error
                                                  << f.after << f.folderOnly << expected << message << newContent;
        QTest::addRow("settings file, %s", f.name) << QStringLiteral("settings") << QString::fromLatin1(f.fault) << f.error
                                                   << f.after << f.folderOnly << expected << QString() << newContent;
    }
}

void tst_SaveFaults::injectedFaults()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QFETCH(int, error);
    QFETCH(int, bytesBeforeFailure);
    QFETCH(bool, folderOnly);
    QFETCH(int, expected);
    QFETCH(QString, message);
    QFETCH(bool, newContent);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString canonicalDir = QDir(dir.path()).canonicalPath();
    const QString target = canonicalDir + (kind == QLatin1String("filters") ? QStringLiteral("/a.vcxproj.filters")
                                                                            : QStringLiteral("/kestrum.cfg"));
    const QByteArray old = kind == QLatin1String("filters") ? smallFilters : oldSettings;
    QVERIFY(writeFile(target, old));
    const ino_t inode = inodeOf(target);

    const FaultRun run = runFaultChild(kind, target,
                                       {{QStringLiteral("KESTRUM_FAULT"), fault},
                                        {QStringLiteral("KESTRUM_FAULT_DIR"), canonicalDir},
                                        {QStringLiteral("KESTRUM_FAULT_FILE"), folderOnly ? canonicalDir : QString()},
                                        {QStringLiteral("KESTRUM_FAULT_ERRNO"), QString::number(error)},
                                        {QStringLiteral("KESTRUM_FAULT_AFTER"), QString::number(bytesBeforeFailure)}});
    QVERIFY2(run.finished, qPrintable(run.errors));
    const QStringList files = QDir(canonicalDir).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, QStringList{QFileInfo(target).fileName()});

    QCOMPARE(run.result, expected);
    QCOMPARE(run.message, message);
    if (newContent) {
        // Also the harness itself: without a fault the same child saves.
        const QByteArray now = contentOf(target);
        QVERIFY2(isWholeNewContent(kind, now), now.constData());
        // Where no rename could put it in place, the file itself holds it.
        if (fault == QLatin1String("rename"))
            QCOMPARE(inodeOf(target), inode);
    } else {
        QCOMPARE(contentOf(target), old);
    }
    if (kind == QLatin1String("filters") && expected != 0) {
        // A failed write or replace names the system's reason: a full disk, a failing one.
        const QString line = message == QStringLiteral("打开目标文件失败。")
                ? QStringLiteral("无法创建目标文件。文件= \"") + target + QStringLiteral("\" ")
                : (message == QStringLiteral("目标文件写入数据失败。") ? QStringLiteral("无法写入目标文件数据。") : message)
                        + QStringLiteral("文件= \"") + target + QStringLiteral("\" , 原因= \"") + qt_error_string(error)
                        + QStringLiteral("\" ");
        QVERIFY2(run.log.size() == 1 && run.log.first().endsWith(line), qPrintable(run.log.join(QLatin1Char('\n'))));
    }
}

// The backup is on disk, name and all, before the filters file is replaced: where the disk does
// not confirm it, the load ends in a failed backup and the file is left as it is. A folder on a
// file system that keeps no folder syncs is no failing disk.
void tst_SaveFaults::backupSyncFaults_data()
{
    QTest::addColumn<bool>("existed");    // a filters file was there, and is backed up
    QTest::addColumn<bool>("folderOnly"); // the folder fails its sync, not the backup itself
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("failures"); // 0: every call fails
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line"); // the log line, naming $BACKUP, $FILE and $REASON

    const QString backupFailed = QStringLiteral("文件备份失败。");
    QTest::newRow("the backup's sync fails (EIO)") << true << false << EIO << 1 << backupFailed
            << QStringLiteral("备份文件失败。备份文件= \"$BACKUP\" , 原文件= \"$FILE\" ");
    // The backup stands, and the log says where.
    QTest::newRow("the folder's sync fails once the backup has its name (EIO)") << true << true << EIO << 1 << backupFailed
            << QStringLiteral("备份文件已写入，但磁盘未确认保存。备份文件= \"$BACKUP\" , 原文件= \"$FILE\" , 原因= \"$REASON\" ");
    QTest::newRow("a folder that cannot be synced (EOPNOTSUPP)") << true << true << EOPNOTSUPP << 0 << QString() << QString();
    QTest::newRow("a new file, a folder that cannot be synced (EOPNOTSUPP)") << false << true << EOPNOTSUPP << 0
            << QString() << QString();
    QTest::newRow("a new file, the folder's sync fails (EIO)") << false << true << EIO << 0
            << QStringLiteral("新内容已写入文件，但磁盘未确认保存。")
            << QStringLiteral("新内容已写入文件，但磁盘未确认保存。文件= \"$FILE\" , 原因= \"$REASON\" ");
}

void tst_SaveFaults::backupSyncFaults()
{
    QFETCH(bool, existed);
    QFETCH(bool, folderOnly);
    QFETCH(int, error);
    QFETCH(int, failures);
    QFETCH(QString, message);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString canonicalDir = QDir(dir.path()).canonicalPath();
    const QString target = canonicalDir + QStringLiteral("/a.vcxproj.filters");
    const QString backup = target + QStringLiteral(".bak");
    if (existed)
        QVERIFY(writeFile(target, smallFilters));

    const FaultRun run = runFaultChild(QStringLiteral("filters, backups on"), target,
                                       {{QStringLiteral("KESTRUM_FAULT"), QStringLiteral("sync")},
                                        {QStringLiteral("KESTRUM_FAULT_DIR"), canonicalDir},
                                        {QStringLiteral("KESTRUM_FAULT_FILE"), folderOnly ? canonicalDir : QString()},
                                        {QStringLiteral("KESTRUM_FAULT_ERRNO"), QString::number(error)},
                                        // The backup's own sync is the first one the run makes.
                                        {QStringLiteral("KESTRUM_FAULT_TIMES"), failures ? QString::number(failures) : QString()}});
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.result, message.isEmpty() ? 0 : -1);
    QCOMPARE(run.message, message);
    if (!line.isEmpty()) {
        line.replace(QStringLiteral("$BACKUP"), backup).replace(QStringLiteral("$FILE"), target);
        line.replace(QStringLiteral("$REASON"), qt_error_string(error));
    }
    const QStringList log = line.isEmpty() ? QStringList() : QStringList{line};
    QCOMPARE(run.log.size(), log.size());
    for (qsizetype i = 0; i < log.size(); ++i)
        QVERIFY2(run.log.at(i).endsWith(log.at(i)), qPrintable(run.log.at(i)));

    // A backup that got its name holds the whole old content; nothing else is left beside.
    QStringList files{QFileInfo(target).fileName()};
    const QByteArray now = contentOf(target);
    if (!existed) {
        ProjectItemList items;
        QCOMPARE(items.load(target), 0);
        QStringList includes;
        for (const ProjectItem &item : items)
            includes << item.include();
        QVERIFY2(includes.contains(QStringLiteral("src\\new.cpp")), now.constData());
    } else if (message.isEmpty()) {
        QVERIFY2(isWholeNewContent(QStringLiteral("filters"), now), now.constData());
    } else {
        QCOMPARE(now, smallFilters);
    }
    if (existed && folderOnly) {
        files << QFileInfo(backup).fileName();
        QCOMPARE(contentOf(backup), smallFilters);
    }
    QCOMPARE(QDir(canonicalDir).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
}

// A file with a second hard link is written in place. A failed write puts the old bytes back
// through both names; when that fails too, the copy of them stays and the log line names it.
void tst_SaveFaults::inPlaceFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("bytesBeforeFailure");
    QTest::addColumn<int>("failures"); // 0: every call fails
    QTest::addColumn<bool>("folderOnly"); // the directory's sync fails, not the file's calls
    QTest::addColumn<bool>("copyKept");
    QTest::addColumn<bool>("listedThroughLink"); // the file saved is a link to it from another folder

    QTest::newRow("disk full after 100 bytes, old bytes put back") << QStringLiteral("write") << ENOSPC << 100 << 1 << false << false << false;
    QTest::newRow("sync fails, old bytes put back") << QStringLiteral("sync") << EIO << 0 << 1 << false << false << false;
    QTest::newRow("disk full after 100 bytes for good, copy kept") << QStringLiteral("write") << ENOSPC << 100 << 0 << false << true << false;
    QTest::newRow("sync fails for good, copy kept") << QStringLiteral("sync") << EIO << 0 << 0 << false << true << false;
    // The copy lies beside the file, not beside the link the list names.
    QTest::newRow("sync fails for good, copy kept, listed through a link")
            << QStringLiteral("sync") << EIO << 0 << 0 << false << true << true;
    // The copy's name must be on disk before the file is touched.
    QTest::newRow("folder sync fails before the file is written") << QStringLiteral("sync") << EIO << 0 << 0 << true << false << false;
}

void tst_SaveFaults::inPlaceFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, error);
    QFETCH(int, bytesBeforeFailure);
    QFETCH(int, failures);
    QFETCH(bool, folderOnly);
    QFETCH(bool, copyKept);
    QFETCH(bool, listedThroughLink);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString canonicalDir = QDir(dir.path()).canonicalPath();
    const QString target = canonicalDir + QStringLiteral("/a.vcxproj.filters");
    const QString link = canonicalDir + QStringLiteral("/b.vcxproj.filters");
    QVERIFY(writeFile(target, smallFilters));
    QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    QString listed = target;
    if (listedThroughLink) {
        QVERIFY(QDir(canonicalDir).mkdir(QStringLiteral("listed")));
        listed = canonicalDir + QStringLiteral("/listed/a.vcxproj.filters");
        QVERIFY(QFile::link(QStringLiteral("../a.vcxproj.filters"), listed));
    }

    // Only the file itself fails: its copy beside it is written.
    const FaultRun run = runFaultChild(QStringLiteral("filters"), listed,
                                       {{QStringLiteral("KESTRUM_FAULT"), fault},
                                        {QStringLiteral("KESTRUM_FAULT_DIR"), canonicalDir},
                                        {QStringLiteral("KESTRUM_FAULT_FILE"), folderOnly ? canonicalDir : target},
                                        {QStringLiteral("KESTRUM_FAULT_ERRNO"), QString::number(error)},
                                        {QStringLiteral("KESTRUM_FAULT_AFTER"), QString::number(bytesBeforeFailure)},
                                        {QStringLiteral("KESTRUM_FAULT_TIMES"), failures ? QString::number(failures) : QString()}});
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.result, -1);

    const QDir beside(canonicalDir);
    const QStringList copies = beside.entryList({QStringLiteral("a.vcxproj.filters.kestrum-*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(copies.size(), copyKept ? 1 : 0);
    // A file left damaged says in the list where its old content is.
    QCOMPARE(run.message, copyKept ? QStringLiteral("目标文件写入数据失败，原内容保存在 %1。").arg(beside.filePath(copies.first()))
                                   : QStringLiteral("目标文件写入数据失败。"));
    QCOMPARE(beside.entryList(QDir::Files | QDir::Hidden).size(), 2 + copies.size());
    QString reason = qt_error_string(error);
    if (copyKept) {
        const QString copy = beside.filePath(copies.first());
        QCOMPARE(contentOf(copy), smallFilters);
        reason += QStringLiteral("；原内容保存在 ") + copy;
    } else {
        QCOMPARE(contentOf(target), smallFilters);
        QCOMPARE(contentOf(link), smallFilters);
    }
    const QString line = QStringLiteral("无法写入目标文件数据。文件= \"") + listed + QStringLiteral("\" , 原因= \"") + reason
            + QStringLiteral("\" ");
    QVERIFY2(run.log.size() == 1 && run.log.first().endsWith(line), qPrintable(run.log.join(QLatin1Char('\n'))));
}
#endif

void tst_SaveFaults::refusedWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("lockDirectory");
    QTest::newRow("read-only filters file") << QStringLiteral("filters") << false;
    QTest::newRow("read-only settings file") << QStringLiteral("settings") << false;
#ifdef Q_OS_UNIX
    // A writable file in a directory that refuses new files cannot be replaced whole. (Windows
    // has no read-only directories.)
    QTest::newRow("filters file in a read-only directory") << QStringLiteral("filters") << true;
    QTest::newRow("settings file in a read-only directory") << QStringLiteral("settings") << true;
#endif
}

void tst_SaveFaults::refusedWrite()
{
    KESTRUM_RUN_UNPRIVILEGED();
    QFETCH(QString, kind);
    QFETCH(bool, lockDirectory);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const bool filters = kind == QLatin1String("filters");
    const QString target = dir.filePath(filters ? QStringLiteral("a.vcxproj.filters") : QStringLiteral("kestrum.cfg"));
    const QByteArray old = filters ? smallFilters : oldSettings;
    QVERIFY(writeFile(target, old));
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions lockedModes = lockDirectory ? readOnly | QFileDevice::WriteOwner | QFileDevice::WriteUser : readOnly;
    QVERIFY(QFile::setPermissions(target, lockedModes));
    const QFileDevice::Permissions openDir = QFileInfo(dir.path()).permissions();
    if (lockDirectory)
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    XLogger::createInstance(1);
    const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    CfgSort *cfg = CfgSort::createInstance(1);
    cfg->BackupFile = false;
    if (filters) {
        FiltersDocument doc;
        // A read-only file is refused as soon as it is loaded; a writable one in a read-only
        // directory only when the new content cannot be put in its place.
        if (lockDirectory) {
            QCOMPARE(doc.load(target), 0);
            ProjectItemList items;
            items.append(ProjectItem(QStringLiteral("ClCompile"), QStringLiteral("src\\new.cpp")));
            doc.addMissingItems(items);
            doc.assignFilters();
            QCOMPARE(doc.save(target), -1);
        } else {
            QCOMPARE(doc.load(target), -1);
        }
        QCOMPARE(doc.code, -1);
        QCOMPARE(doc.message(), QStringLiteral("打开目标文件失败。"));
        const QStringList log = XLogger::instance()->lines();
        QVERIFY2(log.size() == 1 && log.first().endsWith(QStringLiteral("无法创建目标文件。文件= \"") + target + QStringLiteral("\" ")),
                 qPrintable(log.join(QLatin1Char('\n'))));
    } else {
        cfg->BakSuffix = QStringLiteral("new");
        QCOMPARE(cfg->saveFile(target), -1);
    }
    qInstallMessageHandler(previous);
    CfgSort::destroyInstance();

    if (lockDirectory)
        QVERIFY(QFile::setPermissions(dir.path(), openDir));
    QCOMPARE(contentOf(target), old);
    QCOMPARE(QFileInfo(target).permissions(), lockedModes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(target).fileName()});
}

#ifdef Q_OS_WIN
// A virus scanner or an editor that holds the file open without delete sharing lets the new
// content be written beside the file, but not renamed over it.
void tst_SaveFaults::replaceRefusedWhileHeld_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("filters file") << QStringLiteral("filters");
    QTest::newRow("settings file") << QStringLiteral("settings");
}

void tst_SaveFaults::replaceRefusedWhileHeld()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const bool filters = kind == QLatin1String("filters");
    const QString target = dir.filePath(filters ? QStringLiteral("a.vcxproj.filters") : QStringLiteral("kestrum.cfg"));
    const QByteArray old = filters ? smallFilters : oldSettings;
    QVERIFY(writeFile(target, old));

    XLogger::createInstance(1);
    const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    CfgSort *cfg = CfgSort::createInstance(1);
    cfg->BackupFile = false;
    HeldOpen held(target, HeldOpen::ShareAllButDelete);
    QVERIFY(held.isOpen());
    if (filters) {
        FiltersDocument doc;
        QCOMPARE(doc.load(target), 0);
        ProjectItemList items;
        items.append(ProjectItem(QStringLiteral("ClCompile"), QStringLiteral("src\\new.cpp")));
        doc.addMissingItems(items);
        doc.assignFilters();
        QCOMPARE(doc.save(target), -1);
        QCOMPARE(doc.code, -1);
        QCOMPARE(doc.message(), QStringLiteral("目标文件写入数据失败。"));
        // The log keeps the system's reason, the one thing that tells the user what to close.
        const QStringList log = XLogger::instance()->lines();
        const QRegularExpression line(QStringLiteral("无法写入目标文件数据。文件= \"") + QRegularExpression::escape(target)
                                      + QStringLiteral("\" , 原因= \"[^\"]+\" $"));
        QVERIFY2(log.size() == 1 && line.match(log.first()).hasMatch(), qPrintable(log.join(QLatin1Char('\n'))));
    } else {
        cfg->BakSuffix = QStringLiteral("new");
        QCOMPARE(cfg->saveFile(target), -1);
    }
    held.release();
    qInstallMessageHandler(previous);
    CfgSort::destroyInstance();

    QCOMPARE(contentOf(target), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(target).fileName()});
}
#endif

#ifdef KESTRUM_FAULTSHIM
// A disk that fills up part-way through a save: the reason is the system's, whatever the sizes.
// Qt keeps no reason for a short write, so the one after it must reach the system and fail.
void tst_SaveFaults::fullDiskReason_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bytesBeforeFailure");
    QTest::newRow("5,000 bytes, full after 100") << 5000 << 100;
    QTest::newRow("20,000 bytes, full after 1") << 20000 << 1;
    QTest::newRow("20,000 bytes, full after 10,000: the rest fits a buffer") << 20000 << 10000;
    QTest::newRow("40,000 bytes, full after 10,000") << 40000 << 10000;
    QTest::newRow("100,000 bytes, full after 99,999") << 100000 << 99999;
}

void tst_SaveFaults::fullDiskReason()
{
    QFETCH(int, size);
    QFETCH(int, bytesBeforeFailure);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString canonicalDir = QDir(dir.path()).canonicalPath();
    const QString target = canonicalDir + QStringLiteral("/a.vcxproj.filters");
    QVERIFY(writeFile(target, smallFilters));

    const FaultRun run = runFaultChild(QStringLiteral("bytes %1").arg(size), target,
                                       {{QStringLiteral("KESTRUM_FAULT"), QStringLiteral("write")},
                                        {QStringLiteral("KESTRUM_FAULT_DIR"), canonicalDir},
                                        {QStringLiteral("KESTRUM_FAULT_ERRNO"), QString::number(ENOSPC)},
                                        {QStringLiteral("KESTRUM_FAULT_AFTER"), QString::number(bytesBeforeFailure)}});
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.result, -1);
    QCOMPARE(run.message, qt_error_string(ENOSPC));
    QCOMPARE(contentOf(target), smallFilters);
    QCOMPARE(QDir(canonicalDir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(target).fileName()});
}
#endif

#ifdef Q_OS_LINUX
// A file mounted on the filters file cannot be renamed over: the save writes it in place, so that
// what the mount shows, and the file behind it, gets the new content.
void tst_SaveFaults::mountedFile_data()
{
    QTest::addColumn<QString>("sourceDir");
    QTest::newRow("a file of the same folder mounted on it") << QString();
    if (QFileInfo(QStringLiteral("/dev/shm")).isDir())
        QTest::newRow("a file of another file system mounted on it") << QStringLiteral("/dev/shm");
}

void tst_SaveFaults::mountedFile()
{
    QFETCH(QString, sourceDir);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    std::optional<QTemporaryDir> elsewhere;
    if (!sourceDir.isEmpty()) {
        elsewhere.emplace(sourceDir + QStringLiteral("/kestrum-XXXXXX"));
        QVERIFY2(elsewhere->isValid(), qPrintable(elsewhere->errorString()));
    }
    const QString target = dir.filePath(QStringLiteral("a.vcxproj.filters"));
    const QString source = (elsewhere ? QDir(elsewhere->path()) : QDir(dir.path())).filePath(QStringLiteral("volume.filters"));
    const QByteArray underneath = "what the mount hides\n";
    QVERIFY(writeFile(target, underneath));
    QVERIFY(writeFile(source, smallFilters));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    QProcess child;
    child.setProcessEnvironment(childEnvironment());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bind-child"), source, target});
    QVERIFY(child.waitForFinished(120000));
    if (child.exitCode() == BindUnavailable)
        QSKIP("mounting a file needs the right to make a mount namespace (root)");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QByteArray output = child.readAllStandardOutput();
    QVERIFY2(child.exitCode() == 0 && output.startsWith("result 0\nmessage \n"),
             qPrintable(QString::fromUtf8(output) + QString::fromLocal8Bit(child.readAllStandardError())));
    QVERIFY2(isWholeNewContent(QStringLiteral("filters"), contentOf(source)), contentOf(source).constData());
    QCOMPARE(contentOf(target), underneath);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    if (elsewhere)
        QCOMPARE(QDir(elsewhere->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("volume.filters")});
}
#endif

int main(int argc, char *argv[])
{
#ifdef Q_OS_LINUX
    // A child that saves a filters file on which another file is mounted, in a mount namespace
    // of its own, as a container's single-file volume stands: --bind-child <source> <target>.
    if (argc == 4 && qstrcmp(argv[1], "--bind-child") == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return BindUnavailable;
        if (::mount(argv[2], argv[3], nullptr, MS_BIND, nullptr) != 0)
            return BindUnavailable;
        QCoreApplication app(argc, argv);
        return faultChild({QStringLiteral("filters"), app.arguments().at(3)});
    }
#endif
    if (argc > 1 && (qstrcmp(argv[1], "--kill-child") == 0 || qstrcmp(argv[1], "--fault-child") == 0)) {
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments().mid(2);
        return qstrcmp(argv[1], "--kill-child") == 0 ? killChild(args) : faultChild(args);
    }
    QCoreApplication app(argc, argv);
    tst_SaveFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefaults.moc"
