#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include "deepchain.h"
#include "projectdirectorywalk.h"
#include "testfiles.h"
#include "unprivileged.h"

namespace {

// Writes an empty project file, or makes a directory when the path ends with "/".
bool make(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')))
        return QDir().mkpath(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("<Project/>") > 0;
}

// The project files that a walk from root reports, in order, as paths relative to root.
QStringList walked(const QString &root)
{
    QStringList paths;
    ProjectDirectoryWalk::walk(root, [&](const QFileInfo &project) {
        paths << QDir(root).relativeFilePath(project.filePath());
    });
    return paths;
}

// Directories one inside the other, each made relative to the last, so that the chain may go
// on past the longest path the system takes. The working directory is the chain's bottom
// until the chain is removed, bottom-up, as no path reaches its lower levels.
class RelativeChain
{
public:
    explicit RelativeChain(const QString &base) : old(QDir::currentPath()), ok(QDir::setCurrent(base)) {}
    RelativeChain(const RelativeChain &) = delete;
    RelativeChain &operator=(const RelativeChain &) = delete;
    ~RelativeChain()
    {
        for (; ok && !names.isEmpty(); names.removeLast()) {
            for (const QString &file : files.takeLast())
                QFile::remove(file);
            ok = QDir::setCurrent(QStringLiteral("..")) && QDir().rmdir(names.last());
        }
        QDir::setCurrent(old);
    }

    bool down(const QString &name)
    {
        ok = ok && QDir().mkdir(name) && QDir::setCurrent(name);
        names << name;
        files.append(QStringList());
        return ok;
    }
    // A project file, or a link when target is given, in the bottom directory.
    bool put(const QString &name, const QString &target = QString())
    {
        files.last() << name;
        return ok && (target.isEmpty() ? writeFile(name, "<Project/>") : QFile::link(target, name));
    }
    // The bottom directory's path below base.
    QString path() const { return names.join(QLatin1Char('/')); }

private:
    QString old;
    bool ok;
    QStringList names;
    QList<QStringList> files;
};

} // namespace

// Finding the project files of a directory tree, in the order they are listed.
class TestProjectDirectoryWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_data();
    void order();
    void nothingToWalk_data();
    void nothingToWalk();
    void deepChainOnSmallStack();
    void pastTheLongestPath_data();
    void pastTheLongestPath();
    void unreadableDirectory_data();
    void unreadableDirectory();
};

// files: relative to the walk's root; a trailing "/" makes an empty directory.
void TestProjectDirectoryWalk::order_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("files before subdirectories")
            << QStringList{"b.vcxproj", "a/p.vcxproj", "c.vcxproj"}
            << QStringList{"b.vcxproj", "c.vcxproj", "a/p.vcxproj"};
    QTest::newRow("by name without regard to case")
            << QStringList{"B.vcxproj", "a.vcxproj", "C/x.vcxproj", "b/y.vcxproj"}
            << QStringList{"a.vcxproj", "B.vcxproj", "b/y.vcxproj", "C/x.vcxproj"};
    QTest::newRow("a subtree before the next directory")
            << QStringList{"b/s.vcxproj", "a/y/q.vcxproj", "a/x/deeper/p.vcxproj", "a/r.vcxproj", "a/x/o.vcxproj"}
            << QStringList{"a/r.vcxproj", "a/x/o.vcxproj", "a/x/deeper/p.vcxproj", "a/y/q.vcxproj", "b/s.vcxproj"};
    QTest::newRow("the suffix in any case, and nothing else")
            << QStringList{"A.VCXPROJ", "x.vcxproj.bak", "x.filters.vcxproj", "vcxproj", "notes.txt",
                           "dir.vcxproj/inner.vcxproj"}
            << QStringList{"A.VCXPROJ", "x.filters.vcxproj", "dir.vcxproj/inner.vcxproj"};
    QTest::newRow("empty directories between")
            << QStringList{"a/", "b/c/", "b/d/e/p.vcxproj", "f/"}
            << QStringList{"b/d/e/p.vcxproj"};
}

void TestProjectDirectoryWalk::order()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    for (const QString &file : files)
        QVERIFY(make(dir.filePath(file)));
    QCOMPARE(walked(dir.path()), expected);
}

void TestProjectDirectoryWalk::nothingToWalk_data()
{
    QTest::addColumn<QString>("root");

    // The working directory, which holds a project, is not what an empty path names.
    QTest::newRow("empty path") << "";
    QTest::newRow("missing directory") << "missing";
    QTest::newRow("a project file") << "p.vcxproj";
}

void TestProjectDirectoryWalk::nothingToWalk()
{
    QFETCH(QString, root);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(make(dir.filePath(QStringLiteral("p.vcxproj"))));
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QStringList paths = walked(root);
    QDir::setCurrent(old);
    QCOMPARE(paths, QStringList());
}

