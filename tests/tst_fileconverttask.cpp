#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <new>
#include <optional>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "cfgfiletypepair.h"
#include "cfgsort.h"
#include "fileconverttask.h"
#include "fileitemdata.h"
#include "heldopen.h"
#include "leaseholder.h"
#include "qfiletreeitem.h"
#include "unprivileged.h"
#include "xlogger.h"
#include "xtreebasictaskevent.h"
#include "testfiles.h"

// FileItemData has no virtual destructor, so its deletion is observed at the allocator: the
// test watches one address and learns whether it has been freed.
namespace {
std::atomic<const void *> watchedAddress{nullptr};
std::atomic<bool> watchedFreed{false};
} // namespace

void *operator new(std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Qt's JSON parser allocates without exceptions; its memory must come from the same place.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
}

void operator delete(void *p) noexcept
{
    if (p && p == watchedAddress.load())
        watchedFreed = true;
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    ::operator delete(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    ::operator delete(p);
}

namespace {

QtMessageHandler previousHandler = nullptr;

// Everything goes into the in-memory log; warnings also reach QtTest so that they are seen.
void chainedHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    messageHandler(type, context, message);
    if (type != QtInfoMsg && previousHandler)
        previousHandler(type, context, message);
}

const QByteArray project = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Project DefaultTargets=\"Build\" ToolsVersion=\"4.0\" xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
        "  <ItemGroup Label=\"ProjectConfigurations\">\n"
        "    <ProjectConfiguration Include=\"Debug|Win32\" />\n"
        "  </ItemGroup>\n"
        "  <ItemGroup>\n"
        "    <ClCompile Include=\"main.cpp\" />\n"
        "    <ClCompile Include=\"src\\net\\socket.cpp\" />\n"
        "  </ItemGroup>\n"
        "  <ItemGroup>\n"
        "    <ClInclude Include=\"main.h\" />\n"
        "  </ItemGroup>\n"
        "</Project>\n";

// A filters file as Visual Studio might leave it: an old filter on main.cpp, an item the
// project no longer has, and an element of its own.
const QByteArray organizedBefore = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Project ToolsVersion=\"4.0\" xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
        "  <ItemGroup>\n"
        "    <Filter Include=\"旧\">\n"
        "      <UniqueIdentifier>{0a1b2c3d-0000-1111-2222-333344445555}</UniqueIdentifier>\n"
        "      <Extensions>cpp</Extensions>\n"
        "    </Filter>\n"
        "  </ItemGroup>\n"
        "  <ItemGroup>\n"
        "    <ClCompile Include=\"main.cpp\">\n"
        "      <Filter>旧</Filter>\n"
        "    </ClCompile>\n"
        "    <None Include=\"readme.txt\">\n"
        "      <Filter>旧</Filter>\n"
        "    </None>\n"
        "  </ItemGroup>\n"
        "</Project>\n";



// What a filters file says: its items as "kind include filter" and its filter definitions,
// in document order; a definition whose identifier is not a lower-case braced GUID is marked.
struct FiltersSummary
{
    bool parsed = false;
    QStringList items;
    QStringList filters;
};

FiltersSummary summarizeBytes(const QByteArray &content);

FiltersSummary summarize(const QString &path)
{
    return summarizeBytes(contentOf(path));
}

FiltersSummary summarizeBytes(const QByteArray &content)
{
    static const QRegularExpression guid(QStringLiteral(
            "^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    FiltersSummary summary;
    QDomDocument doc;
    summary.parsed = bool(doc.setContent(content, false));
    const QDomNodeList groups = doc.elementsByTagName(QStringLiteral("ItemGroup"));
    for (int g = 0; g < groups.size(); ++g) {
        for (QDomElement e = groups.at(g).firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString include = e.attribute(QStringLiteral("Include"));
            if (e.tagName() == QLatin1String("Filter")) {
                const QString id = e.firstChildElement(QStringLiteral("UniqueIdentifier")).text();
                summary.filters.append(guid.match(id).hasMatch() ? include : include + QStringLiteral(" (bad id)"));
            } else {
                const QDomElement filter = e.firstChildElement(QStringLiteral("Filter"));
                summary.items.append(e.tagName() + QLatin1Char(' ') + include + QLatin1Char(' ')
                                     + (filter.isNull() ? QStringLiteral("-") : filter.text()));
            }
        }
    }
    return summary;
}

// The settings these tests organize by: the path rule takes the last directory level,
// the file-type rule sorts sources and headers.
void setUpSettings(bool backups)
{
    CfgSort *cfg = CfgSort::createInstance(1);
    cfg->BackupFile = backups;
    cfg->BakSuffix = QStringLiteral("bak");
    cfg->SortByPath = true;
    cfg->SortByPathRefer = 3;
    cfg->StartLayer = -1;
    cfg->UsingLayer = 2;
    cfg->SortByFileType = true;
    cfg->addFileTypePair(QStringLiteral("cpp;c"), QStringLiteral("源文件"));
    cfg->addFileTypePair(QStringLiteral("h"), QStringLiteral("头文件"));
}

// A list line for the project at path, as the window makes one.
QFileTreeItem *lineFor(const QString &projectPath)
{
    auto *item = new QFileTreeItem;
    item->fileData = new FileItemData;
    item->fileData->projectFile = QFileInfo(projectPath);
    item->fileData->filtersPath = item->fileData->projectFile.absoluteFilePath() + QStringLiteral(".filters");
    return item;
}

// The log's messages with their time stamps cut off.
QStringList loggedMessages()
{
    QStringList messages;
    for (const QString &line : XLogger::instance()->lines())
        messages.append(line.mid(20));
    return messages;
}

// What one item logs: the task's opening line, `between`, and its closing line.
QStringList itemLog(const FileConvertTask &task, const QString &project, const QStringList &between = {})
{
    const QString address = QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(&task), 16);
    return QStringList{QStringLiteral("i 开始任务项。任务= %1 , 文件= \"%2\" ").arg(address, project)} + between
            + QStringList{QStringLiteral("i 结束任务项。任务= %1 , 文件= \"%2\" ").arg(address, project)};
}

struct Outcome
{
    int result;
    QString message;
};

// One project worked on the calling thread, as a run's pool thread would.
Outcome convert(const QString &projectPath)
{
    QFileTreeItem *item = lineFor(projectPath);
    FileConvertTask task;
    task.doTask(item);
    delete item;
    return {task.result, task.message};
}

const QStringList organizedItems{QStringLiteral("ClCompile main.cpp 源文件"),
                                 QStringLiteral("ClCompile src\\net\\socket.cpp net"),
                                 QStringLiteral("ClInclude main.h 头文件")};

class Receiver : public QObject
{
public:
    QList<Outcome> itemEnds;
    int ended = 0;

    bool event(QEvent *e) override
    {
        XTreeBasicTaskEvent::markReceived(e);
        if (e->type() == XTreeBasicTaskEvent::ItemEnd) {
            const auto *taskEvent = static_cast<XTreeBasicTaskEvent *>(e);
            itemEnds.append({taskEvent->result, taskEvent->message()});
            return true;
        }
        if (e->type() == XTreeBasicTaskEvent::TaskEnd) {
            ++ended;
            return true;
        }
        return QObject::event(e);
    }
};

#ifdef Q_OS_UNIX
// Files named by bytes that no text names: a folder name that is not UTF-8.
bool writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QByteArray content;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// The names in a directory named by bytes, sorted.
QList<QByteArray> namesIn(const QByteArray &path)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(path.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

#endif

} // namespace

class tst_FileConvertTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        XLogger::createInstance(0);
        previousHandler = qInstallMessageHandler(chainedHandler);
    }

    void init()
    {
        XLogger::createInstance(1);
    }

    void cleanupTestCase()
    {
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        qInstallMessageHandler(previousHandler);
        CfgSort::destroyInstance();
        XLogger::destroyInstance();
    }

    void lineOwnsItsRecord_data()
    {
        QTest::addColumn<bool>("ownsData");
        QTest::newRow("owning") << true;
        QTest::newRow("not owning") << false;
    }

    void lineOwnsItsRecord()
    {
        QFETCH(bool, ownsData);
        auto *item = new QFileTreeItem;
        QCOMPARE(item->type(), int(QTreeWidgetItem::Type));
        QVERIFY(item->ownsData);
        QCOMPARE(item->fileData, nullptr);

        auto *record = new FileItemData;
        QVERIFY(record->projectFile.filePath().isEmpty());
        QVERIFY(record->filtersPath.isEmpty());
        item->fileData = record;
        item->ownsData = ownsData;
        watchedFreed = false;
        watchedAddress = record;
        delete item;
        const bool freed = watchedFreed;
        watchedAddress = nullptr;
        QCOMPARE(freed, ownsData);
        if (!ownsData)
            delete record;

        delete new QFileTreeItem; // no record: nothing to delete
    }

    void missingFiltersFileIsCreated()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        QVERIFY(writeFile(path, project));

        const Outcome outcome = convert(path);
        QCOMPARE(outcome.result, 0);
        QCOMPARE(outcome.message, QString());
        const FiltersSummary summary = summarize(path + QStringLiteral(".filters"));
        QVERIFY(summary.parsed);
        QCOMPARE(summary.items, organizedItems);
        QCOMPARE(summary.filters, (QStringList{QStringLiteral("源文件"), QStringLiteral("net"), QStringLiteral("头文件")}));
        // Nothing existed to back up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("app.vcxproj"), QStringLiteral("app.vcxproj.filters")}));
        QCOMPARE(contentOf(path), project);
    }

    // Items the project lacks stay, filters the rule names replace the old ones, nothing the
    // file held is removed, and the backup holds the file as it was.
    void presentFiltersFileIsOrganized()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, organizedBefore));

        const Outcome outcome = convert(path);
        QCOMPARE(outcome.result, 0);
        QCOMPARE(outcome.message, QString());
        const FiltersSummary summary = summarize(filters);
        QVERIFY(summary.parsed);
        QCOMPARE(summary.items, (QStringList{QStringLiteral("ClCompile main.cpp 源文件"),
                                             QStringLiteral("None readme.txt 旧"),
                                             QStringLiteral("ClCompile src\\net\\socket.cpp net"),
                                             QStringLiteral("ClInclude main.h 头文件")}));
        QCOMPARE(summary.filters, (QStringList{QStringLiteral("旧"), QStringLiteral("源文件"),
                                               QStringLiteral("net"), QStringLiteral("头文件")}));
        QVERIFY(contentOf(filters).contains("<Extensions>cpp</Extensions>"));
        QCOMPARE(contentOf(filters + QStringLiteral(".bak")), organizedBefore);
    }

    // A second run adds nothing and keeps every definition, identifiers included.
    void secondRunChangesNothing()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QCOMPARE(convert(path).result, 0);
        const QByteArray first = contentOf(filters);

        const Outcome outcome = convert(path);
        QCOMPARE(outcome.result, 0);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(summarize(filters).items, organizedItems);
        QCOMPARE(summarize(filters).filters, summarize(filters + QStringLiteral(".bak")).filters);
        QCOMPARE(contentOf(filters + QStringLiteral(".bak")), first);
        QCOMPARE(contentOf(filters), first);
    }

    // Without a backup, an unparsable file is refused rather than replaced: its content would
    // be lost (a blank one holds nothing to lose). With a backup it is rebuilt from the
    // project, the copy keeping the old bytes.
    void unparsableFiltersFile_data()
    {
        QTest::addColumn<bool>("backups");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");
        QTest::newRow("backups off, broken XML") << false << QByteArray("<Project><ItemGroup>") << true;
        QTest::newRow("backups off, blank file") << false << QByteArray(" \r\n") << false;
        QTest::newRow("backups on, broken XML") << true << QByteArray("<Project><ItemGroup>") << false;
        QTest::newRow("backups on, empty file") << true << QByteArray() << false;
    }

    void unparsableFiltersFile()
    {
        QFETCH(bool, backups);
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(backups);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, content));

        const Outcome outcome = convert(path);
        if (refused) {
            QCOMPARE(outcome.result, -1);
            QCOMPARE(outcome.message, QStringLiteral("xml串解析失败。"));
            QCOMPARE(contentOf(filters), content);
        } else {
            QCOMPARE(outcome.result, 0);
            QCOMPARE(outcome.message, QString());
            QCOMPARE(summarize(filters).items, organizedItems);
        }
        if (backups)
            QCOMPARE(contentOf(filters + QStringLiteral(".bak")), content);
        QCOMPARE(QFileInfo::exists(filters + QStringLiteral(".bak")), backups);
    }

    // Any file can be put on the list; one that yields no items still gets its filters file.
    void projectWithoutItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not XML") << QStringLiteral("notes.txt") << QByteArray("just some words\n");
        QTest::newRow("empty") << QStringLiteral("empty.vcxproj") << QByteArray();
    }

    void projectWithoutItems()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(false);
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, content));

        const Outcome outcome = convert(path);
        QCOMPARE(outcome.result, 0);
        QCOMPARE(outcome.message, QString());
        const FiltersSummary summary = summarize(path + QStringLiteral(".filters"));
        QVERIFY(summary.parsed);
        QCOMPARE(summary.items, QStringList());
        QCOMPARE(summary.filters, QStringList());
        QCOMPARE(contentOf(path), content);
    }

    // A project path that is no readable file ends the item before its filters file is
    // created, backed up or touched.
    void projectNotReadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("filtersExist");
        QTest::newRow("a directory") << QStringLiteral("directory") << false;
        QTest::newRow("deleted since it was listed") << QStringLiteral("deleted") << true;
