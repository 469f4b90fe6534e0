#include <QDir>
#include <QScopeGuard>
#include <QtTest>

#include "pathtext.h"

#ifdef Q_OS_UNIX
#include "rawtree.h"
#endif

// Paths whose bytes text may not hold: how they are shown, and which of them are refused.
class TestPathText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shown_data();
    void shown();
    void holds_data();
    void holds();
    void checkRelative_data();
    void checkRelative();
};

// Every byte that is not part of valid UTF-8 is written as \xNN; the rest stays text.
void TestPathText::shown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << QByteArray("/src/a.vcxproj") << QStringLiteral("/src/a.vcxproj");
    QTest::newRow("valid multi-byte beside invalid bytes")
            << QByteArray("工程\xc4\xe3/\xf0\x9f\x98\x80\xe9") << QStringLiteral("工程\\xc4\\xe3/\U0001F600\\xe9");
    QTest::newRow("overlong two-byte slash") << QByteArray("a\xc0\xaf") << QStringLiteral("a\\xc0\\xaf");
    QTest::newRow("overlong three-byte form") << QByteArray("\xe0\x80\xaf") << QStringLiteral("\\xe0\\x80\\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80z") << QStringLiteral("\\xed\\xa0\\x80z");
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
    QTest::newRow("bytes that never start a sequence") << QByteArray("\xf5\xff") << QStringLiteral("\\xf5\\xff");
    QTest::newRow("lone continuation byte") << QByteArray("a\x80" "b") << QStringLiteral("a\\x80b");
    QTest::newRow("sequence cut off at the end") << QByteArray("ab\xe5\xb7") << QStringLiteral("ab\\xe5\\xb7");
    QTest::newRow("sequence cut off by a valid one") << QByteArray("\xe5\xb7\xe5\xb7\xa5")
                                                      << QStringLiteral("\\xe5\\xb7工");
    QTest::newRow("byte-order mark at the start") << QByteArray("\xef\xbb\xbfp") << QStringLiteral("\uFEFFp");
}

void TestPathText::shown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(PathText::shown(bytes), text);
}

// holds: the argument's text names it; holdsName: the name, inside a path, does.
void TestPathText::holds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<bool>("holdsName");

    QTest::newRow("empty") << QByteArray() << true << true;
    QTest::newRow("UTF-8") << QByteArray("工程/p.vcxproj") << true << true;
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << false << false;
    QTest::newRow("what Qt decodes Latin-1 to") << QByteArray("caf\xef\xbf\xbd") << true << true;
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << false << false;
    // Qt drops the mark from the start of a text, not from inside a path.
    QTest::newRow("byte-order mark at the start") << QByteArray("\xef\xbb\xbfp.vcxproj") << false << true;
}

void TestPathText::holds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, holds);
    QFETCH(bool, holdsName);
#ifndef Q_OS_UNIX
    // Paths there are UTF-16: every one is text.
    holds = true;
#endif
    QCOMPARE(PathText::holds(bytes), holds);
    QCOMPARE(PathText::holdsName(bytes), holdsName);
}

// A relative text is looked up from the working directory. files: below it; path: the text;
// system: what check() gives back when it refuses, empty when it does not.
void TestPathText::checkRelative_data()
{
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("system");

    QTest::newRow("folder") << QByteArrayList{"caf\xe9/p.vcxproj"} << QStringLiteral("caf\uFFFD/p.vcxproj")
                            << QByteArray("caf\xe9/p.vcxproj");
    QTest::newRow("folder that its text names")
            << QByteArrayList{"caf\xef\xbf\xbd/p.vcxproj"} << QStringLiteral("caf\uFFFD/p.vcxproj") << QByteArray();
    QTest::newRow("nothing there") << QByteArrayList{"p.vcxproj"} << QStringLiteral("caf\uFFFD/p.vcxproj")
                                   << QByteArray();
    QTest::newRow("below a dot-dot")
            << QByteArrayList{"sub/", "q\xe9.vcxproj"} << QStringLiteral("sub/../q\uFFFD.vcxproj")
            << QByteArray("sub/../q\xe9.vcxproj");
}

void TestPathText::checkRelative()
{
#ifndef Q_OS_UNIX
    QSKIP("names that are not UTF-8 are made on Unix only");
#else
    QFETCH(QByteArrayList, files);
    QFETCH(QString, path);
    QFETCH(QByteArray, system);

    RawTree dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(dir.make(files));
    const QString oldCurrent = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(oldCurrent); });
    QVERIFY(QDir::setCurrent(dir.path()));

    QByteArray given("untouched");
    QCOMPARE(PathText::check(path, given), system.isEmpty() ? 0 : -1);
    QCOMPARE(given, system.isEmpty() ? QByteArray("untouched") : system);
#endif
}

QTEST_GUILESS_MAIN(TestPathText)
#include "tst_pathtext.moc"
