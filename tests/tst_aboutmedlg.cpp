/*
 * Checks the About dialog as its form builds it: its title, size, font, icon and window flags, and
 * the widgets it holds. It also checks the font and text of each paragraph of its rich-text
 * notice, and that the notice cannot be edited. Widgets are found by findChild with the form's
 * object names, so renaming a widget in the form breaks these tests. The last test opens the
 * dialog from the main window's Help menu. It queues a zero-delay timer that inspects and closes
 * the dialog, and that timer can only fire inside an event loop run while the action's trigger
 * call blocks. The settings singleton must exist before that window is built and is destroyed only
 * after the window is gone.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "aboutmedlg.h"
#include "cfgsort.h"
#include "kestrum.h"

namespace {
// Expected home address, substituted into the label check as both the link target and the visible
// text.
const QString HomePage = QStringLiteral("https://kestrum.example.org/");
}

// The About dialog and the window's Help > About.
class TestAboutMeDlg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialog();
    void widgets();
    void copyrightText_data();
    void copyrightText();
    void copyrightReadOnly();
    void shownModallyFromTheWindow();
};

void TestAboutMeDlg::dialog()
{
    QWidget parent;
    AboutMeDlg dlg(&parent);
    QCOMPARE(dlg.objectName(), QStringLiteral("AboutMeDlg"));
    QCOMPARE(QString::fromLatin1(dlg.metaObject()->className()), QStringLiteral("AboutMeDlg"));
    // Equal method counts mean the dialog declares no signals, slots or invokable methods beyond
    // those QDialog already has.
    QCOMPARE(dlg.metaObject()->methodCount(), QDialog::staticMetaObject.methodCount());
    QCOMPARE(dlg.parentWidget(), &parent);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("关于 Kestrum"));
    // The exact size comes from the form; changing the form's geometry means changing this check.
    QCOMPARE(dlg.size(), QSize(594, 448));
    QCOMPARE(dlg.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(dlg.font().pointSize(), 10);
    QVERIFY(!dlg.windowIcon().isNull());

    const Qt::WindowFlags flags = dlg.windowFlags();
    // Masking with WindowType_Mask compares only the window type and leaves the hint bits to the
    // checks below.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    // Of the title-bar buttons, only close is allowed: the context help, minimise and maximise
    // hints must all be cleared.
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
}

void TestAboutMeDlg::widgets()
{
    AboutMeDlg dlg;
    // Shown so that the layouts give the widgets real geometry, which the resize check at the end
    // depends on.
    dlg.show();
    auto *picture = dlg.findChild<QLabel *>(QStringLiteral("lb1"));
    auto *title = dlg.findChild<QLabel *>(QStringLiteral("lb2"));
    auto *home = dlg.findChild<QLabel *>(QStringLiteral("lb5"));
    auto *text = dlg.findChild<QTextEdit *>(QStringLiteral("teCopyright"));
    // findChild gives null for a renamed or missing widget, and QVERIFY returns on failure, so the
    // later dereferences never touch a null pointer.
    QVERIFY(picture && title && home && text);

    const QPixmap pixmap = picture->pixmap();
    // The label's pixmap and the resource image are both 64x64 and scaling is off, so the picture
    // is shown at its own size, neither stretched nor cropped.
    QCOMPARE(pixmap.size(), QSize(64, 64));
    QVERIFY(!picture->hasScaledContents());
    QVERIFY(picture->text().isEmpty());
    // Fixed horizontal policy keeps the picture column at the same width when the dialog grows, as
    // checked after the resize below.
    QCOMPARE(picture->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(picture->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(QImage(QStringLiteral(":/pic/favicon.jpg")).size(), QSize(64, 64));

    QCOMPARE(title->text(), QStringLiteral("<html><head/><body><p>Kestrum v1.0</p></body></html>"));
    // The title may be selected with the mouse, but it takes no keyboard focus and opens no links.
    QCOMPARE(title->textInteractionFlags(), Qt::TextInteractionFlags(Qt::TextSelectableByMouse));

    // Both %1 markers are filled from the one argument, so the link target and its visible text
    // are the same address.
    QCOMPARE(home->text(),
             QStringLiteral("主页： <a href=\"%1\">%1</a>").arg(HomePage));
    // With openExternalLinks on, the label opens the address by itself; no slot needs to handle
    // linkActivated.
    QVERIFY(home->openExternalLinks());
    QCOMPARE(home->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(home->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(home->maximumHeight(), 32);
    // SetFixedSize pins the home row to its size hint; together with the 32-pixel maximum height,
    // this keeps the row from growing when the dialog is enlarged.
    auto *homeRow = dlg.findChild<QLayout *>(QStringLiteral("horizontalLayout_2"));
    QVERIFY(homeRow);
    QCOMPARE(homeRow->sizeConstraint(), QLayout::SetFixedSize);

    QCOMPARE(text->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(text->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    // The text takes the room a larger dialog gives; the picture keeps its width.
    const int pictureWidth = picture->width();
    const QSize textSize = text->size();
    dlg.resize(900, 700);
    // QTRY_VERIFY keeps processing events until the condition holds or it times out, because the
    // layout may apply the new geometry only after pending events have run.
    QTRY_VERIFY(text->width() > textSize.width() && text->height() > textSize.height());
    QCOMPARE(picture->width(), pictureWidth);
    QVERIFY(home->height() <= 32);
}

// One row per paragraph of the rich text: its text and its characters' font.
void TestAboutMeDlg::copyrightText_data()
{
    // The eleven rows cover every block in order, matching the block count that each row also
    // checks.
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("bold");

    // The first two paragraphs are the 12-point warnings; every later paragraph, blank ones
    // included, is 9 point and not bold.
    QTest::newRow("warning") << 0 << "操作前请做好数据备份。" << 12 << true;
    QTest::newRow("value of data") << 1 << "数据无价，请谨慎操作。" << 12 << true;
    QTest::newRow("gap 1") << 2 << "" << 9 << false;
    QTest::newRow("mail") << 3 << "邮箱：暂未提供" << 9 << false;
    QTest::newRow("group") << 4 << "交流群：暂未提供" << 9 << false;
    QTest::newRow("messenger") << 5 << "即时通讯：暂未提供" << 9 << false;
    QTest::newRow("gap 2") << 6 << "" << 9 << false;
    QTest::newRow("history") << 7 << "版本历史" << 9 << false;
    QTest::newRow("version") << 8 << "v1.0（2021-02-14）" << 9 << false;
    // The leading spaces belong to the text itself: the test requires zero indent and zero text
    // indent, so this is the only indentation the paragraph has.
    QTest::newRow("release, indented") << 9 << "    1）发布1.0。" << 9 << false;
    QTest::newRow("gap 3") << 10 << "" << 9 << false;
}

void TestAboutMeDlg::copyrightText()
{
    QFETCH(int, block);
    QFETCH(QString, text);
    QFETCH(int, pointSize);
    QFETCH(bool, bold);

    AboutMeDlg dlg;
    QTextDocument *doc = dlg.findChild<QTextEdit *>(QStringLiteral("teCopyright"))->document();
    // The count is checked in every row, so an added or removed paragraph fails the whole set
    // instead of quietly shifting the expected texts.
    QCOMPARE(doc->blockCount(), 11);
    // findBlockByNumber gives an invalid block for a number out of range; its empty text then
    // fails the comparison below.
    const QTextBlock paragraph = doc->findBlockByNumber(block);
    QCOMPARE(paragraph.text(), text);
    const QTextBlockFormat format = paragraph.blockFormat();
    // All margins and indents must be zero, so the vertical spacing comes only from the empty
    // paragraphs.
    QCOMPARE(format.topMargin(), 0.0);
    QCOMPARE(format.bottomMargin(), 0.0);
    QCOMPARE(format.leftMargin(), 0.0);
    QCOMPARE(format.rightMargin(), 0.0);
    QCOMPARE(format.indent(), 0);
    QCOMPARE(format.textIndent(), 0.0);

    // An empty paragraph carries its font in the block's character format.
    const QTextCharFormat chars = text.isEmpty() ? paragraph.charFormat()
                                                 : paragraph.begin().fragment().charFormat();
    // value(0) gives an empty string when no family list is set, so a missing family fails the
    // comparison instead of going out of range.
    QCOMPARE(chars.fontFamilies().toStringList().value(0), QStringLiteral("SimSun"));
    QCOMPARE(chars.fontPointSize(), double(pointSize));
    // Here bold means exactly DemiBold weight; a paragraph at full Bold weight would count as not
    // bold and fail its row.
    QCOMPARE(chars.fontWeight() == QFont::DemiBold, bold);
    if (bold)
        QCOMPARE(chars.foreground().color(), QColor(QStringLiteral("#ff0000")));
    // The document's default family differs from the family set on the characters, so each
    // paragraph must carry its own family to pass the check above.
    QCOMPARE(doc->defaultFont().family(), QStringLiteral("微软雅黑"));
}

void TestAboutMeDlg::copyrightReadOnly()
{
    AboutMeDlg dlg;
    dlg.show();
    auto *text = dlg.findChild<QTextEdit *>(QStringLiteral("teCopyright"));
    // Read-only, yet the mouse may still select the text so it can be copied.
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    const QString before = text->toPlainText();
    text->setFocus();
    // Typing and a backspace with focus on the field must leave the plain text exactly as it was
    // before.
    QTest::keyClicks(text, QStringLiteral("xyz"));
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(text->toPlainText(), before);
    // No contact line names anyone.
    QVERIFY(!before.contains(QLatin1Char('@')));
}

// Help > About shows a new modal dialog over the window each time and frees it afterwards.
void TestAboutMeDlg::shownModallyFromTheWindow()
{
    // The window uses the settings singleton, so it is created first and destroyed only after the
    // inner scope has destroyed the window.
    CfgSort::createInstance(1);
    {
        Kestrum window;
        window.show();
        QAction *about = nullptr;
        // Looks through the actions of every top-level menu; if more than one action matches the
        // text, the last one found is used.
        for (QAction *menu : window.menuBar()->actions())
            for (QAction *action : menu->menu()->actions())
                if (action->text() == QStringLiteral("关于"))
                    about = action;
        QVERIFY(about);

        // QPointer becomes null when its dialog is deleted, so the checks after the loop can tell
        // a freed dialog from a merely hidden one.
        QList<QPointer<QWidget>> seen;
        QList<bool> modal;
        for (int round = 0; round < 2; ++round) {
            // Queued before the trigger: the zero timer fires inside the dialog's modal loop, sees
            // the dialog as the active modal widget, records it and closes it, which lets the
            // trigger call return.
            QTimer::singleShot(0, &window, [&]() {
                QWidget *active = QApplication::activeModalWidget();
                seen << active;
                // One entry per round: true only when the dialog is modal, has the window as its
                // parent and is of the About dialog type.
                modal << (active && active->isModal() && active->parentWidget() == &window
                          && qobject_cast<AboutMeDlg *>(active));
                if (active)
                    active->close();
            });
            about->trigger();
            // Once the trigger call returns, no About dialog is left among the window's children,
            // so each round's dialog is gone before the next round opens a new one.
            QVERIFY(window.findChildren<AboutMeDlg *>().isEmpty());
        }
        // Comparing the whole list also fails if the timer fired more or fewer than two times.
        QCOMPARE(modal, (QList<bool>{true, true}));
        // Each dialog was gone when its call returned.
        QVERIFY(seen.at(0).isNull());
        QVERIFY(seen.at(1).isNull());
    }
    // Paired with createInstance above, so that later tests start without a settings instance.
    CfgSort::destroyInstance();
}

// QTEST_MAIN builds a full QApplication, which the widget tests need.
QTEST_MAIN(TestAboutMeDlg)
#include "tst_aboutmedlg.moc"
