/*
 * Tests XLogDialog as a view of the XLogger singleton. form checks the dialog's layout, fonts,
 * window flags and texts, finding children by objectName. The other tests show that showing the
 * dialog loads the log's lines joined by newlines. They also show that the reload button replaces
 * the text, that a missing log leaves the text alone, and that a hidden dialog reloads only when
 * shown again. init creates the logger before every test, because keepsTextWithoutLog destroys it
 * part-way.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "xlogdialog.h"
#include "xlogger.h"

class tst_XLogDialog : public QObject
{
    Q_OBJECT

private:
    // Finds the log view by objectName; returns nullptr if no child has that name.
    static QTextEdit *view(XLogDialog &dialog) { return dialog.findChild<QTextEdit *>(QStringLiteral("teLog")); }
    static QPushButton *button(XLogDialog &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }

private Q_SLOTS:
    // Runs before every test function. Argument 1 gives a fresh empty log, the way
    // tst_XLogger::createInstance expects, so lines from one test never leak into the next.
    void init() { XLogger::createInstance(1); }
    // Runs once after the last test.
    void cleanupTestCase() { XLogger::destroyInstance(); }

    void form()
    {
        XLogDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("XLogDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("查看日志"));
        QCOMPARE(dialog.size(), QSize(721, 581));
        QCOMPARE(dialog.font().family(), QStringLiteral("微软雅黑"));
        QCOMPARE(dialog.font().pointSize(), 10);
        QVERIFY(!dialog.parent());
        QVERIFY(!dialog.isModal());

        const Qt::WindowFlags flags = dialog.windowFlags();
        // Masking keeps only the window-type bits, separating the type from the hint flags tested
        // next.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));

        QTextEdit *teLog = view(dialog);
        QVERIFY(teLog);
        QCOMPARE(teLog->font().family(), QStringLiteral("宋体"));
        QCOMPARE(teLog->font().pointSize(), 12);
        QCOMPARE(teLog->lineWrapMode(), QTextEdit::NoWrap);
        QVERIFY(teLog->isReadOnly());

        QPushButton *btLoadLog = button(dialog, "btLoadLog");
        QPushButton *btClose = button(dialog, "btClose");
        QVERIFY(btLoadLog && btClose);
        QCOMPARE(btLoadLog->text(), QStringLiteral("刷新日志"));
        QCOMPARE(btClose->text(), QStringLiteral("关闭"));

        auto *grid = dialog.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
        auto *row = dialog.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
        QVERIFY(grid && row);
        // The grid is the dialog's top layout, with the log view in row 0 and the button row in
        // row 1.
        QCOMPARE(dialog.layout(), grid);
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), teLog);
        QCOMPARE(grid->itemAtPosition(1, 0)->layout(), row);
        // The spacer pushes both buttons to the right.
        QCOMPARE(row->count(), 3);
        QSpacerItem *spacer = row->itemAt(0)->spacerItem();
        QVERIFY(spacer);
        // A 40x20 expanding spacer with a minimum vertical policy.
        QCOMPARE(spacer->sizeHint(), QSize(40, 20));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(row->itemAt(1)->widget(), btLoadLog);
        QCOMPARE(row->itemAt(2)->widget(), btClose);
    }

    void reload_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty log") << QStringList{};
        QTest::newRow("two lines") << QStringList{"first line", "second line, much longer than the first"};
    }

    void reload()
    {
        QFETCH(QStringList, lines);
        for (const QString &line : lines)
            XLogger::instance()->append(line);

        XLogDialog dialog;
        QTextEdit *teLog = view(dialog);
        // Preset text, so the check below proves that showing replaces the view's content instead
        // of adding to it.
        teLog->setPlainText(QStringLiteral("stale"));
        dialog.show();
        // For the empty log this is an empty string.
        QCOMPARE(teLog->toPlainText(), lines.join(QLatin1Char('\n')));

        // A second reload replaces the view instead of adding to it.
        QTest::mouseClick(button(dialog, "btLoadLog"), Qt::LeftButton);
        QCOMPARE(teLog->toPlainText(), lines.join(QLatin1Char('\n')));
        // An empty document still counts one block, hence qMax(1, ...). Two lines give exactly 2
        // blocks, so nothing was left over from the first load.
        QCOMPARE(teLog->document()->blockCount(), qMax(1, int(lines.size())));
    }

    void keepsTextWithoutLog()
    {
        XLogger::instance()->append(QStringLiteral("kept"));
        XLogDialog dialog;
        dialog.show();
        QTextEdit *teLog = view(dialog);
        QCOMPARE(teLog->toPlainText(), QStringLiteral("kept"));

        // destroyInstance returns 1 when it removed a log.
        QCOMPARE(XLogger::destroyInstance(), 1);
        QTest::mouseClick(button(dialog, "btLoadLog"), Qt::LeftButton);
        // With no log, reloading leaves the previous text instead of clearing it.
        QCOMPARE(teLog->toPlainText(), QStringLiteral("kept"));
    }

    void reloadsWhenShownAgain()
    {
        XLogger::instance()->append(QStringLiteral("before"));
        XLogDialog dialog;
        dialog.show();
        QTextEdit *teLog = view(dialog);

        QTest::mouseClick(button(dialog, "btClose"), Qt::LeftButton);
        // Close only hides the dialog; it lives on the stack and is shown again below.
        QVERIFY(dialog.isHidden());
        XLogger::instance()->append(QStringLiteral("while hidden"));
        // A hidden dialog does not follow new log lines.
        QCOMPARE(teLog->toPlainText(), QStringLiteral("before"));

        dialog.show();
        // Showing again reloads, picking up the line added while hidden.
        QCOMPARE(teLog->toPlainText(), QStringLiteral("before\nwhile hidden"));

        // While visible the view waits for the reload button.
        XLogger::instance()->append(QStringLiteral("while visible"));
        QCOMPARE(teLog->toPlainText(), QStringLiteral("before\nwhile hidden"));
        QTest::mouseClick(button(dialog, "btLoadLog"), Qt::LeftButton);
        QCOMPARE(teLog->toPlainText(), QStringLiteral("before\nwhile hidden\nwhile visible"));
    }
};

QTEST_MAIN(tst_XLogDialog)
#include "tst_xlogdialog.moc"
