/*
 * Tests XLogger's store of the newest 1000 lines, its createInstance and destroyInstance
 * singleton, and formatLogLine's time stamp and one-letter type tag. It also tests the path from
 * Qt messages and infoLog through messageHandler into the log, including two threads writing at
 * once. init and cleanup destroy any logger, so each test starts with none. HandlerScope installs
 * messageHandler only around the code that logs, so QtTest's own handler reports check failures.
 * withoutStamp removes the 20-character stamp after checking its form, so tests compare only the
 * tag and text.
 */
#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

#include <thread>

#include "xinfostream.h"
#include "xlogger.h"

namespace {
// "yyyy-MM-dd hh:mm:ss " at the start of every line.
const QString stampPattern = QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ");
// 19 characters for "yyyy-MM-dd hh:mm:ss" plus the trailing space.
constexpr int stampLength = 20;

// The log's handler for the lifetime of one test; QtTest's own handler comes back afterwards,
// also when a check fails half-way.
class HandlerScope
{
public:
    // qInstallMessageHandler returns the handler it replaces, which the destructor puts back.
    HandlerScope() : previous(qInstallMessageHandler(messageHandler)) {}
    ~HandlerScope() { qInstallMessageHandler(previous); }
    // Copying is deleted so exactly one destructor restores the saved handler.
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    QtMessageHandler previous;
};

// The line without its time stamp, after checking that the stamp has the right form.
QString withoutStamp(const QString &line)
{
    // Static, so the pattern is compiled once. \A anchors it at the very start of the line.
    static const QRegularExpression stamp(QStringLiteral("\\A") + stampPattern);
    if (!stamp.match(line).hasMatch())
        return QStringLiteral("<no time stamp> ") + line;
    // A stamped line ending in "w careful" becomes "w careful".
    return line.mid(stampLength);
}
} // namespace

