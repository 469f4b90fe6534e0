#include <QBrush>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "cfgsort.h"
#include "deepchain.h"
#include "fileitemdata.h"
#include "kestrum.h"
#include "qfiletreeitem.h"
#include "xfilelistwidget.h"
#include "xlogger.h"
#include "xstatusbarlabel.h"
#include "xtreesortguard.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include "rawtree.h"
#endif

namespace {

bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("<Project/>") > 0;
}

// A name that starts with "." is hidden on Unix; Windows hides by a file attribute.
bool hide(const QString &path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const auto *name = reinterpret_cast<const wchar_t *>(native.utf16());
    const DWORD attributes = ::GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES || !::SetFileAttributesW(name, attributes | FILE_ATTRIBUTE_HIDDEN))
        return false;
#endif
    return QFileInfo(path).isHidden();
}

#ifdef Q_OS_WIN
// mklink /J needs none of the rights that a symbolic link needs on Windows.
bool makeJunction(const QString &target, const QString &link)
{
    QProcess mklink;
    mklink.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
                                             QDir::toNativeSeparators(link), QDir::toNativeSeparators(target)});
    return mklink.waitForFinished(30000) && mklink.exitStatus() == QProcess::NormalExit && mklink.exitCode() == 0
            && QFileInfo(link).isJunction();
}
#endif

// Links to directories as each system makes them without special rights: symbolic links on
// Unix, junctions on Windows (where QFile::link makes a shortcut, which the walk does not follow).
// Declared after the temporary directory, so that the junctions go first: removing the tree
// would follow them into their targets.
class DirectoryLinks
{
public:
    DirectoryLinks() = default;
    DirectoryLinks(const DirectoryLinks &) = delete;
    DirectoryLinks &operator=(const DirectoryLinks &) = delete;
    ~DirectoryLinks()
    {
        for (const QString &junction : junctions)
            QDir().rmdir(junction);
    }

    bool make(const QString &target, const QString &link)
    {
#ifdef Q_OS_WIN
        junctions << link;
        return makeJunction(target, link);
#else
        return QFile::link(target, link);
#endif
    }

private:
    QStringList junctions;
};

XFileListWidget *listOf(Kestrum &window)
{
    return window.findChild<XFileListWidget *>(QStringLiteral("twFiles"));
}

// The listed project files, in list order, relative to root.
QStringList listed(Kestrum &window, const QString &root)
{
    QStringList paths;
    XFileListWidget *list = listOf(window);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        auto *item = static_cast<QFileTreeItem *>(list->topLevelItem(i));
        paths << QDir(root).relativeFilePath(item->fileData->projectFile.absoluteFilePath());
    }
    return paths;
}

// The program's log and message handler for one test; the test's handler comes back afterwards.
class LogScope
{
public:
    LogScope() : previous(qInstallMessageHandler(messageHandler)) { XLogger::createInstance(1); }
    ~LogScope()
    {
        qInstallMessageHandler(previous);
        XLogger::destroyInstance();
    }
    LogScope(const LogScope &) = delete;
    LogScope &operator=(const LogScope &) = delete;

    // The lines so far, without their time stamps.
    QStringList lines() const
    {
        QStringList lines = XLogger::instance()->lines();
        for (QString &line : lines)
            line.remove(0, 20);
        return lines;
    }

private:
    QtMessageHandler previous;
};

// The log lines that say paths were left off the list; each path is shown below top.
QStringList refusedLines(const QString &top, const QStringList &shownPaths)
{
    QStringList lines;
    for (const QString &path : shownPaths)
        lines << QStringLiteral("w 路径含有不能以文本表示的字节，未加入列表。路径= \"%1/%2\" ").arg(top, path);
    return lines;
}

const QString refusedStatus = QStringLiteral("部分工程文件的路径不能以文本表示，未加入列表，详见日志。");

// Runs a test with the working directory set to dir.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString &dir) : old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDirectory() { QDir::setCurrent(old); }

private:
    QString old;
};

} // namespace

// Putting projects on the list: one file, a path, a directory tree.
class TestKestrumAdd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void entryColumns();
    void sameFileListedOnce_data();
    void sameFileListedOnce();
    void listedEntryNotRefreshed();
    void openPath_data();
    void openPath();
    void directoryWalk();
    void directoryLinks();
    void directoryJunctions();
    void directoryEnteredOnce_data();
    void directoryEnteredOnce();
    void directoryLinkChain();
    void directoryDeepChainOnSmallStack();
    void directoryNothingToList();
    void directoryNamesNotText_data();
    void directoryNamesNotText();
    void filesNotText_data();
    void filesNotText();
    void bulkAddAfterListChanges();
    void addingDuringSortKeepsEveryEntry();