#ifdef Q_OS_UNIX
        QTest::newRow("unreadable") << QStringLiteral("unreadable") << true;
        // a FIFO would block the read for ever
        QTest::newRow("a FIFO") << QStringLiteral("FIFO") << true;
#endif
#ifdef Q_OS_WIN
        QTest::newRow("held open by another program") << QStringLiteral("held open") << true;
#endif
    }

    void projectNotReadable()
    {
        KESTRUM_RUN_UNPRIVILEGED();
        QFETCH(QString, kind);
        QFETCH(bool, filtersExist);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkdir(path));
#ifdef Q_OS_UNIX
        else if (kind == QLatin1String("FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
#endif
        else
            QVERIFY(writeFile(path, project));
        if (filtersExist)
            QVERIFY(writeFile(filters, organizedBefore));
        if (kind == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        std::optional<HeldOpen> held;
        if (kind == QLatin1String("held open")) {
            held.emplace(path, HeldOpen::ShareNothing);
            QVERIFY(held->isOpen());
        }
        QFileTreeItem *item = lineFor(path);
        if (kind == QLatin1String("deleted"))
            QVERIFY(QFile::remove(path));
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        FileConvertTask task;
        task.doTask(item);
        delete item;
        held.reset();
        QCOMPARE(task.result, -1);
        QCOMPARE(task.message, QStringLiteral("打开工程文件失败。"));
        QCOMPARE(loggedMessages(), itemLog(task, path, {QStringLiteral("i 无法打开工程文件。文件= \"%1\" ").arg(path)}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        if (filtersExist)
            QCOMPARE(contentOf(filters), organizedBefore);
    }

    // A filters path that is neither a file nor a directory would block the backup copy or the
    // read for ever: the item ends before either, and nothing is created or changed.
    void filtersNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("backups");
        QTest::newRow("FIFO, backups off") << QStringLiteral("FIFO") << false;
        QTest::newRow("FIFO, backups on") << QStringLiteral("FIFO") << true;
        QTest::newRow("link to a FIFO, backups off") << QStringLiteral("link to a FIFO") << false;
        QTest::newRow("socket, backups on") << QStringLiteral("socket") << true;
        // A path the system cannot resolve is no missing file: saving it would replace the
        // link by a file, or the file at the end of a chain that the read could not reach.
        QTest::newRow("link to itself, backups on") << QStringLiteral("link to itself") << true;
        QTest::newRow("41 links to a file, backups on") << QStringLiteral("41 links") << true;
        QTest::newRow("41 links to a file, backups off") << QStringLiteral("41 links") << false;
    }

    void filtersNotAFile()
    {
#ifndef Q_OS_UNIX
        QSKIP("FIFOs and links to devices are made on Unix only");
#else
        QFETCH(QString, kind);
        QFETCH(bool, backups);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(backups);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        // Nothing outside the test's directory: a fault here could replace what a link leads to.
        if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(filters).constData(), 0644), 0);
        } else if (kind == QLatin1String("link to a FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0644), 0);
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("pipe")), filters));
        } else if (kind == QLatin1String("link to itself")) {
            QVERIFY(QFile::link(QStringLiteral("app.vcxproj.filters"), filters));
        } else if (kind == QLatin1String("41 links")) {
            // One more link than the system follows in one path.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("real.filters")), organizedBefore));
            QString next = QStringLiteral("real.filters");
            for (int i = 1; i <= 40; ++i) {
                const QString link = QStringLiteral("link%1").arg(i);
                QVERIFY(QFile::link(next, dir.filePath(link)));
                next = link;
            }
            QVERIFY(QFile::link(next, filters));
        } else {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(filters);
            QVERIFY(size_t(name.size()) < sizeof address.sun_path);
            memcpy(address.sun_path, name.constData(), name.size());
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
            QVERIFY(bound);
        }
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

        QFileTreeItem *item = lineFor(path);
        FileConvertTask task;
        task.doTask(item);
        delete item;
        QCOMPARE(task.result, -1);
        QCOMPARE(task.message, QStringLiteral("无法打开文件。"));
        QCOMPARE(loggedMessages(), itemLog(task, path, {QStringLiteral("i 无法打开文件。文件= \"%1\" ").arg(filters)}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(QFileInfo(filters).isSymLink(), kind.contains(QLatin1String("link")));
        QCOMPARE(contentOf(path), project);
        if (kind == QLatin1String("41 links"))
            QCOMPARE(contentOf(dir.filePath(QStringLiteral("real.filters"))), organizedBefore);
#endif
    }

    // A filters path that cannot be opened, for any reason but that nothing is there, hides a
    // file that may well be there: it is never taken for a missing file and built anew from
    // nothing, nor backed up, and the file it names keeps every entry.
    void filtersPathUnreachable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("backups");
        QTest::addColumn<QString>("message");
        const QString openFailed = QStringLiteral("无法打开文件。");
        const QString backupFailed = QStringLiteral("文件备份失败。");
        QTest::newRow("longer than a path may be, backups off") << QStringLiteral("long") << false << openFailed;
        QTest::newRow("longer than a path may be, backups on") << QStringLiteral("long") << true << backupFailed;
        QTest::newRow("in a folder that may not be searched, backups off") << QStringLiteral("unsearchable") << false << openFailed;
        QTest::newRow("in a folder that may not be searched, backups on") << QStringLiteral("unsearchable") << true << backupFailed;
    }

    void filtersPathUnreachable()
    {
#ifndef Q_OS_UNIX
        QSKIP("links and search rights are made on Unix only");
#else
        KESTRUM_RUN_UNPRIVILEGED();
        QFETCH(QString, kind);
        QFETCH(bool, backups);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(backups);
        QString path;
        QString real; // the filters file itself, by a path that reaches it
        if (kind == QLatin1String("long")) {
            // A link back to its own folder, taken again and again: the project's path just fits
            // the system's limit (4,095 bytes), its filters file's does not.
            const QString hop = QString(200, QLatin1Char('L'));
            QVERIFY(QFile::link(QStringLiteral("."), dir.filePath(hop)));
            const qsizetype room = 4090 - dir.path().size() - 1;
            const qsizetype hops = (room - 40) / (hop.size() + 1);
            const QString name = QString(room - hops * (hop.size() + 1) - 8, QLatin1Char('p')) + QStringLiteral(".vcxproj");
            path = dir.path();
            for (qsizetype i = 0; i < hops; ++i)
                path += QLatin1Char('/') + hop;
            path += QLatin1Char('/') + name;
            QCOMPARE(path.size(), 4090);
            real = dir.filePath(name) + QStringLiteral(".filters");
            QVERIFY(writeFile(dir.filePath(name), project));
        } else {
            path = dir.filePath(QStringLiteral("app.vcxproj"));
            real = dir.filePath(QStringLiteral("locked/app.vcxproj.filters"));
            QVERIFY(writeFile(path, project));
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
            QVERIFY(QFile::link(QStringLiteral("locked/app.vcxproj.filters"), path + QStringLiteral(".filters")));
        }
        QVERIFY(writeFile(real, organizedBefore));
        const QString lockedDir = dir.filePath(QStringLiteral("locked"));
        if (kind == QLatin1String("unsearchable"))
            QVERIFY(QFile::setPermissions(lockedDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

        QFileTreeItem *item = lineFor(path);
        const QString filters = item->fileData->filtersPath;
        FileConvertTask task;
        task.doTask(item);
        delete item;
        if (kind == QLatin1String("unsearchable"))
            QVERIFY(QFile::setPermissions(lockedDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(task.result, -1);
        QCOMPARE(task.message, message);
        const QString line = backups
                ? QStringLiteral("i 备份文件失败。备份文件= \"%1.bak\" , 原文件= \"%1\" ").arg(filters)
                : QStringLiteral("i 无法打开文件。文件= \"%1\" ").arg(filters);
        QCOMPARE(loggedMessages(), itemLog(task, path, {line}));
        QCOMPARE(contentOf(real), organizedBefore);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot), before);
        if (kind == QLatin1String("unsearchable"))
            QCOMPARE(QDir(lockedDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("app.vcxproj.filters")});
#endif
    }

    // A folder whose name is not UTF-8 (as old archives unpack) has no text that names it: the
    // save writes into the folder the system resolved, by its own bytes, and never into the
    // folder that the name's text would make of it.
    void folderNameNotUtf8_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("project reached through a link to the folder") << QStringLiteral("linked folder");
        QTest::newRow("a folder named as the text reads the name stands beside it") << QStringLiteral("decoy");
        QTest::newRow("filters file with a second hard link, written in place") << QStringLiteral("second link");
        QTest::newRow("filters file a link to a file whose name is not UTF-8") << QStringLiteral("linked file");
    }

    void folderNameNotUtf8()
    {
#ifndef Q_OS_UNIX
        QSKIP("names that are not UTF-8 are made on Unix only");
#else
        QFETCH(QString, layout);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QByteArray top = QFile::encodeName(dir.path()) + '/';
        const QByteArray latin1 = top + "caf\xe9";          // "café" in Latin-1
        const QByteArray decoded = top + "caf\xef\xbf\xbd"; // what decoding it makes of it
        QByteArray real = latin1 + "/p.vcxproj.filters";    // the filters file, by its bytes
        QString path;
        if (layout == QLatin1String("linked file")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("proj")));
            path = dir.filePath(QStringLiteral("proj/p.vcxproj"));
            real = top + "proj/f\xe9.filters";
            QCOMPARE(::symlink("f\xe9.filters", QFile::encodeName(path + QStringLiteral(".filters")).constData()), 0);
        } else {
            QCOMPARE(::mkdir(latin1.constData(), 0755), 0);
            QCOMPARE(::symlink("caf\xe9", (top + "proj").constData()), 0);
            path = dir.filePath(QStringLiteral("proj/p.vcxproj"));
        }
        QVERIFY(writeRaw(QFile::encodeName(path), project));
        QVERIFY(writeRaw(real, organizedBefore));
        if (layout == QLatin1String("decoy")) {
            QCOMPARE(::mkdir(decoded.constData(), 0755), 0);
            QVERIFY(writeRaw(decoded + "/p.vcxproj.filters", "another project's\n"));
        } else if (layout == QLatin1String("second link")) {
            QCOMPARE(::link(real.constData(), (latin1 + "/other.filters").constData()), 0);
        }
        const QList<QByteArray> topNames = namesIn(QFile::encodeName(dir.path()));

        // QTemporaryDir cannot name these folders to remove them.
        const auto cleanUp = qScopeGuard([&] {
            ::rename(latin1.constData(), (top + "latin1").constData());
            ::rename(decoded.constData(), (top + "decoded").constData());
            ::rename(real.constData(), (top + "real").constData());
        });

        // Twice: the second run finds the file the first one wrote, and backs it up in turn.
        QByteArray firstRun;
        for (int run = 1; run <= 2; ++run) {
            const Outcome outcome = convert(path);
            QCOMPARE(outcome.message, QString());
            QCOMPARE(outcome.result, 0);
            const QByteArray written = readRaw(real);
            const FiltersSummary summary = summarizeBytes(written);
            QVERIFY(summary.parsed);
            QCOMPARE(summary.items.size(), 4);
            if (run == 1)
                firstRun = written;
        }
        // The backups stand beside the path the project was listed by.
        QCOMPARE(contentOf(path + QStringLiteral(".filters.bak")), organizedBefore);
        QCOMPARE(contentOf(path + QStringLiteral(".filters.bak1")), firstRun);
        QCOMPARE(namesIn(QFile::encodeName(dir.path())), topNames);
        if (layout == QLatin1String("decoy"))
            QCOMPARE(readRaw(decoded + "/p.vcxproj.filters"), QByteArray("another project's\n"));
        if (layout == QLatin1String("second link"))
            QCOMPARE(readRaw(latin1 + "/other.filters"), readRaw(real));