class tst_XLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Harmless when no log exists; destroyInstance then returns 0.
        XLogger::destroyInstance();
    }

    void cleanup()
    {
        XLogger::destroyInstance();
    }

    void keepsTheNewestThousand()
    {
        // With no log present, argument 0 creates one.
        XLogger *log = XLogger::createInstance(0);
        QStringList expected;
        for (int i = 0; i < 1000; ++i) {
            const QString line = QStringLiteral("line %1").arg(i);
            log->append(line);
            expected.append(line);
        }
        QCOMPARE(log->lines(), expected);

        log->append(QStringLiteral("line 1000"));
        expected.removeFirst();
        expected.append(QStringLiteral("line 1000"));
        const QStringList lines = log->lines();
        QCOMPARE(lines.size(), 1000);
        QCOMPARE(lines.first(), QStringLiteral("line 1"));
        QCOMPARE(lines.last(), QStringLiteral("line 1000"));
        QCOMPARE(lines, expected);

        log->append(QStringLiteral("line 1001"));
        QCOMPARE(log->lines().size(), 1000);
        QCOMPARE(log->lines().first(), QStringLiteral("line 2"));
    }

    // lines() returns a copy, so later appends do not change a list taken earlier.
    void linesIsASnapshot()
    {
        XLogger *log = XLogger::createInstance(0);
        log->append(QStringLiteral("a"));
        const QStringList before = log->lines();
        log->append(QStringLiteral("b"));
        QCOMPARE(before, QStringList{QStringLiteral("a")});
        QCOMPARE(log->lines(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void tags_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("tag");
        // Each row passes a message type and the two-character tag expected in front of the text.
        QTest::newRow("debug") << int(QtDebugMsg) << QStringLiteral("d ");
        QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("w ");
        QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("c ");
        QTest::newRow("fatal") << int(QtFatalMsg) << QStringLiteral("f ");
        QTest::newRow("info") << int(QtInfoMsg) << QStringLiteral("i ");
        // 5 is outside the known message types and gets the "u " tag.
        QTest::newRow("unknown 5") << 5 << QStringLiteral("u ");
    }

    // The handler called as Qt calls it; the fatal line is only logged, the process goes on.
    void tags()
    {
        QFETCH(int, type);
        QFETCH(QString, tag);
        XLogger *log = XLogger::createInstance(0);
        // Quotes, a line break and a trailing backslash show that the text is stored exactly as
        // given.
        const QString text = QStringLiteral("a \"message\"\nover two lines\\");

        // Calls the handler directly with an empty context instead of going through qFatal and the
        // like.
        messageHandler(QtMsgType(type), QMessageLogContext(), text);
        const QStringList lines = log->lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(withoutStamp(lines.first()), tag + text);
    }

    void formatLogLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rest");
        // The ints are the same message-type values as in tags_data: 0 debug, 1 warning, 2
        // critical, 3 fatal, 4 info.
        QTest::newRow("debug") << 0 << QStringLiteral("x") << QStringLiteral("d x");
        QTest::newRow("warning") << 1 << QStringLiteral("x") << QStringLiteral("w x");
        QTest::newRow("critical") << 2 << QStringLiteral("x") << QStringLiteral("c x");
        QTest::newRow("fatal") << 3 << QStringLiteral("x") << QStringLiteral("f x");
        QTest::newRow("info") << 4 << QStringLiteral("任务启动。任务= ") << QStringLiteral("i 任务启动。任务= ");
        QTest::newRow("unknown 5") << 5 << QStringLiteral("x") << QStringLiteral("u x");
        // Negative values are also unknown and get "u ".
        QTest::newRow("unknown -1") << -1 << QStringLiteral("x") << QStringLiteral("u x");
        // A null text still yields a full stamp and the tag.
        QTest::newRow("empty text") << 4 << QString() << QStringLiteral("i ");
        // Line breaks inside the text are kept, and no line break is added.
        QTest::newRow("line break kept") << 1 << QStringLiteral("a\r\nb\n") << QStringLiteral("w a\r\nb\n");
    }

    void formatLogLine()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, rest);
        const QString line = ::formatLogLine(type, text);
        QCOMPARE(withoutStamp(line), rest);
        // The length check ensures nothing sits between the stamp and the tag or after the text.
        QCOMPARE(line.size(), stampLength + rest.size());
        // The stamp is a real local date and time, not only digits in the right places.
        QVERIFY(QDateTime::fromString(line.left(stampLength), QStringLiteral("yyyy-MM-dd hh:mm:ss ")).isValid());
    }

    void createInstance()
    {
        // init left no log, so instance() is null.
        QVERIFY(!XLogger::instance());
        XLogger *log = XLogger::createInstance(0);
        QVERIFY(log);
        QCOMPARE(XLogger::instance(), log);
        QVERIFY(log->lines().isEmpty());
        log->append(QStringLiteral("kept"));

        // 0 and -1 return the existing log with its lines intact.
        QCOMPARE(XLogger::createInstance(0), log);
        QCOMPARE(XLogger::createInstance(-1), log);
        QCOMPARE(log->lines(), QStringList{QStringLiteral("kept")});

        // 1 replaces the log with a new, empty one.
        XLogger *fresh = XLogger::createInstance(1);
        QVERIFY(fresh);
        QCOMPARE(XLogger::instance(), fresh);
        QVERIFY(fresh->lines().isEmpty());
    }

    void destroyInstance()
    {
        // Returns how many logs it removed: 1 after a create and 0 when there is none.
        QCOMPARE(XLogger::destroyInstance(), 0);
        XLogger::createInstance(0);
        QCOMPARE(XLogger::destroyInstance(), 1);
        QVERIFY(!XLogger::instance());
        QCOMPARE(XLogger::destroyInstance(), 0);
        QVERIFY(!XLogger::instance());
    }

    void messageWithoutLogIsDropped()
    {
        // With no log the handler discards the message. infoLog does the same, going through the
        // installed handler.
        messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("nobody listens"));
        {
            HandlerScope scope;
            infoLog() << "nobody listens either";
        }
        QVERIFY(!XLogger::instance());
        // A log created afterwards is empty, so nothing was held back for later.
        QVERIFY(XLogger::createInstance(0)->lines().isEmpty());
    }

    void infoRendering_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("literal") << 0 << QStringLiteral("任务启动。任务= ");
        // Expected output for each kind. A QString appears in double quotes with nothing escaped,
        // and every item is followed by a space.
        QTest::newRow("QString, nothing escaped") << 1 << QStringLiteral("\"C:\\src\\say \"hi\".cpp\" ");
        QTest::newRow("empty QString") << 2 << QStringLiteral("\"\" ");
        // Pointers appear as lowercase hex with 0x; null appears as 0x0.
        QTest::newRow("pointer") << 3 << QStringLiteral("0xabc0123 ");
        QTest::newRow("null pointer") << 4 << QStringLiteral("0x0 ");
        QTest::newRow("literal, pointer, QString") << 5
                << QStringLiteral("开始任务项。任务= 0xfeed \"D:\\p\\a.vcxproj\" ");
        // A bare infoLog() still writes one line holding only the "i " tag.
        QTest::newRow("nothing") << 6 << QString();
    }

    // Through Qt's message facility, as the rest of the program logs.
    void infoRendering()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        XLogger *log = XLogger::createInstance(0);
        // Fixed addresses give predictable output; they are only printed, never dereferenced.
        const void *pointer = reinterpret_cast<const void *>(quintptr(0xabc0123));
        const void *task = reinterpret_cast<const void *>(quintptr(0xfeed));
        {
            HandlerScope scope;
            switch (kind) {
            case 0: infoLog() << "任务启动。任务="; break;
            case 1: infoLog() << QStringLiteral("C:\\src\\say \"hi\".cpp"); break;
            case 2: infoLog() << QString(); break;
            case 3: infoLog() << pointer; break;
            case 4: infoLog() << static_cast<const void *>(nullptr); break;
            case 5: infoLog() << "开始任务项。任务=" << task << QStringLiteral("D:\\p\\a.vcxproj"); break;
            case 6: infoLog(); break;
            }
        }
        const QStringList lines = log->lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(withoutStamp(lines.first()), QStringLiteral("i ") + message);
    }

    void qtMessagesReachTheLog()
    {
        XLogger *log = XLogger::createInstance(0);
        {
            HandlerScope scope;
            // The printf form logs "careful"; the stream form separates its items with spaces,
            // giving "bad 3".
            qWarning("careful");
            qCritical() << "bad" << 3;
        }
        const QStringList lines = log->lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(withoutStamp(lines.at(0)), QStringLiteral("w careful"));
        QCOMPARE(withoutStamp(lines.at(1)), QStringLiteral("c bad 3"));
    }

    void twoThreads_data()
    {
        QTest::addColumn<int>("perThread");
        QTest::newRow("below the bound") << 450;
        QTest::newRow("past the bound") << 1500;
    }

    void twoThreads()
    {
        QFETCH(int, perThread);
        XLogger *log = XLogger::createInstance(0);
        {
            HandlerScope scope;
            // Builds one thread body per writer name, each logging perThread numbered lines.
            const auto writer = [perThread](const char *name) {
                return [perThread, name] {
                    for (int i = 0; i < perThread; ++i)
                        infoLog() << name << QStringLiteral("第%1行").arg(i) << "end";
                };
            };
            // Plain threads and join, which ThreadSanitizer follows. QThread::wait may return
            // on a path inside Qt that it cannot see, and QThread::create runs the function
            // inside std::call_once, where it overlooks a race in the handler.
            std::thread a(writer("alpha"));
            std::thread b(writer("beta"));
            a.join();
            b.join();
        }

        const QStringList lines = log->lines();
        // 450 per thread gives 900 lines, all kept. 1500 per thread gives 3000, capped at 1000.
        QCOMPARE(lines.size(), qMin(2 * perThread, 1000));
        // Anchored at both ends, so each stored line is exactly one whole message, not pieces of
        // two interleaved ones.
        static const QRegularExpression whole(QStringLiteral("\\A") + stampPattern
                + QStringLiteral("i (alpha|beta) \"第(\\d+)行\" end \\z"));
        QHash<QString, int> last{{QStringLiteral("alpha"), -1}, {QStringLiteral("beta"), -1}};
        QHash<QString, int> count;
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = whole.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const QString name = m.captured(1);
            const int number = m.captured(2).toInt();
            // Each writer's lines stay in its own order, none lost in between.
            if (last.value(name) >= 0)
                QCOMPARE(number, last.value(name) + 1);
            // Tracks the last number seen per writer to check order, and counts lines per writer
            // for the totals.
            last[name] = number;
            ++count[name];
        }
        // Whatever was dropped was the oldest: a writer still present has its final line kept.
        // Past the bound one writer may have finished early enough to be dropped whole.
        for (const QString &name : count.keys())
            QCOMPARE(last.value(name), perThread - 1);
        // Only below the bound are both writers sure to keep every line.
        if (2 * perThread <= 1000) {
            QCOMPARE(count.value(QStringLiteral("alpha")), perThread);
            QCOMPARE(count.value(QStringLiteral("beta")), perThread);
        }
    }
};

// No widgets are used, so a QCoreApplication-based main suffices.
QTEST_GUILESS_MAIN(tst_XLogger)
#include "tst_xlogger.moc"