private:
    CfgSort *cfg = nullptr;
};

void TestKestrumAdd::init()
{
    cfg = CfgSort::createInstance(1);
}

void TestKestrumAdd::cleanup()
{
    CfgSort::destroyInstance();
}

void TestKestrumAdd::entryColumns()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString bare = dir.filePath(QStringLiteral("proj/bare.vcxproj"));
    const QString paired = dir.filePath(QStringLiteral("proj/paired.vcxproj"));
    QVERIFY(touch(bare));
    QVERIFY(touch(paired));
    QVERIFY(touch(paired + QStringLiteral(".filters")));

    Kestrum window;
    QFileTreeItem *item = window.addProjectFile(QFileInfo(bare));
    QVERIFY(item);
    QVERIFY(item->ownsData);
    QVERIFY(item->fileData);
    QCOMPARE(item->fileData->projectFile, QFileInfo(bare));
    QCOMPARE(item->fileData->filtersPath, QFileInfo(bare).absoluteFilePath() + QStringLiteral(".filters"));
    QCOMPARE(item->treeWidget(), listOf(window));
    QCOMPARE(item->text(0), dir.filePath(QStringLiteral("proj")));
    QCOMPARE(item->text(1), QStringLiteral("bare.vcxproj"));
    QCOMPARE(item->text(2), QStringLiteral("bare.vcxproj.filters"));
    QCOMPARE(item->text(3), QStringLiteral("filters文件不存在"));
    const QBrush red = item->foreground(3);
    QCOMPARE(red.color(), QColor(Qt::red));
    QCOMPARE(red.style(), Qt::SolidPattern);

    QFileTreeItem *other = window.addProjectFile(QFileInfo(paired));
    QVERIFY(other->text(3).isEmpty());
    QVERIFY(!other->data(3, Qt::ForegroundRole).isValid());
    QCOMPARE(listOf(window)->topLevelItemCount(), 2);
}

// first and second name the same file or not; expected -1 means "as QFileInfo says here".
void TestKestrumAdd::sameFileListedOnce_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected");

    QTest::newRow("same text") << QStringList{"a/p.vcxproj"} << "@/a/p.vcxproj" << "@/a/p.vcxproj" << 1;
    QTest::newRow("relative and absolute") << QStringList{"a/p.vcxproj"} << "a/p.vcxproj" << "@/a/p.vcxproj" << 1;
    QTest::newRow("dot and dot-dot") << QStringList{"a/p.vcxproj", "b/x"} << "@/b/../a/./p.vcxproj"
                                     << "@/a/p.vcxproj" << 1;
    QTest::newRow("doubled separator") << QStringList{"a/p.vcxproj"} << "@/a//p.vcxproj" << "@/a/p.vcxproj" << 1;
    QTest::newRow("letter case, one file") << QStringList{"a/p.vcxproj"} << "@/a/p.vcxproj" << "@/A/P.VCXPROJ"
                                           << -1;
    QTest::newRow("two files") << QStringList{"a/p.vcxproj", "a/q.vcxproj"} << "@/a/p.vcxproj"
                               << "@/a/q.vcxproj" << 2;
#ifdef Q_OS_UNIX
    QTest::newRow("link to the file") << QStringList{"a/p.vcxproj", "->link.vcxproj=a/p.vcxproj"}
                                      << "@/link.vcxproj" << "@/a/p.vcxproj" << 1;
#endif
}

void TestKestrumAdd::sameFileListedOnce()
{
    QFETCH(QStringList, files);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    for (const QString &file : files) {
        if (file.startsWith(QLatin1String("->"))) {
            const QStringList parts = file.mid(2).split(QLatin1Char('='));
            QVERIFY(QFile::link(dir.filePath(parts.at(1)), dir.filePath(parts.at(0))));
        } else {
            QVERIFY(touch(dir.filePath(file)));
        }
    }
    WorkingDirectory cwd(dir.path());
    const QFileInfo a(first.replace(QLatin1Char('@'), dir.path()));
    const QFileInfo b(second.replace(QLatin1Char('@'), dir.path()));
    if (expected < 0)
        expected = a == b ? 1 : 2;

    Kestrum window;
    QFileTreeItem *itemA = window.addProjectFile(a);
    QFileTreeItem *itemB = window.addProjectFile(b);
    QCOMPARE(listOf(window)->topLevelItemCount(), expected);
    QCOMPARE(itemA == itemB, expected == 1);
    QCOMPARE(window.findFileItem(b), itemB);
    QCOMPARE(window.findFileItem(a), itemA);
    // The entry keeps the path as it was first given.
    QCOMPARE(itemA->fileData->projectFile.filePath(), a.filePath());
}