#endif
    }

    // A file under a lease (what a file server such as Samba or the NFS server holds for a
    // client's lock) is waited for as an ordinary open waits, until the holder gives it up.
    void leasedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("lease");
#ifdef Q_OS_LINUX
        QTest::newRow("filters file, held against any open") << QStringLiteral("filters") << int(F_WRLCK);
        QTest::newRow("filters file, held against writing") << QStringLiteral("filters") << int(F_RDLCK);
        QTest::newRow("project file") << QStringLiteral("project") << int(F_WRLCK);
        QTest::newRow("settings file") << QStringLiteral("settings") << int(F_WRLCK);
#endif
    }

    void leasedFiles()
    {
#ifndef Q_OS_LINUX
        QSKIP("leases are Linux's");
#else
        QFETCH(QString, file);
        QFETCH(int, lease);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        const QString settings = dir.filePath(QStringLiteral("kestrum.cfg"));
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, organizedBefore));
        QVERIFY(writeFile(settings, "{\"sort\": {\"BakSuffix\": \"leased\"}}"));
        const QString leased = file == QLatin1String("filters") ? filters : file == QLatin1String("project") ? path : settings;
        LeaseHolder holder;
        if (!holder.take(leased, lease))
            QSKIP("this file system takes no leases");

        if (file == QLatin1String("settings")) {
            CfgSort cfg;
            QCOMPARE(cfg.loadFile(settings), 0);
            QCOMPARE(cfg.BakSuffix, QStringLiteral("leased"));
        } else {
            const Outcome outcome = convert(path);
            QCOMPARE(outcome.message, QString());
            QCOMPARE(outcome.result, 0);
            QCOMPARE(summarize(filters).items.size(), 4);
            QCOMPARE(contentOf(filters + QStringLiteral(".bak")), organizedBefore);
        }
        QVERIFY(holder.broken);
