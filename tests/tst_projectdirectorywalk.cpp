#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "projectdirectorywalk.h"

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

QTEST_GUILESS_MAIN(TestProjectDirectoryWalk)
#include "tst_projectdirectorywalk.moc"
