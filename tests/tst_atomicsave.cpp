/*
 * Tests AtomicSave::save, which writes a file's whole new content and reports Saved or OpenFailed,
 * with an optional reason string. Tests also cover the settings class's load and save on the same
 * kinds of paths. Besides the content, the tests check what the file still is to the system
 * afterwards: its modes, owner, group, hard links and extended attributes. They also check whether
 * its inode changed, which tells a new file renamed into place from a write in place, and that no
 * temporary file is left. On Linux, helpers read and set these through stat, chown, chmod and the
 * xattr calls; rows that build other users' files, links or device nodes need root and skip
 * otherwise. Rows that must save as an ordinary user are run again through the Unprivileged
 * helper, and that child saves the fixture the root parent prepared.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include "atomicsave.h"
#include "cfgsort.h"
#include "protectedlinks.h"
#include "unprivileged.h"
#include "testfiles.h"

#ifdef Q_OS_LINUX
#include <QDirIterator>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>


namespace {

// A file's owner, group and mode bits as "owner:group mode", e.g. "daemon:users 2664".
QString identityOf(const QString &path)
{
    // stat follows links, so a link is described by its target; a path that cannot be stat'ed
    // gives the "<missing>" placeholder, and the comparisons then fail instead of the test
    // crashing.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<missing>");
    // When the system has no passwd or group entry for an id, the number itself is printed
    // instead.
    const passwd *user = ::getpwuid(st.st_uid);
    const group *grp = ::getgrgid(st.st_gid);
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file type; a
    // regular file with mode 0100644 prints as "0644", padded to four octal digits.
    return QStringLiteral("%1:%2 %3")
            .arg(user ? QString::fromLocal8Bit(user->pw_name) : QString::number(st.st_uid),
                 grp ? QString::fromLocal8Bit(grp->gr_name) : QString::number(st.st_gid))
            .arg(uint(st.st_mode & 07777), 4, 8, QLatin1Char('0'));
}

// Gives a file or directory the identity that identityOf() names; needs root.
bool giveIdentity(const QString &path, const QString &identity)
{
    // Parses the identityOf format: "daemon:users 2664" gives owner "daemon", group "users" (the
    // text after the colon, up to the space) and mode "2664", read in base 8 as 1460.
    const QString owner = identity.section(QLatin1Char(':'), 0, 0);
    const QString groupName = identity.section(QLatin1Char(':'), 1).section(QLatin1Char(' '), 0, 0);
    const passwd *user = ::getpwnam(owner.toLocal8Bit().constData());
    const group *grp = ::getgrnam(groupName.toLocal8Bit().constData());
    const QByteArray name = QFile::encodeName(path);
    // chown clears the set-id bits, so the mode comes after it.
    return user && grp && ::chown(name.constData(), user->pw_uid, grp->gr_gid) == 0
            && ::chmod(name.constData(), mode_t(identity.section(QLatin1Char(' '), 1).toUInt(nullptr, 8))) == 0;
}

// Gives 0 when the path cannot be stat'ed; it follows links, so a link reports its target's inode.
ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A file's extended attributes, names with values; empty where it has none.
QMap<QByteArray, QByteArray> attributesOf(const QString &path)
{
    // Both buffers are 64 KiB. listxattr returns the names one after another, each ending in NUL,
    // so splitting on NUL yields the names plus empty pieces, which are skipped.
    QMap<QByteArray, QByteArray> attributes;
    const QByteArray name = QFile::encodeName(path);
    QByteArray names(65536, '\0');
    const ssize_t size = ::listxattr(name.constData(), names.data(), size_t(names.size()));
    // A failed listxattr returns -1; clamping it to 0 leaves the map empty instead of splitting
    // garbage.
    for (const QByteArray &key : names.left(qMax<ssize_t>(size, 0)).split('\0')) {
        if (key.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t length = ::getxattr(name.constData(), key.constData(), value.data(), size_t(value.size()));
        attributes.insert(key, value.left(qMax<ssize_t>(length, 0)));
    }
    return attributes;
}

// A POSIX ACL as the system keeps it in an extended attribute: the owner, the named user
// `user`, the owning group, the mask and others, with read and write for the owner, the user
// and the mask.
QByteArray aclGranting(uid_t user)
{
    // Serialized as a 32-bit version followed by the raw bytes of the entries, each a 16-bit tag,
    // 16-bit permissions and 32-bit id, in the host's byte order; entries that name no user carry
    // ~0 as their id.
    struct Entry { quint16 tag; quint16 permissions; quint32 id; };
    const quint32 undefined = ~0u;
    const Entry entries[] = {{0x01, 6, undefined}, {0x02, 6, quint32(user)}, {0x04, 4, undefined},
                             {0x10, 6, undefined}, {0x20, 4, undefined}};
    const quint32 version = 2;
    QByteArray acl(reinterpret_cast<const char *>(&version), sizeof version);
    acl.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return acl;
}

// Sets an attribute; false (with errno) where the file system keeps none of that kind.
bool setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    // Flags 0 creates the attribute or replaces its current value; setxattr follows a link to its
    // target.
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

} // namespace
#endif

// Each private slot is a test, and each _data slot feeds rows to the test of the same name.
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

        // The first save creates the file, since nothing exists at the path yet.
        QCOMPARE(AtomicSave::save(path, "first"), AtomicSave::Saved);
        QCOMPARE(contentOf(path), QByteArray("first"));
        // Owner read and write, group and others read only: the modes a replacement must carry
        // over.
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
        // Qt reports the User bits for the current process's user, not for the owner, so they are
        // masked out; what remains must equal the modes set above exactly.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), modes);
#endif
        QCOMPARE(contentOf(path), QByteArray("second, longer"));
        // Empty content yields an empty file; contentOf then returns an empty array, not its
        // "<unreadable>" placeholder.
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

        // The open directory lets only root create files in it, while the group directory lets
        // members of "users" create them too.
        const QString openDir = QStringLiteral("root:root 0755");
        const QString groupDir = QStringLiteral("daemon:users 0775");
        // In the rows expecting a rename, the saver can create a new file with the same owner,
        // group and mode. In the other rows the file is written in place: it has a second hard
        // link that must see the new content, or the saver cannot give a new file another user's
        // ownership.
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
        // Mode 1777 makes the directory sticky and writable by anyone, so the group member may
        // write into the other user's file but must not swap it out.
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
        // In the unprivileged child, the test only saves the fixture the parent named and returns;
        // the parent does every check once the child is done.
        if (Unprivileged::isChild()) {
            QString reason;
            QVERIFY2(AtomicSave::save(Unprivileged::fixture(), newContent, &reason) == AtomicSave::Saved, qPrintable(reason));
            return;
        }
        if (::geteuid() != 0)
            QSKIP("only root can make the files of another user");
        QTemporaryDir top;
        QVERIFY2(top.isValid(), qPrintable(top.errorString()));
        // Others get read and search rights on the temporary top folder so that a child running as
        // another user can reach the shared folder inside it.
        QVERIFY(QFile::setPermissions(top.path(), QFile::permissions(top.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString dir = top.filePath(QStringLiteral("shared"));
        const QString path = dir + QStringLiteral("/a.vcxproj.filters");
        const QString link = dir + QStringLiteral("/other.vcxproj.filters");
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(writeFile(path, "the old content, longer than the new"));
        QVERIFY(giveIdentity(path, fileIdentity));
        QVERIFY(giveIdentity(dir, dirIdentity));
        // Checks that giveIdentity set exactly what identityOf reads back, so a later mismatch is
        // due to the save.
        QCOMPARE(identityOf(path), fileIdentity);
        if (secondLink)
            QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
        // Taken before the save so the inode comparison below can tell a rename from a write in
        // place.
        const ino_t before = inodeOf(path);

        if (asGroupMember) {
            // When runChild returns false, the row ends here without any checks.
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
        // The inode changes exactly when the row expects a new file to have taken the name.
        QCOMPARE(inodeOf(path) != before, renamed);
        QStringList names{QStringLiteral("a.vcxproj.filters")};
        if (secondLink)
            names << QStringLiteral("other.vcxproj.filters");
        // Only the expected names remain: no temporary file and no extra link.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), names);
#endif
    }

    void refusesWhatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("relativePath");
        // "sub" is created as a directory and "plain" as a regular file below; "none" is never
        // created.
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
        // The regular file is made through save itself and must still hold "keep" after each
        // refused save.
        QCOMPARE(AtomicSave::save(dir.filePath(QStringLiteral("plain")), "keep"), AtomicSave::Saved);

        QString error;
        // Every row must fail at opening, with a reason given.
        QCOMPARE(AtomicSave::save(dir.filePath(relativePath), "new", &error), AtomicSave::OpenFailed);
        QVERIFY(!error.isEmpty());
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("plain"))), QByteArray("keep"));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
    }

#ifdef Q_OS_LINUX
    // The save writes the file that the system opens for the path, as a read of it would.
    // Each row builds its links in a fresh directory; `target` is where the new bytes must be,
    // or empty where the save must refuse; every other file keeps what it held.
    void writesWhatTheSystemResolves_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("target");
        // The link's relative target resolves from the folder holding it, real/deep/dir, so
        // "../shared.filters" is real/deep/shared.filters; resolving by text from home/proj would
        // wrongly reach home/shared.filters.
        QTest::newRow("relative link from a directory reached by a link")
                << QStringLiteral("through linked dir") << QStringLiteral("home/proj/p.filters")
                << QStringLiteral("real/deep/shared.filters");
        QTest::newRow("link to a missing file: created where it points")
                << QStringLiteral("dangling") << QStringLiteral("p.filters") << QStringLiteral("store/new.filters");
        // The saved link points into store, and from there a second, relative link names
        // new.filters, which resolves to store/new.filters.
        QTest::newRow("two links to a missing file")
                << QStringLiteral("dangling twice") << QStringLiteral("p.filters") << QStringLiteral("store/new.filters");
        QTest::newRow("40 links: as many as the system follows")
                << QStringLiteral("40 links") << QStringLiteral("p.filters") << QStringLiteral("real.filters");
        QTest::newRow("41 links: one more") << QStringLiteral("41 links") << QStringLiteral("p.filters") << QString();
        QTest::newRow("link to itself") << QStringLiteral("self") << QStringLiteral("p.filters") << QString();
        QTest::newRow("two links to each other") << QStringLiteral("loop") << QStringLiteral("p.filters") << QString();
        QTest::newRow("link through a file") << QStringLiteral("through file") << QStringLiteral("p.filters") << QString();
        // In a sticky folder anyone may write to, a link is followed only where its owner is the
        // saver or the folder's owner, as the system's open follows it.
        QTest::newRow("another user's link in a shared folder")
                << QStringLiteral("planted") << QStringLiteral("shared/p.filters") << QString();
        QTest::newRow("the shared folder's owner's link in it")
                << QStringLiteral("owner's") << QStringLiteral("shared/p.filters") << QStringLiteral("real.filters");
        // The system's refusal is for a link at the end of a path; one among its folders is
        // followed whoever made it.
        QTest::newRow("another user's folder link in a shared folder")
                << QStringLiteral("planted folder") << QStringLiteral("shared/plink/p.filters")
                << QStringLiteral("store/p.filters");
    }

    void writesWhatTheSystemResolves()
    {
        QFETCH(QString, layout);
        QFETCH(QString, saved);
        QFETCH(QString, target);
        QTemporaryDir tmp;
        QVERIFY2(tmp.isValid(), qPrintable(tmp.errorString()));
        const QDir dir(tmp.path());
        // The target text is stored as given, so a relative one resolves from the link's own
        // folder, not from the folder of the test.
        const auto link = [&](const QString &to, const QString &at) { return QFile::link(to, dir.filePath(at)); };
        // The store folder exists so that dangling links into it point at a missing file rather
        // than a missing folder.
        QVERIFY(dir.mkpath(QStringLiteral("store")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("real.filters")), "real"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), "plain"));
        if (layout == QLatin1String("through linked dir")) {
            QVERIFY(dir.mkpath(QStringLiteral("real/deep/dir")) && dir.mkpath(QStringLiteral("home")));
            QVERIFY(writeFile(dir.filePath(QStringLiteral("real/deep/shared.filters")), "shared"));
            QVERIFY(writeFile(dir.filePath(QStringLiteral("home/shared.filters")), "notes of mine"));
            QVERIFY(link(QStringLiteral("../shared.filters"), QStringLiteral("real/deep/dir/p.filters")));
            // home/proj is an absolute link to real/deep/dir, so the saved path passes through one
            // linked folder before reaching the relative file link.
            QVERIFY(link(dir.filePath(QStringLiteral("real/deep/dir")), QStringLiteral("home/proj")));
        } else if (layout == QLatin1String("dangling")) {
            QVERIFY(link(QStringLiteral("store/new.filters"), saved));
        } else if (layout == QLatin1String("dangling twice")) {
            QVERIFY(link(QStringLiteral("store/hop"), saved));
            QVERIFY(link(QStringLiteral("new.filters"), QStringLiteral("store/hop")));
        } else if (layout.endsWith(QLatin1String(" links"))) {
            QString next = QStringLiteral("real.filters");
            // The count comes from the layout's first word: for "40 links", link1 to link39 are
            // made, each pointing to the one before it and link1 to real.filters; the saved name
            // then points to link39, making it the 40th link in the chain.
            for (int i = 1; i < layout.section(QLatin1Char(' '), 0, 0).toInt(); ++i) {
                QVERIFY(link(next, QStringLiteral("link%1").arg(i)));
                next = QStringLiteral("link%1").arg(i);
            }
            QVERIFY(link(next, saved));
        } else if (layout == QLatin1String("self")) {
            QVERIFY(link(saved, saved));
        } else if (layout == QLatin1String("loop")) {
            // The saved name and "other" point at each other, so resolving either never ends.
            QVERIFY(link(QStringLiteral("other"), saved) && link(saved, QStringLiteral("other")));
        } else if (layout == QLatin1String("through file")) {
            // The link leads through "plain", a regular file, so its target cannot be reached as a
            // path.
            QVERIFY(link(QStringLiteral("plain/x.filters"), saved));
        }
        // Created only for the shared-folder rows and kept until the test returns, so whatever its
        // on() sets stays in effect through the save.
        std::optional<ProtectedLinks> protection;
        if (layout == QLatin1String("planted") || layout == QLatin1String("owner's") || layout == QLatin1String("planted folder")) {
            if (::geteuid() != 0)
                QSKIP("only root can make another user's link");
            const QByteArray shared = QFile::encodeName(dir.filePath(QStringLiteral("shared")));
            QVERIFY(dir.mkdir(QStringLiteral("shared")));
            // 01777 makes the shared folder sticky and writable by anyone.
            QCOMPARE(::chmod(shared.constData(), 01777), 0);
            if (layout == QLatin1String("owner's"))
                QCOMPARE(::chown(shared.constData(), 65534, 65534), 0);
            QString planted = saved;
            if (layout == QLatin1String("planted folder")) {
                // The target exists with old content, and shared/plink points to ../store, so
                // shared/plink/p.filters resolves to store/p.filters.
                QVERIFY(writeFile(dir.filePath(target), "old"));
                planted = QStringLiteral("shared/plink");
                QVERIFY(link(QStringLiteral("../store"), planted));
            } else {
                QVERIFY(link(QStringLiteral("../real.filters"), saved));
            }
            // lchown changes the owner of the link itself, not of what it points to.
            QCOMPARE(::lchown(QFile::encodeName(dir.filePath(planted)).constData(), 65534, 65534), 0);
            protection.emplace();
            QVERIFY(protection->on());
        }
        // Lists every entry below the folder: links as "name -> target", files as "name: content",
        // and folders by name. The list is sorted so that comparisons do not depend on the order
        // the entries were found.
        const auto snapshot = [&] {
            QStringList files;
            QDirIterator it(dir.path(), QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo info(it.next());
                const QString name = dir.relativeFilePath(info.filePath());
                files << (info.isSymLink() ? name + QStringLiteral(" -> ") + info.symLinkTarget()
                                           : info.isFile() ? name + QStringLiteral(": ") + QString::fromUtf8(contentOf(info.filePath()))
                                                           : name);
            }
            files.sort();
            return files;
        };
        // Taken before the save; a refused save must leave every line of it unchanged.
        QStringList expected = snapshot();
        const QByteArray old = target.isEmpty() ? QByteArray() : contentOf(dir.filePath(target));

        const AtomicSave::Result result = AtomicSave::save(dir.filePath(saved), "new");
        if (target.isEmpty()) {
            QCOMPARE(result, AtomicSave::OpenFailed);
        } else {
            QCOMPARE(result, AtomicSave::Saved);
            // For the dangling rows the target did not exist, so removeOne finds nothing and the
            // new file's line is simply added; the links themselves must remain links in the
            // snapshot.
            expected.removeOne(target + QStringLiteral(": ") + QString::fromUtf8(old));
            expected << target + QStringLiteral(": new");
            expected.sort();
        }
        QCOMPARE(snapshot(), expected);
    }

    // A saved file keeps its extended attributes, where ACLs, user attributes and security
    // labels live: a new file renamed over it takes its place only where it carries exactly
    // the same; otherwise the file is written in place.
    void keepsExtendedAttributes_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("renamed"); // whether a new file (inode) now has the name
        // Only where the file's attributes equal what a new file in the folder would get can a
        // renamed file replace it unnoticed; every other row expects a write in place.
        QTest::newRow("no attributes") << QStringLiteral("none") << true;
        QTest::newRow("a user attribute") << QStringLiteral("user") << false;
        QTest::newRow("an ACL that lets another user write") << QStringLiteral("acl") << false;
        // The file is written before the folder gets its default ACL, so it has no ACL, while a
        // new file created beside it would get one.
        QTest::newRow("no ACL, in a folder whose default ACL would give a new file one")
                << QStringLiteral("default acl, file without") << false;
        QTest::newRow("the ACL the folder's default gives every new file")
                << QStringLiteral("default acl, file with") << true;
    }

    void keepsExtendedAttributes()
    {
        QFETCH(QString, layout);
        QFETCH(bool, renamed);
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("a.vcxproj.filters"));
        // The same ACL serves as the file's own ACL in one row and as the folder's default in the
        // others.
        const QByteArray nobodyMayWrite = aclGranting(65534);
        // In the "file with" row, the file is created only after the folder's default ACL is set,
        // so the file inherits it.
        if (layout != QLatin1String("default acl, file with"))
            QVERIFY(writeFile(path, "the old content"));
        bool supported = true;
        if (layout == QLatin1String("user"))
            supported = setAttribute(path, "user.note", "keep");
        else if (layout == QLatin1String("acl"))
            supported = setAttribute(path, "system.posix_acl_access", nobodyMayWrite);
        else if (layout.startsWith(QLatin1String("default acl")))
            supported = setAttribute(dir.path(), "system.posix_acl_default", nobodyMayWrite);
        // errno is read right after the failing setxattr; a file system without support for the
        // attribute makes the row skip, while any other error fails it.
        if (!supported && (errno == EOPNOTSUPP || errno == ENOTSUP))
            QSKIP("this file system keeps no such attributes");
        QVERIFY2(supported, strerror(errno));
        if (layout == QLatin1String("default acl, file with")) {
            QVERIFY(writeFile(path, "the old content"));
            // Confirms the inheritance really happened before the save is judged against it.
            QVERIFY(attributesOf(path).contains("system.posix_acl_access"));
        }
        const QMap<QByteArray, QByteArray> before = attributesOf(path);
        // The two layouts without any attribute must start from an empty map; every other layout
        // must start with at least one attribute.
        QCOMPARE(before.isEmpty(), layout == QLatin1String("none") || layout == QLatin1String("default acl, file without"));
        const QString identity = identityOf(path);
        const ino_t inode = inodeOf(path);

        QString reason;
        QVERIFY2(AtomicSave::save(path, "new", &reason) == AtomicSave::Saved, qPrintable(reason));
        QCOMPARE(contentOf(path), QByteArray("new"));
        // Names and values must match exactly, so an ACL gained or lost through the save also
        // fails.
        QCOMPARE(attributesOf(path), before);
        QCOMPARE(identityOf(path), identity);
        QCOMPARE(inodeOf(path) != inode, renamed);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.vcxproj.filters")});
    }

    // Only a regular file is ever replaced: a device, FIFO or socket at the path, or at the end
    // of a link, is left as it is, as is what a link to it points to.
    void replacesOnlyRegularFiles_data()
    {
        // Each kind is tried directly and through a link; the two settings rows go through the
        // settings class instead of AtomicSave.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("settings");
        for (const char *kind : {"device", "FIFO", "socket"}) {
            QTest::addRow("%s", kind) << QString::fromLatin1(kind) << false << false;
            QTest::addRow("link to a %s", kind) << QString::fromLatin1(kind) << true << false;
        }
        QTest::newRow("settings file linked to a device") << QStringLiteral("device") << true << true;
        QTest::newRow("settings file that is a FIFO") << QStringLiteral("FIFO") << false << true;
    }

    void replacesOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, throughLink);
        QFETCH(bool, settings);
        // Creating a device node needs root, so only the device rows skip for ordinary users.
        if (kind == QLatin1String("device") && ::geteuid() != 0)
            QSKIP("only root can make a device node");
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString node = dir.filePath(QStringLiteral("node"));
        const QByteArray nodeName = QFile::encodeName(node);
        // -1 means no socket is open, so the close at the end runs only for the socket row.
        int socket = -1;
        if (kind == QLatin1String("device")) {
            // The kind of node the null device is, made here so that no real device is at risk.
            QCOMPARE(::mknod(nodeName.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        } else if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(nodeName.constData(), 0644), 0);
        } else {
            socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path must keep room for a terminating NUL; the {} initialisation has already
            // zeroed it.
            QVERIFY(size_t(nodeName.size()) < sizeof address.sun_path);
            memcpy(address.sun_path, nodeName.constData(), size_t(nodeName.size()));
            // Binding creates the socket's node at the path.
            QCOMPARE(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        }
        // In the link rows the saved path is a link to the node, so saving must look through it.
        const QString path = throughLink ? dir.filePath(QStringLiteral("kestrum.cfg")) : node;
        if (throughLink)
            QVERIFY(QFile::link(node, path));
        struct stat before;
        // The node's own stat, taken before the save, to compare against afterwards.
        QCOMPARE(::stat(nodeName.constData(), &before), 0);

        if (settings) {
            CfgSort cfg;
            QCOMPARE(cfg.loadFile(path), -1); // without blocking on a FIFO
            // A failed load must leave BakSuffix at "bak".
            QCOMPARE(cfg.BakSuffix, QStringLiteral("bak"));
            QCOMPARE(cfg.saveFile(path), -1);
        } else {
            QString error;
            QCOMPARE(AtomicSave::save(path, "new", &error), AtomicSave::OpenFailed);
            QVERIFY(!error.isEmpty());
        }
        struct stat after;
        QCOMPARE(::stat(nodeName.constData(), &after), 0);
        // The same inode, type and mode, and device numbers show that the node itself was neither
        // replaced nor changed.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_rdev, before.st_rdev);
        // A link row must still have a link at the path, not a regular file written over it.
        QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
        // Only the node, plus the link where there is one: no temporary file is left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 throughLink ? 2 : 1);
        // Closing the socket leaves its node in the folder, which is removed along with the
        // temporary folder.
        if (socket >= 0)
            ::close(socket);
    }

#endif

    // A folder that may be searched and written but not listed gives no handle to sync it
    // through: its files are still saved, new and replaced.
    void savesInFolderThatCannotBeListed()
    {
#ifndef Q_OS_UNIX
        QSKIP("folders without read rights are made on Unix only");
#else
        // Root is not held to the folder's missing read right, so the check means something only
        // for an ordinary user.
        KESTRUM_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("a.filters"));
        // Owner write and search only: files inside can be created and opened by name, but the
        // folder cannot be listed.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QString reason;
        // The first save creates the file and the second replaces it, covering both cases in the
        // unlistable folder.
        QVERIFY2(AtomicSave::save(path, "first", &reason) == AtomicSave::Saved, qPrintable(reason));
        QVERIFY2(AtomicSave::save(path, "second", &reason) == AtomicSave::Saved, qPrintable(reason));
        QCOMPARE(contentOf(path), QByteArray("second"));
        // The read right is given back before listing, since listing needs it, and so that the
        // temporary folder can later be emptied.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.filters")});
#endif
    }

    void leavesReadOnlyFileAlone()
    {
        // Run as an ordinary user, since root can write a file whatever its mode bits say.
        KESTRUM_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath(QStringLiteral("locked.filters"));
        QCOMPARE(AtomicSave::save(path, "checked in"), AtomicSave::Saved);
        // Read-only for everyone, though the folder stays writable.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        // The save must refuse even though the writable folder would allow a new file to be
        // renamed over the read-only one.
        QCOMPARE(AtomicSave::save(path, "overwritten"), AtomicSave::OpenFailed);
        QCOMPARE(contentOf(path), QByteArray("checked in"));
        // The file stays without its owner write bit: the save did not add it.
        QCOMPARE(QFileInfo(path).permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());
    }
};

// Only a core application is created, since none of these tests use widgets.
QTEST_GUILESS_MAIN(tst_AtomicSave)
#include "tst_atomicsave.moc"
