/*
 * Reruns the current QtTest function as the user nobody when the test program runs as root, since
 * root ignores file modes. runHere decides whether the caller runs its checks in this process.
 * runChild copies the program into a temporary directory nobody can enter and starts it through
 * setpriv. The child's environment marks it as the child and may carry a fixture, and its
 * arguments select only the current function and data tag. The parent fails the test unless the
 * child exits with code zero and its merged output shows a PASS line for that function, while
 * isChild and fixture read the two environment variables back in the child.
 */
#include "unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
const char childVariable[] = "KESTRUM_UNPRIVILEGED_CHILD";
const char fixtureVariable[] = "KESTRUM_UNPRIVILEGED_FIXTURE";
} // namespace

bool Unprivileged::isChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

QString Unprivileged::fixture()
{
    return qEnvironmentVariable(fixtureVariable);
}

bool Unprivileged::runHere()
{
#ifdef Q_OS_UNIX
    // A non-root process already obeys file modes, and the child must not spawn again, so both
    // cases run the checks in place.
    if (::geteuid() != 0 || isChild())
        return true;
    // An empty group gives --clear-groups and an empty fixture sets no fixture variable; runChild
    // reports its own failure, so its result is ignored.
    runChild(QString(), QString());
    return false;
#else
    return true;
#endif
}

bool Unprivileged::runChild(const QString &group, const QString &fixture)
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kestrum-unpriv-XXXXXX"));
    if (!dir.isValid()) {
        QTest::qFail(qPrintable(dir.errorString()), __FILE__, __LINE__);
        return false;
    }
    // Owner gets rwx and group and others get r-x, so nobody can enter the directory and execute
    // the copy.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadOther | QFileDevice::ExeOther
                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    const QString program = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program)) {
        QTest::qFail("cannot copy the test program for the unprivileged run", __FILE__, __LINE__);
        return false;
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    if (!fixture.isEmpty())
        env.insert(QString::fromLatin1(fixtureVariable), fixture);
    // Points temporary files and HOME at /tmp instead of the paths inherited from root.
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(QStringLiteral("/tmp"));
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    QString dataTag = QString::fromLatin1(QTest::currentDataTag());
    QString selector = function;
    // With function f and data tag big the selector is f:big, which QtTest reads as one function
    // and one data row.
    if (!dataTag.isEmpty())
        selector += QLatin1Char(':') + dataTag;
    const QString groups = group.isEmpty() ? QStringLiteral("--clear-groups") : QStringLiteral("--groups=") + group;
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), groups, program, selector});
    // Waits at most 120000 ms, which is two minutes.
    if (!child.waitForFinished(120000)) {
        child.kill();
        QTest::qFail("the unprivileged run did not finish", __FILE__, __LINE__);
        return false;
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("unprivileged run failed:\n") + QString::fromLocal8Bit(output)),
                     __FILE__, __LINE__);
        return false;
    }
    // The child must have run the function and not skipped it.
    const QByteArray passLine = "::" + function.toLatin1() + "(" + dataTag.toLatin1();
    bool passed = false;
    for (const QByteArray &line : output.split('\n'))
        passed = passed || (line.startsWith("PASS") && line.contains(passLine));
    if (!passed) {
        QTest::qFail(qPrintable(QStringLiteral("unprivileged run did not pass:\n") + QString::fromLocal8Bit(output)),
                     __FILE__, __LINE__);
        return false;
    }
    return true;
#else
    Q_UNUSED(group);
    Q_UNUSED(fixture);
    QTest::qFail("no unprivileged user to run as on this system", __FILE__, __LINE__);
    return false;
#endif
}