#endif
    }

    // A holder that never lets go: a stop set once the break shows ends the wait at once, and
    // the project is left as it is. A wait not ended lasts until the system breaks the lease,
    // after which the file would be saved.
    void stopEndsLeaseWait_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("lease");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("backups");
#ifdef Q_OS_LINUX
        const QStringList untouched{QStringLiteral("app.vcxproj"), QStringLiteral("app.vcxproj.filters")};
        QTest::newRow("filters read") << QStringLiteral("filters") << int(F_WRLCK) << untouched << true;
        QTest::newRow("filters read, backups off") << QStringLiteral("filters") << int(F_WRLCK) << untouched << false;
        // The read goes ahead and the backup is made at load; only the save's open waits.
        QTest::newRow("save's open") << QStringLiteral("filters") << int(F_RDLCK)
                                     << untouched + QStringList{QStringLiteral("app.vcxproj.filters.bak")} << true;
        QTest::newRow("project read") << QStringLiteral("project") << int(F_WRLCK) << untouched << true;
#endif
    }

    void stopEndsLeaseWait()
    {
#ifndef Q_OS_LINUX
        QSKIP("leases are Linux's");
#else
        QFETCH(QString, file);
        QFETCH(int, lease);
        QFETCH(QStringList, names);
        QFETCH(bool, backups);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(backups);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, organizedBefore));
        QFileTreeItem *item = lineFor(path);
        FileConvertTask task;
        LeaseHolder holder;
        holder.onBreak = &task.stop;
        if (!holder.take(file == QLatin1String("filters") ? filters : path, lease, LeaseHolder::NeverGivesUp))
            QSKIP("this file system takes no leases");

        task.doTask(item);
        const QString filtersPath = item->fileData->filtersPath;
        delete item;
        QVERIFY(holder.broken);
        holder.release();
        QCOMPARE(task.result, -1);
        QCOMPARE(task.message, QStringLiteral("整理已中止，文件未改动。"));
        QCOMPARE(contentOf(filters), organizedBefore);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names);
        if (names.size() > 2)
            QCOMPARE(contentOf(filters + QStringLiteral(".bak")), organizedBefore);
        // The stop's line alone: no step failed.
        QCOMPARE(loggedMessages(), itemLog(task, QFileInfo(path).absoluteFilePath(),
                                           {QStringLiteral("i 整理已中止，文件未改动。文件= \"%1\" ").arg(filtersPath)}));
