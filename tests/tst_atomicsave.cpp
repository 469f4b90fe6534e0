#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "atomicsave.h"
#include "unprivileged.h"
#include "testfiles.h"

class tst_AtomicSave : public QObject
{
    Q_OBJECT

private:

private Q_SLOTS:
    void createsAndReplaces()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("a.filters"));

        QCOMPARE(AtomicSave::save(path, "first"), AtomicSave::Saved);
        QCOMPARE(contentOf(path), QByteArray("first"));
        const auto modes = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, modes));
        QCOMPARE(AtomicSave::save(path, "second, longer"), AtomicSave::Saved);
        // The replacement keeps the file's modes: a shared checkout stays readable to others.
#ifdef Q_OS_WIN
        // Windows keeps one read-only flag and reports group and other as writable whenever it is
        // clear: only the owner's bits say what the file kept.
        const auto compared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QCOMPARE(QFileInfo(path).permissions() & compared, modes & compared);
#else
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), modes);
#endif
        QCOMPARE(contentOf(path), QByteArray("second, longer"));
        QCOMPARE(AtomicSave::save(path, ""), AtomicSave::Saved);
        QCOMPARE(contentOf(path), QByteArray());
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.filters")});
    }

    void refusesWhatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("a directory") << QStringLiteral("sub");
        QTest::newRow("parent is a file") << QStringLiteral("plain/x.filters");
        QTest::newRow("missing parent") << QStringLiteral("none/x.filters");
    }

    void refusesWhatCannotBeWritten()
    {
        QFETCH(QString, relativePath);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QCOMPARE(AtomicSave::save(dir.filePath(QStringLiteral("plain")), "keep"), AtomicSave::Saved);

        QString error;
        QCOMPARE(AtomicSave::save(dir.filePath(relativePath), "new", &error), AtomicSave::OpenFailed);
        QVERIFY(!error.isEmpty());
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("plain"))), QByteArray("keep"));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
    }

    void leavesReadOnlyFileAlone()
    {
        KESTRUM_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("locked.filters"));
        QCOMPARE(AtomicSave::save(path, "checked in"), AtomicSave::Saved);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        QCOMPARE(AtomicSave::save(path, "overwritten"), AtomicSave::OpenFailed);
        QCOMPARE(contentOf(path), QByteArray("checked in"));
        QCOMPARE(QFileInfo(path).permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());
    }
};

QTEST_GUILESS_MAIN(tst_AtomicSave)
#include "tst_atomicsave.moc"
