#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "atomicsave.h"
#include "unprivileged.h"
#include "testfiles.h"

#ifdef Q_OS_LINUX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file's owner, group and mode bits as "owner:group mode", e.g. "daemon:users 2664".
QString identityOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<missing>");
    const passwd *user = ::getpwuid(st.st_uid);
    const group *grp = ::getgrgid(st.st_gid);
    return QStringLiteral("%1:%2 %3")
            .arg(user ? QString::fromLocal8Bit(user->pw_name) : QString::number(st.st_uid),
                 grp ? QString::fromLocal8Bit(grp->gr_name) : QString::number(st.st_gid))
            .arg(uint(st.st_mode & 07777), 4, 8, QLatin1Char('0'));
}

// Gives a file or directory the identity that identityOf() names; needs root.
bool giveIdentity(const QString &path, const QString &identity)
{
    const QString owner = identity.section(QLatin1Char(':'), 0, 0);
    const QString groupName = identity.section(QLatin1Char(':'), 1).section(QLatin1Char(' '), 0, 0);
    const passwd *user = ::getpwnam(owner.toLocal8Bit().constData());
    const group *grp = ::getgrnam(groupName.toLocal8Bit().constData());
    const QByteArray name = QFile::encodeName(path);
    // chown clears the set-id bits, so the mode comes after it.
    return user && grp && ::chown(name.constData(), user->pw_uid, grp->gr_gid) == 0
            && ::chmod(name.constData(), mode_t(identity.section(QLatin1Char(' '), 1).toUInt(nullptr, 8))) == 0;
}

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace
#endif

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

    // After a save the file is still what it was to the system (owner, group, mode bits, every
    // hard link), whether a new file took its place by rename or it was written in place.
    void keepsOwnerGroupModeAndLinks_data()
    {
        QTest::addColumn<bool>("asGroupMember"); // saved by nobody, a member of "users"; else by root
        QTest::addColumn<QString>("fileIdentity");
        QTest::addColumn<QString>("dirIdentity");
        QTest::addColumn<bool>("secondLink");
        QTest::addColumn<bool>("renamed"); // whether a new file (inode) now has the name

        const QString openDir = QStringLiteral("root:root 0755");
        const QString groupDir = QStringLiteral("daemon:users 0775");
        QTest::newRow("root's own file")
                << false << QStringLiteral("root:root 0644") << openDir << false << true;
        QTest::newRow("root's own file with setuid, setgid and sticky bits")
                << false << QStringLiteral("root:root 7754") << openDir << false << true;
        QTest::newRow("another user's setgid file, saved by root")
                << false << QStringLiteral("daemon:daemon 2664") << openDir << false << true;
        QTest::newRow("another user's setgid file with a second hard link, saved by root")
                << false << QStringLiteral("daemon:daemon 2664") << openDir << true << false;
        QTest::newRow("group member's own file of the group")
                << true << QStringLiteral("nobody:users 0664") << groupDir << false << true;
        // Writing clears a setgid bit beside group execute; the owner may put it back.
        QTest::newRow("group member's own setgid file of the group with a second hard link")
                << true << QStringLiteral("nobody:users 2775") << groupDir << true << false;
        QTest::newRow("group member saves another user's file in the group's directory")
                << true << QStringLiteral("daemon:users 0664") << groupDir << false << false;
        QTest::newRow("group member saves another user's file in a sticky directory")
                << true << QStringLiteral("daemon:users 0664") << QStringLiteral("root:root 1777") << false << false;
    }

    void keepsOwnerGroupModeAndLinks()
    {
#ifndef Q_OS_LINUX
        QSKIP("owners, groups and hard links as Linux has them");
#else
        QFETCH(bool, asGroupMember);
        QFETCH(QString, fileIdentity);
        QFETCH(QString, dirIdentity);
        QFETCH(bool, secondLink);
        QFETCH(bool, renamed);
        // Shorter than the old content: a file written in place must also be cut.
        const QByteArray newContent = "new content";
        if (Unprivileged::isChild()) {
            QString reason;
            QVERIFY2(AtomicSave::save(Unprivileged::fixture(), newContent, &reason) == AtomicSave::Saved, qPrintable(reason));
            return;
        }
        if (::geteuid() != 0)
            QSKIP("only root can make the files of another user");
        QTemporaryDir top;
        QVERIFY2(top.isValid(), qPrintable(top.errorString()));
        QVERIFY(QFile::setPermissions(top.path(), QFile::permissions(top.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString dir = top.filePath(QStringLiteral("shared"));
        const QString path = dir + QStringLiteral("/a.vcxproj.filters");
        const QString link = dir + QStringLiteral("/other.vcxproj.filters");
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(writeFile(path, "the old content, longer than the new"));
        QVERIFY(giveIdentity(path, fileIdentity));
        QVERIFY(giveIdentity(dir, dirIdentity));
        QCOMPARE(identityOf(path), fileIdentity);
        if (secondLink)
            QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
        const ino_t before = inodeOf(path);

        if (asGroupMember) {
            if (!Unprivileged::runChild(QStringLiteral("users"), path))
                return;
        } else {
            QString reason;
            QVERIFY2(AtomicSave::save(path, newContent, &reason) == AtomicSave::Saved, qPrintable(reason));
        }
        QCOMPARE(identityOf(path), fileIdentity);
        QCOMPARE(contentOf(path), newContent);
        if (secondLink)
            QCOMPARE(contentOf(link), newContent);
        QCOMPARE(inodeOf(path) != before, renamed);
        QStringList names{QStringLiteral("a.vcxproj.filters")};
        if (secondLink)
            names << QStringLiteral("other.vcxproj.filters");
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), names);
#endif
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