#endif
    }

    // Another program swapping a FIFO and a regular file onto the project and filters paths
    // never blocks a run: what opened is checked on its handle before anything reads it, so
    // each project either reads a file or ends with an error, and every backup is a whole file.
    void fifoSwappedInDuringRuns()
    {
#ifndef Q_OS_UNIX
        QSKIP("FIFOs are made on Unix only");
#else
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, organizedBefore));
        // One FIFO, linked in and out: a reader blocked on it can always be let go through it.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);

        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const QByteArray spare = QFile::encodeName(dir.filePath(QStringLiteral("spare")));
            for (int i = 0; i < 1000000 && !stop; ++i) {
                const bool onProject = i % 2;
                const QByteArray target = QFile::encodeName(onProject ? path : filters);
                ::link(fifo.constData(), spare.constData());
                ::rename(spare.constData(), target.constData());
                writeFile(dir.filePath(QStringLiteral("spare")), onProject ? project : organizedBefore);
                ::rename(spare.constData(), target.constData());
            }
        });
        QList<Outcome> outcomes;
        QThread *runs = QThread::create([&] {
            for (int r = 0; r < 300; ++r)
                outcomes.append(convert(path));
        });
        runs->start();
        const bool finished = runs->wait(QDeadlineTimer(60000));
        stop = true;
        swapper.join();
        while (!runs->wait(QDeadlineTimer(100))) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        delete runs;
        QVERIFY2(finished, "a run blocked on a FIFO");

        // A file swapped between the read and the save is no longer the one read: not replaced.
        const QStringList refusals{QStringLiteral("无法打开文件。"), QStringLiteral("打开工程文件失败。"),
                                   QStringLiteral("打开目标文件失败。"), QStringLiteral("文件在整理期间被其他程序修改。")};
        for (const Outcome &outcome : std::as_const(outcomes))
            QVERIFY2(outcome.result == 0 || refusals.contains(outcome.message), qPrintable(outcome.message));
        // The swapper leaves files in place.
        QCOMPARE(convert(path).result, 0);
        const QFileInfoList backups = QDir(dir.path()).entryInfoList({QStringLiteral("*.bak*")}, QDir::AllEntries | QDir::System);
        for (const QFileInfo &backup : backups)
            QVERIFY2(backup.isFile() && !backup.isSymLink() && summarize(backup.filePath()).parsed,
                     qPrintable(backup.fileName()));