void TestKestrumAdd::listedEntryNotRefreshed()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString project = dir.filePath(QStringLiteral("p.vcxproj"));
    QVERIFY(touch(project));

    Kestrum window;
    QFileTreeItem *item = window.addProjectFile(QFileInfo(project));
    QVERIFY(touch(project + QStringLiteral(".filters")));
    QCOMPARE(window.addProjectFile(QFileInfo(project)), item);
    QCOMPARE(window.openPath(project), 0);
    window.addDirectory(dir.path());
    QCOMPARE(listOf(window)->topLevelItemCount(), 1);
    QCOMPARE(item->text(3), QStringLiteral("filters文件不存在"));
}

// path: relative to the temporary directory, which is the working directory; "@" is its path.
void TestKestrumAdd::openPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("column1");

    QTest::newRow("missing") << "none.vcxproj" << -1 << QString();
    QTest::newRow("missing absolute") << "@/none/p.vcxproj" << -1 << QString();
    QTest::newRow("empty") << "" << -1 << QString();
    QTest::newRow("project file") << "a/p.vcxproj" << 0 << "p.vcxproj";
    QTest::newRow("project file, absolute") << "@/a/p.vcxproj" << 0 << "p.vcxproj";
    QTest::newRow("file of another suffix") << "notes.txt" << 0 << "notes.txt";
    QTest::newRow("directory") << "a" << 0 << "a";
}