// A walk that recursed once per level ran out of a 512 KB stack (the main thread's on some
// systems) at about 2,000 levels, short of the deepest path Linux takes.
void TestProjectDirectoryWalk::deepChainOnSmallStack()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/w-XXXXXX"));
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // Past Linux's limit; a system that takes longer paths stops here.
    DeepChain chain(dir.path(), 2100);
#ifdef Q_OS_LINUX
    QVERIFY2(chain.depth() >= 2000,
             qPrintable(QStringLiteral("the chain is only %1 levels deep: TMPDIR is too long").arg(chain.depth())));
#endif
    // A project in each directory whose project path fits.
    QStringList projects;
    for (int level = 1; level <= chain.depth() && chain.put(level, QStringLiteral("p.vcxproj")); ++level)
        projects << QDir(dir.path()).relativeFilePath(chain.path(level) + QStringLiteral("/p.vcxproj"));
    QVERIFY(!projects.isEmpty());

    QStringList paths;
    const std::unique_ptr<QThread> thread(QThread::create([&] { paths = walked(dir.path()); }));
    thread->setStackSize(512 * 1024);
    thread->start();
    QVERIFY(thread->wait());
    QCOMPARE(paths, projects);
}

// A chain of directories with 200-letter names below "long" that goes two levels past the
// longest path the system takes, with a project in each directory but the deepest that a path
// still reaches (whose project path might not fit). The last directory holds a project and a
// link to itself; "hop" (to the tenth level) and "short" (from there to the last) lead to it
// by a path short enough for the system.
void TestProjectDirectoryWalk::pastTheLongestPath_data()
{
    QTest::addColumn<QString>("root");

    // A directory that no path reaches is skipped, with everything below it.
    QTest::newRow("from the top") << "long";
    // The last directory has no canonical path, yet it is one directory and entered once.
    QTest::newRow("through a short link") << "short";
}

void TestProjectDirectoryWalk::pastTheLongestPath()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows knows a directory by its canonical path, and no working directory goes past MAX_PATH");
#else
    QFETCH(QString, root);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    RelativeChain chain(dir.path());
    QVERIFY(chain.down(QStringLiteral("long")));
    const QString name(200, QLatin1Char('n'));
    QStringList reached;  // below "long"
    QString below;
    QString middle;
    for (int past = 0; past < 2;) {
        QVERIFY(chain.put(QStringLiteral("p.vcxproj")));
        const QString project = below + QStringLiteral("p.vcxproj");
        QVERIFY(chain.down(name));
        below += name + QLatin1Char('/');
        if (QFileInfo::exists(dir.filePath(chain.path()))) {
            reached << project;
            if (reached.size() == 10)
                middle = chain.path();
        } else if (past++ == 0) {
            QVERIFY(QFile::remove(QStringLiteral("../p.vcxproj")));
        }
    }
    QVERIFY2(!middle.isEmpty(), "the temporary directory's path is too long for the fixture");
    QVERIFY(chain.put(QStringLiteral("p.vcxproj")));
    QVERIFY(chain.put(QStringLiteral("again"), QStringLiteral(".")));
    QVERIFY(QFile::link(middle, dir.filePath(QStringLiteral("hop"))));
    QVERIFY(QFile::link(QStringLiteral("hop/") + chain.path().mid(middle.size() + 1),
                        dir.filePath(QStringLiteral("short"))));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("short"))).isDir());

    const QStringList expected = root == QLatin1String("long") ? reached : QStringList{"p.vcxproj"};
    QCOMPARE(walked(dir.filePath(root)), expected);
#endif
}

// Modes that root ignores, so the test runs as an ordinary user.
void TestProjectDirectoryWalk::unreadableDirectory_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("no access") << 0;
    QTest::newRow("not listable") << int(QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A directory that cannot be listed gives nothing, and the walk goes on after it.
void TestProjectDirectoryWalk::unreadableDirectory()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes do not keep a directory from being listed here");
#else
    KESTRUM_RUN_UNPRIVILEGED();
    QFETCH(int, mode);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    for (const char *file : {"a.vcxproj", "locked/p.vcxproj", "locked/sub/q.vcxproj", "m/r.vcxproj"})
        QVERIFY(make(dir.filePath(QString::fromLatin1(file))));
    const QString locked = dir.filePath(QStringLiteral("locked"));
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions(mode)));
    QCOMPARE(walked(dir.path()), (QStringList{"a.vcxproj", "m/r.vcxproj"}));
#endif
}

QTEST_GUILESS_MAIN(TestProjectDirectoryWalk)
#include "tst_projectdirectorywalk.moc"