#endif
    }

    // The filters file is saved where the system resolves its path, the way it was read: a
    // link whose target begins with ".." is resolved from the directory the link really lies
    // in, not by taking the ".." off the path the project was reached by.
    void filtersReachedThroughLinks_data()
    {
        QTest::addColumn<bool>("backups");
        QTest::newRow("backups off") << false;
        QTest::newRow("backups on") << true;
    }

    void filtersReachedThroughLinks()
    {
#ifndef Q_OS_UNIX
        QSKIP("relative links are made on Unix only");
#else
        QFETCH(bool, backups);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(backups);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("real/deep/dir")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("real/deep/dir/p.vcxproj")), project));
        const QString shared = dir.filePath(QStringLiteral("real/deep/shared.filters"));
        QVERIFY(writeFile(shared, organizedBefore));
        QVERIFY(QFile::link(QStringLiteral("../shared.filters"), dir.filePath(QStringLiteral("real/deep/dir/p.vcxproj.filters"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real/deep/dir")), dir.filePath(QStringLiteral("home/proj"))));
        const QString unrelated = dir.filePath(QStringLiteral("home/shared.filters"));
        QVERIFY(writeFile(unrelated, "notes of mine\n"));

        const QString path = dir.filePath(QStringLiteral("home/proj/p.vcxproj"));
        const Outcome outcome = convert(path);
        QCOMPARE(outcome.result, 0);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(contentOf(unrelated), QByteArray("notes of mine\n"));
        QCOMPARE(summarize(shared).items.size(), 4);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("real/deep/dir/p.vcxproj.filters"))).isSymLink());
        const QString backup = path + QStringLiteral(".filters.bak");
        QCOMPARE(QFileInfo::exists(backup), backups);
        if (backups)
            QCOMPARE(contentOf(backup), organizedBefore);
#endif
    }

    // A filters file that is a link to nothing yet is created where the link points.
    void filtersLinkToNothing()
    {
#ifndef Q_OS_UNIX
        QSKIP("links are made on Unix only");
#else
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        QVERIFY(writeFile(path, project));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("store")));
        QVERIFY(QFile::link(QStringLiteral("store/app.filters"), path + QStringLiteral(".filters")));

        const Outcome outcome = convert(path);
        QCOMPARE(outcome.result, 0);
        QVERIFY(QFileInfo(path + QStringLiteral(".filters")).isSymLink());
        QCOMPARE(summarize(dir.filePath(QStringLiteral("store/app.filters"))).items, organizedItems);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