void TestKestrumAdd::openPath()
{
    QFETCH(QString, path);
    QFETCH(int, result);
    QFETCH(QString, column1);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(touch(dir.filePath(QStringLiteral("a/p.vcxproj"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("a/q.vcxproj"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("notes.txt"))));
    WorkingDirectory cwd(dir.path());

    Kestrum window;
    QCOMPARE(window.openPath(path.replace(QLatin1Char('@'), dir.path())), result);
    XFileListWidget *list = listOf(window);
    QCOMPARE(list->topLevelItemCount(), result == 0 ? 1 : 0);
    if (result == 0) {
        // A directory is listed itself, not searched.
        QCOMPARE(list->topLevelItem(0)->text(1), column1);
        QCOMPARE(window.openPath(path), 0);
        QCOMPARE(list->topLevelItemCount(), 1);
    }
}

void TestKestrumAdd::directoryWalk()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QStringList files{"b.vcxproj", "A.VCXPROJ", "c.txt", "x.vcxproj.bak", "x.filters.vcxproj",
                            "vcxproj", ".hidden.vcxproj", ".hiddendir/h.vcxproj", "sub1/z.vcxproj",
                            "sub1/deeper/d.vcxproj", "sub1/a.vcxproj", "Sub0/y.vcxproj",
                            "dir.vcxproj/inner.vcxproj", "empty/readme.md"};
    for (const QString &file : files)
        QVERIFY(touch(dir.filePath(file)));
    QVERIFY(hide(dir.filePath(QStringLiteral(".hidden.vcxproj"))));
    QVERIFY(hide(dir.filePath(QStringLiteral(".hiddendir"))));

    Kestrum window;
    XTreeSortGuard unsorted(listOf(window), false);
    window.addDirectory(dir.path());
    QCOMPARE(listed(window, dir.path()),
             (QStringList{"A.VCXPROJ", "b.vcxproj", "x.filters.vcxproj", "dir.vcxproj/inner.vcxproj",
                          "Sub0/y.vcxproj", "sub1/a.vcxproj", "sub1/z.vcxproj", "sub1/deeper/d.vcxproj"}));

    // A second walk finds everything listed already.
    window.addDirectory(dir.path());
    QCOMPARE(listOf(window)->topLevelItemCount(), 8);
}

void TestKestrumAdd::directoryLinks()
{
#ifndef Q_OS_UNIX
    QSKIP("directory links need a Unix file system here");
#else
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(touch(dir.filePath(QStringLiteral("root/p.vcxproj"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("root/sub/q.vcxproj"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("other/r.vcxproj"))));
    // Two ways back to an ancestor, a way to a sibling, a way out of the tree, a dangling one.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("root")), dir.filePath(QStringLiteral("root/sub/up"))));
    QVERIFY(QFile::link(QStringLiteral("."), dir.filePath(QStringLiteral("root/self"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("root/sub")), dir.filePath(QStringLiteral("root/alias"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("other")), dir.filePath(QStringLiteral("root/sub/out"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("root/dangling"))));

    Kestrum window;
    XTreeSortGuard unsorted(listOf(window), false);
    window.addDirectory(dir.filePath(QStringLiteral("root")));
    // The sibling link reaches q.vcxproj first; the real directory then finds it listed.
    QCOMPARE(listed(window, dir.filePath(QStringLiteral("root"))),
             (QStringList{"p.vcxproj", "alias/q.vcxproj", "alias/out/r.vcxproj"}));
#endif
}

// Qt's canonical path does not resolve junctions: a walk that keyed a junction on its own path
// would go round a junction to an ancestor until paths reached Windows' length limit.
void TestKestrumAdd::directoryJunctions()
{
#ifndef Q_OS_WIN
    QSKIP("junctions are an NTFS feature");
#else
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(touch(dir.filePath(QStringLiteral("root/p.vcxproj"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("root/sub/q.vcxproj"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("other/r.vcxproj"))));
    // Removing the temporary directory would follow a junction into its target.
    QStringList junctions;
    const auto removeJunctions = qScopeGuard([&] {
        for (const QString &junction : junctions)
            QDir().rmdir(junction);
    });
    // A way back to an ancestor and a way out of the tree.
    junctions << dir.filePath(QStringLiteral("root/sub/up")) << dir.filePath(QStringLiteral("root/sub/out"));
    QVERIFY(makeJunction(dir.filePath(QStringLiteral("root")), junctions.at(0)));
    QVERIFY(makeJunction(dir.filePath(QStringLiteral("other")), junctions.at(1)));

    Kestrum window;
    XTreeSortGuard unsorted(listOf(window), false);
    window.addDirectory(dir.filePath(QStringLiteral("root")));
    QCOMPARE(listed(window, dir.filePath(QStringLiteral("root"))),
             (QStringList{"p.vcxproj", "sub/q.vcxproj", "sub/out/r.vcxproj"}));
#endif
}

// files and links ("link=target") are relative to the temporary directory; the walk starts at
// root, and expected is relative to it: a directory is listed under the first path that reaches it.
void TestKestrumAdd::directoryEnteredOnce_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two links to one directory")
            << QStringList{"root/p.vcxproj", "other/r.vcxproj"} << QStringList{"root/x=other", "root/y=other"}
            << QStringList{"p.vcxproj", "x/r.vcxproj"};
    QTest::newRow("link to a directory walked before it")
            << QStringList{"root/a/q.vcxproj", "root/b/notes.txt"} << QStringList{"root/b/to-a=root/a"}
            << QStringList{"a/q.vcxproj"};
    QTest::newRow("link to a directory walked after it")
            << QStringList{"root/a/notes.txt", "root/b/q.vcxproj"} << QStringList{"root/a/to-b=root/b"}
            << QStringList{"a/to-b/q.vcxproj"};
}

void TestKestrumAdd::directoryEnteredOnce()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, links);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    DirectoryLinks made;
    for (const QString &file : files)
        QVERIFY(touch(dir.filePath(file)));
    for (const QString &link : links) {
        const QStringList parts = link.split(QLatin1Char('='));
        QVERIFY(made.make(dir.filePath(parts.at(1)), dir.filePath(parts.at(0))));
    }

    Kestrum window;
    XTreeSortGuard unsorted(listOf(window), false);
    window.addDirectory(dir.filePath(QStringLiteral("root")));
    QCOMPARE(listed(window, dir.filePath(QStringLiteral("root"))), expected);
}

// Every directory of the chain holds a project and two links, x and y, to the next one: 2^21
// paths lead to the last directory, which a walk that entered each path would take half an
// hour to list.
void TestKestrumAdd::directoryLinkChain()
{
    const int length = 22;
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    DirectoryLinks links;
    const auto level = [&dir](int i) {
        return dir.filePath(QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0')));
    };
    QStringList expected;
    QString along;
    for (int i = 0; i < length; ++i) {
        const QString project = QStringLiteral("p%1.vcxproj").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(touch(level(i) + QLatin1Char('/') + project));
        // The first link, x, is the way each project is first reached.
        expected << along + project;
        along += QStringLiteral("x/");
    }
    for (int i = 0; i + 1 < length; ++i) {
        QVERIFY(links.make(level(i + 1), level(i) + QStringLiteral("/x")));
        QVERIFY(links.make(level(i + 1), level(i) + QStringLiteral("/y")));
    }

    Kestrum window;
    XTreeSortGuard unsorted(listOf(window), false);
    window.addDirectory(level(0));
    QCOMPARE(listed(window, level(0)), expected);
}

// Add Directory on a chain of directories as deep as the system takes paths, on a 512 KB
// main-thread stack (Windows gives 1 MB): a walk that recursed once per level overflowed it.
// On Unix the adding runs in a child whose stack limit is 512 KB; this process keeps the chain,
// so that it is removed however the child ends.
void TestKestrumAdd::directoryDeepChainOnSmallStack()
{
    const auto addChain = [](const QString &root, const QString &project) {
        Kestrum window;
        XTreeSortGuard unsorted(listOf(window), false);
        window.addDirectory(root);
        QCOMPARE(listed(window, root), QStringList{project});
    };
    const char rootVariable[] = "KESTRUM_DEEP_CHAIN_ROOT";
    const char projectVariable[] = "KESTRUM_DEEP_CHAIN_PROJECT";
    if (qEnvironmentVariableIsSet(rootVariable)) {
        addChain(qEnvironmentVariable(rootVariable), qEnvironmentVariable(projectVariable));
        return;
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/w-XXXXXX"));
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    DeepChain chain(dir.path(), 2100);
#ifdef Q_OS_LINUX
    QVERIFY2(chain.depth() >= 2000,
             qPrintable(QStringLiteral("the chain is only %1 levels deep: TMPDIR is too long").arg(chain.depth())));
#endif
    // One project, as deep as its path fits.
    int level = chain.depth();
    while (level > 0 && !chain.put(level, QStringLiteral("p.vcxproj")))
        --level;
    QVERIFY(level > 0);
    const QString project = QDir(dir.path()).relativeFilePath(chain.path(level) + QStringLiteral("/p.vcxproj"));
#ifndef Q_OS_UNIX
    addChain(dir.path(), project);
#else
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(rootVariable), dir.path());
    env.insert(QString::fromLatin1(projectVariable), project);
    // A child that overflows its stack is to end at once, not wait on a debugger for a trace.
    env.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        struct rlimit stack;
        if (::getrlimit(RLIMIT_STACK, &stack) == 0) {
            stack.rlim_cur = 512 * 1024;
            ::setrlimit(RLIMIT_STACK, &stack);
        }
    });
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
    QVERIFY2(child.waitForFinished(240000), "the child did not finish");
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : TestKestrumAdd::directoryDeepChainOnSmallStack()"), output.constData());
#endif
}

void TestKestrumAdd::directoryNothingToList()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(touch(dir.filePath(QStringLiteral("file.vcxproj"))));
    Kestrum window;
    window.addDirectory(QString());
    window.addDirectory(dir.filePath(QStringLiteral("missing")));
    // A file given as the directory is not listed through the walk.
    window.addDirectory(dir.filePath(QStringLiteral("file.vcxproj")));
    QCOMPARE(listOf(window)->topLevelItemCount(), 0);
}

// Names that are not UTF-8 (Latin-1, or GBK from Chinese Windows) under the directory added.
// files: fixtures below the temporary directory; root: the directory added, as the text Qt
// makes of its bytes; expected: what is listed, relative to root, in list order; refused: the paths the log
// names, below the temporary directory, as the log shows them.
void TestKestrumAdd::directoryNamesNotText_data()
{
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("refused");

    const QByteArrayList ordinary{"root/a.vcxproj", "root/z.vcxproj", "root/sub/b.vcxproj"};
    QTest::newRow("folder")
            << ordinary + QByteArrayList{"root/caf\xe9/p.vcxproj", "root/caf\xe9/p.vcxproj.filters",
                                         "root/l\xe9=sub"}
            << QByteArray("root") << QStringList{"a.vcxproj", "z.vcxproj", "sub/b.vcxproj"}
            << QStringList{"root/caf\\xe9/p.vcxproj"};
    QTest::newRow("folder beside the folder its text names")
            << ordinary + QByteArrayList{"root/caf\xe9/p.vcxproj", "root/caf\xef\xbf\xbd/p.vcxproj"}
            << QByteArray("root")
            << QStringList{"a.vcxproj", "z.vcxproj", QStringLiteral("caf\uFFFD/p.vcxproj"), "sub/b.vcxproj"}
            << QStringList{"root/caf\\xe9/p.vcxproj"};
    QTest::newRow("project file, hidden names and other files")
            << ordinary + QByteArrayList{"root/q\xe9.vcxproj", "root/.h\xe9.vcxproj", "root/.h\xe9/p.vcxproj",
                                         "root/notes\xe9.txt", "root/x\xe9/readme.md"}
            << QByteArray("root") << QStringList{"a.vcxproj", "z.vcxproj", "sub/b.vcxproj"}
            << QStringList{"root/q\\xe9.vcxproj"};
    // Inside the folder: a project beside a hidden one, a link back to root, a loop.
    QTest::newRow("folder deeper down, project two levels below it")
            << ordinary + QByteArrayList{"root/sub/工程\xc4\xe3/one/two/p.vcxproj",
                                         "root/sub/工程\xc4\xe3/one/.hidden/h.vcxproj",
                                         "root/sub/工程\xc4\xe3/one/up=../../..",
                                         "root/sub/工程\xc4\xe3/one/two/again=.."}
            << QByteArray("root") << QStringList{"a.vcxproj", "z.vcxproj", "sub/b.vcxproj"}
            << QStringList{QStringLiteral("root/sub/工程\\xc4\\xe3/one/two/p.vcxproj")};
    // The folder is walked through the link, where a name inside it is not text in turn.
    QTest::newRow("folder that a link reaches")
            << QByteArrayList{"root/caf\xe9/p.vcxproj", "root/caf\xe9/q\xe9.vcxproj", "root/link=caf\xe9"}
            << QByteArray("root") << QStringList{"link/p.vcxproj"} << QStringList{"root/link/q\\xe9.vcxproj"};
    QTest::newRow("root that its text does not name")
            << QByteArrayList{"caf\xe9/p.vcxproj"} << QByteArray("caf\xe9") << QStringList()
            << QStringList{"caf\\xe9"};
    QTest::newRow("root that its text cannot tell from the folder it names")
            << QByteArrayList{"caf\xe9/p.vcxproj", "caf\xef\xbf\xbd/p.vcxproj"} << QByteArray("caf\xe9")
            << QStringList() << QStringList{"caf\\xe9"};
}

void TestKestrumAdd::directoryNamesNotText()
{
#ifndef Q_OS_UNIX
    QSKIP("names that are not UTF-8 are made on Unix only");
#else
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArray, root);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, refused);

    RawTree dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(dir.make(files));
    const QString rootText = QFile::decodeName(dir.bytes() + '/' + root);

    LogScope log;
    Kestrum window;
    const QString statusBefore = window.findChild<XStatusBarLabel *>()->text();
    XTreeSortGuard unsorted(listOf(window), false);
    window.addDirectory(rootText);
    QCOMPARE(listed(window, rootText), expected);
    QCOMPARE(log.lines(), refusedLines(dir.path(), refused));
    QCOMPARE(window.findChild<XStatusBarLabel *>()->text(), refused.isEmpty() ? statusBefore : refusedStatus);
#endif
}

// Files chosen in the Add File dialog, which gives them as text. files: fixtures below the
// temporary directory; chosen, expected (what is listed): below it as text; refused: as the
// log shows them.
void TestKestrumAdd::filesNotText_data()
{
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("refused");

    const QString decoded = QStringLiteral("caf\uFFFD");
    // Elsewhere the folder its text names stands alone, and that text names it.
    QTest::newRow("folder")
            << QByteArrayList{"a/p.vcxproj", "caf\xe9/p.vcxproj", "elsewhere/caf\xef\xbf\xbd/p.vcxproj"}
            << QStringList{"a/p.vcxproj", decoded + "/p.vcxproj", "elsewhere/" + decoded + "/p.vcxproj"}
            << QStringList{"a/p.vcxproj", "elsewhere/" + decoded + "/p.vcxproj"}
            << QStringList{"caf\\xe9/p.vcxproj"};
    QTest::newRow("folder beside the folder its text names")
            << QByteArrayList{"a/p.vcxproj", "caf\xe9/p.vcxproj", "caf\xef\xbf\xbd/p.vcxproj"}
            << QStringList{decoded + "/p.vcxproj", "a/p.vcxproj"} << QStringList{"a/p.vcxproj"}
            << QStringList{"caf\\xe9/p.vcxproj"};
    QTest::newRow("file name")
            << QByteArrayList{"q\xe9.vcxproj"} << QStringList{QStringLiteral("q\uFFFD.vcxproj")} << QStringList()
            << QStringList{"q\\xe9.vcxproj"};
    QTest::newRow("file name inside a folder, both not text")
            << QByteArrayList{"caf\xe9/q\xe8.vcxproj"} << QStringList{decoded + QStringLiteral("/q\uFFFD.vcxproj")}
            << QStringList() << QStringList{"caf\\xe9/q\\xe8.vcxproj"};
}

void TestKestrumAdd::filesNotText()
{
#ifndef Q_OS_UNIX
    QSKIP("names that are not UTF-8 are made on Unix only");
#else
    QFETCH(QByteArrayList, files);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, refused);

    RawTree dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(dir.make(files));
    for (QString &file : chosen)
        file.prepend(dir.path() + QLatin1Char('/'));
    const QString lastBefore = QStringLiteral("/last/path");
    cfg->LastPath = lastBefore;

    LogScope log;
    Kestrum window;
    XTreeSortGuard unsorted(listOf(window), false);
    window.addFiles(chosen);
    QCOMPARE(listed(window, dir.path()), expected);
    QCOMPARE(log.lines(), refusedLines(dir.path(), refused));
    QCOMPARE(window.findChild<XStatusBarLabel *>()->text(), refusedStatus);
    // The dialog opens next where the last file listed is.
    QCOMPARE(cfg->LastPath, expected.isEmpty() ? lastBefore : dir.path() + QLatin1Char('/') + expected.last());
#endif
}

// Entries that leave or move on the list must not be found under their old place.
void TestKestrumAdd::bulkAddAfterListChanges()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    for (const char *name : {"a.vcxproj", "b.vcxproj", "c.vcxproj"})
        QVERIFY(touch(dir.filePath(QString::fromLatin1(name))));
    const QFileInfo a(dir.filePath(QStringLiteral("a.vcxproj")));
    const QFileInfo b(dir.filePath(QStringLiteral("b.vcxproj")));

    Kestrum window;
    XFileListWidget *list = listOf(window);
    window.addDirectory(dir.path());
    QCOMPARE(list->topLevelItemCount(), 3);

    QFileTreeItem *itemA = window.findFileItem(a);
    QVERIFY(itemA);
    list->clearSelection();
    itemA->setSelected(true);
    list->slot_atDelSel();
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(!window.findFileItem(a));
    QFileTreeItem *newA = window.addProjectFile(a);
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(window.findFileItem(a), newA);

    list->setSortingEnabled(false);
    QFileTreeItem *itemB = window.findFileItem(b);
    list->setCurrentItem(itemB);
    list->slot_atBottom();
    QCOMPARE(window.addProjectFile(b), itemB);
    QCOMPARE(list->topLevelItemCount(), 3);

    list->slot_atDelAll();
    QVERIFY(!window.findFileItem(b));
    window.addDirectory(dir.path());
    QCOMPARE(list->topLevelItemCount(), 3);
}

void TestKestrumAdd::addingDuringSortKeepsEveryEntry()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("p%1.vcxproj").arg(39 - i, 2, 10, QLatin1Char('0'));
        QVERIFY(touch(dir.filePath(names.last())));
    }
    Kestrum window;
    XFileListWidget *list = listOf(window);
    list->sortItems(1, Qt::AscendingOrder);
    for (const QString &name : names)
        window.addProjectFile(QFileInfo(dir.filePath(name)));
    QCoreApplication::processEvents();
    for (const QString &name : names)
        QCOMPARE(window.addProjectFile(QFileInfo(dir.filePath(name)))->text(1), name);
    QCOMPARE(list->topLevelItemCount(), 40);
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("p00.vcxproj"));
}

QTEST_MAIN(TestKestrumAdd)
#include "tst_kestrumadd.moc"