#endif
    }

    // The backup is written from the bytes that were read, under the next free name, with the
    // original's mode and, made by root, its owner and group: the original's owner can read it.
    void backupKeepsOwnerAndMode()
    {
#ifndef Q_OS_UNIX
        QSKIP("owners and modes are Unix's");
#else
        if (::geteuid() != 0)
            QSKIP("only root can make a file of another user");
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(true);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, organizedBefore));
        const QByteArray name = QFile::encodeName(filters);
        QCOMPARE(::chown(name.constData(), 65534, 100), 0);
        QCOMPARE(::chmod(name.constData(), 0640), 0);

        QCOMPARE(convert(path).result, 0);
        struct stat backup;
        QCOMPARE(::stat(QFile::encodeName(filters + QStringLiteral(".bak")).constData(), &backup), 0);
        QCOMPARE(backup.st_uid, uid_t(65534));
        QCOMPARE(backup.st_gid, gid_t(100));
        QCOMPARE(backup.st_mode & 07777, mode_t(0640));
        QCOMPARE(contentOf(filters + QStringLiteral(".bak")), organizedBefore);
#endif
    }

    // A filters file that version control keeps read-only is left byte for byte as it was,
    // and gets no backup: every run would add one more copy of a file it cannot change.
    void readOnlyFiltersFile_data()
    {
        QTest::addColumn<bool>("backups");
        QTest::newRow("backups off") << false;
        QTest::newRow("backups on") << true;
    }

    void readOnlyFiltersFile()
    {
        KESTRUM_RUN_UNPRIVILEGED();
        QFETCH(bool, backups);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(backups);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, organizedBefore));
        QVERIFY(QFile::setPermissions(filters, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        const Outcome outcome = convert(path);
        QCOMPARE(outcome.result, -1);
        QCOMPARE(outcome.message, QStringLiteral("打开目标文件失败。"));
        QCOMPARE(contentOf(filters), organizedBefore);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("app.vcxproj"), QStringLiteral("app.vcxproj.filters")}));
    }

    // When the file cannot be backed up or read, the item ends before anything is written.
    void loadRefused_data()
    {
        QTest::addColumn<bool>("backups");
        QTest::addColumn<bool>("readableFile");
        QTest::addColumn<QString>("message");
        // Windows cannot take read access away, but another program holding the file open can;
        // and a read-only directory there still takes new files.
#ifdef Q_OS_WIN
        QTest::newRow("held open, backups off") << false << false << QStringLiteral("无法打开文件。");
        QTest::newRow("held open, backups on") << true << false << QStringLiteral("文件备份失败。");
#endif
#ifdef Q_OS_UNIX
        QTest::newRow("unreadable, backups off") << false << false << QStringLiteral("无法打开文件。");
        QTest::newRow("unreadable, backups on") << true << false << QStringLiteral("文件备份失败。");
        QTest::newRow("read-only directory, backups on") << true << true << QStringLiteral("文件备份失败。");
#endif
    }

    void loadRefused()
    {
        KESTRUM_RUN_UNPRIVILEGED();
        QFETCH(bool, backups);
        QFETCH(bool, readableFile);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(backups);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        const QString filters = path + QStringLiteral(".filters");
        QVERIFY(writeFile(path, project));
        QVERIFY(writeFile(filters, organizedBefore));
        const auto dirModes = QFile::permissions(dir.path());
        const auto fileModes = QFile::permissions(filters);
        std::optional<HeldOpen> held;
        if (readableFile) {
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
#ifdef Q_OS_WIN
            held.emplace(filters, HeldOpen::ShareNothing);
            QVERIFY(held->isOpen());
#else
            QVERIFY(QFile::setPermissions(filters, QFileDevice::WriteOwner));
#endif
        }

        const Outcome outcome = convert(path);
        held.reset();
        QVERIFY(QFile::setPermissions(dir.path(), dirModes));
        QVERIFY(QFile::setPermissions(filters, fileModes));
        QCOMPARE(outcome.result, -1);
        QCOMPARE(outcome.message, message);
        QCOMPARE(contentOf(filters), organizedBefore);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("app.vcxproj"), QStringLiteral("app.vcxproj.filters")}));
    }

    void logLines()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(false);
        const QString path = dir.filePath(QStringLiteral("app.vcxproj"));
        QVERIFY(writeFile(path, project));
        QFileTreeItem *item = lineFor(path);
        FileConvertTask task;

        task.doTask(item);
        delete item;
        QCOMPARE(loggedMessages(), itemLog(task, QFileInfo(path).absoluteFilePath()));
    }

    // A real run: a failing project is reported and the next one is still organized.
    void runOverSeveralProjects()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        setUpSettings(false);
        QList<QTreeWidgetItem *> lines;
        for (const char *name : {"a.vcxproj", "b.vcxproj", "c.vcxproj"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QVERIFY(writeFile(path, project));
            lines.append(lineFor(path));
        }
        const QString brokenFilters = dir.filePath(QStringLiteral("b.vcxproj.filters"));
        QVERIFY(writeFile(brokenFilters, "not xml"));

        Receiver receiver;
        FileConvertTask task;
        task.receiver = &receiver;
        task.items = &lines;
        task.setAutoDelete(false);
        QThreadPool::globalInstance()->start(&task);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.ended, 1, 30000);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        qDeleteAll(lines);

        QCOMPARE(receiver.itemEnds.size(), 3);
        QCOMPARE(receiver.itemEnds.at(0).result, 0);
        QCOMPARE(receiver.itemEnds.at(1).result, -1);
        QCOMPARE(receiver.itemEnds.at(1).message, QStringLiteral("xml串解析失败。"));
        QCOMPARE(receiver.itemEnds.at(2).result, 0);
        QCOMPARE(receiver.itemEnds.at(2).message, QString());
        QCOMPARE(summarize(dir.filePath(QStringLiteral("a.vcxproj.filters"))).items, organizedItems);
        QCOMPARE(contentOf(brokenFilters), QByteArray("not xml"));
        QCOMPARE(summarize(dir.filePath(QStringLiteral("c.vcxproj.filters"))).items, organizedItems);
    }
};

QTEST_GUILESS_MAIN(tst_FileConvertTask)
#include "tst_fileconverttask.moc"
