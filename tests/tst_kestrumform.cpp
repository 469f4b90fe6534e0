/*
 * Checks the organizer window's form in two ways. A bare QMainWindow given only
 * Ui_Kestrum::setupUi shows what the form sets by itself. A constructed Kestrum shows the form
 * after the settings and the frame have been applied to it. The data-driven slots name each row
 * after a widget's object name, and the test body looks that widget up with findChild, so a
 * renamed widget fails its row. init creates a fresh CfgSort instance before every test and
 * cleanup destroys it, so settings a test changes before building a window never reach the next
 * test.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include "cfgsort.h"
#include "kestrum.h"
#include "ui_kestrum.h"
#include "xfilelistwidget.h"
#include "xstatusbarlabel.h"

namespace {
// Compared through QString::fromUtf8, so the bytes of this literal are read as UTF-8.
const char *const Title = "Kestrum - 操作前请做好数据备份";
}

// The organizer window's form as it is built, and the window right after construction.
class TestKestrumForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void widgets_data();
    void widgets();
    void spinBoxes_data();
    void spinBoxes();
    void sizing_data();
    void sizing();
    void formOwnState();
    void memberOrder();
    void layouts();
    void projectList();
    void windowTitle();
    void frameAdded();
    void backupTogglesSuffix();
    void backupOffAtStartDisablesSuffix();
    void groupBoxesAndRadios();
    void slotsConnectedByName();
    void longEntriesKeepWindowSize_data();
    void longEntriesKeepWindowSize();
    void historyEntriesWhole();

private:
    // Settings instance made in init; tests change its fields before constructing a Kestrum to
    // choose the state that window starts from.
    CfgSort *cfg = nullptr;
};

void TestKestrumForm::init()
{
    // A fresh instance per test: fields changed by one test, such as BakSuffix, BackupFile or the
    // histories, are gone when the next test builds its window.
    cfg = CfgSort::createInstance(1);
}

void TestKestrumForm::cleanup()
{
    // Runs after every test, a failed one included, so the next init starts from a new instance.
    CfgSort::destroyInstance();
}

// One row per control of the window built from the default settings (no settings file).
// checked: 1 checked, 0 unchecked, -1 not checkable.
void TestKestrumForm::widgets_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // -1 for widgets that are not checkable, so a checkable state on a label or combo box, or a
    // missing one on a group box, fails the row.
    QTest::addColumn<int>("checked");
    // Read only for combo boxes; every other row carries false.
    QTest::addColumn<bool>("editable");

    // Three labels share this text.
    const QString dirRule = QStringLiteral("层目录名作为分类目录名");
    QTest::newRow("btAddFile") << "QPushButton" << "添加文件" << true << -1 << false;
    QTest::newRow("btAddPath") << "QPushButton" << "添加目录" << true << -1 << false;
    QTest::newRow("cbBackupFile") << "QCheckBox" << "备份原文件：" << true << 1 << false;
    QTest::newRow("cbBakSuffix") << "QComboBox" << "bak" << true << -1 << true;
    QTest::newRow("gbPath") << "QGroupBox"
                            << "根据文件目录整理分类器（不整理工程文件所在目录中的文件，但其子目录下的文件会整理）"
                            << true << 1 << false;
    QTest::newRow("rbFromRight") << "QRadioButton" << "从右向左取" << true << 0 << false;
    QTest::newRow("lb1") << "QLabel" << dirRule << true << -1 << false;
    QTest::newRow("rbFromLeft") << "QRadioButton" << "从左向右取" << true << 0 << false;
    QTest::newRow("lb2") << "QLabel" << dirRule << true << -1 << false;
    // Constructing the window moves the check from rbFromRight, which the bare form checks (see
    // formOwnState), to rbFromMid.
    QTest::newRow("rbFromMid") << "QRadioButton" << "从第" << true << 1 << false;
    QTest::newRow("lb4") << "QLabel" << "层目录开始取" << true << -1 << false;
    QTest::newRow("lb3") << "QLabel" << dirRule << true << -1 << false;
    QTest::newRow("label") << "QLabel" << "层数从0开始计数，负数为倒数。" << true << -1 << false;
    QTest::newRow("gbFileType") << "QGroupBox"
                                << "根据文件类型整理分类器（整理工程文件所在目录中的文件，但其子目录下的文件不会整理）"
                                << true << 1 << false;

    // The five file-type rows share one pattern: label, type list, label, filter name. These
    // arrays give each row's object names and its expected current texts by the index r.
    const char *const before[] = {"lb5", "lb6", "lb7", "lb8", "lb17"};
    const char *const between[] = {"lb9", "lb11", "lb13", "lb15", "lb18"};
    const char *const types[] = {"cbFileTypes", "cbFileTypes2", "cbFileTypes3", "cbFileTypes4", "cbFileTypes5"};
    const char *const names[] = {"cbFilterName", "cbFilterName2", "cbFilterName3", "cbFilterName4", "cbFilterName5"};
    // The bare form leaves these ten boxes empty (see formOwnState), so these texts come from the
    // window filling them.
    const char *const typeTexts[] = {"cpp;c;cxx;cc;asm;asmx", "h;hpp;hxx;hh;inl;inc", "*.*", "ui;qml", "ts;xlf"};
    const char *const nameTexts[] = {"源文件", "头文件", "资源文件", "界面文件", "翻译文件"};
    for (int r = 0; r < 5; ++r) {
        QTest::newRow(before[r]) << "QLabel" << "后缀为" << true << -1 << false;
        QTest::newRow(types[r]) << "QComboBox" << typeTexts[r] << true << -1 << true;
        QTest::newRow(between[r]) << "QLabel" << "的文件整理到分类目录" << true << -1 << false;
        QTest::newRow(names[r]) << "QComboBox" << nameTexts[r] << true << -1 << true;
    }

    // The only control that starts disabled.
    QTest::newRow("btStop") << "QPushButton" << "停止整理" << false << -1 << false;
    // Unlike the other buttons, btStart is a QToolButton, and the row compares the class by name.
    QTest::newRow("btStart") << "QToolButton" << "执行整理" << true << -1 << false;
}

void TestKestrumForm::widgets()
{
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(int, checked);
    QFETCH(bool, editable);

    Kestrum window;
    // The data tag is the object name, so each row names the widget it checks.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QWidget *widget = window.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // Compares the exact class name from the meta-object, so a subclass or a promoted widget fails
    // the row.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->isEnabled(), enabled);

    QString shown;
    int isChecked = -1;
    // QAbstractButton covers the push, tool, check and radio buttons in the rows. QGroupBox is not
    // a button, so it needs its own branch for its title and checked state.
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        shown = button->text();
        if (button->isCheckable())
            isChecked = button->isChecked() ? 1 : 0;
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        shown = label->text();
    } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
        shown = group->title();
        if (group->isCheckable())
            isChecked = group->isChecked() ? 1 : 0;
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // For an editable combo box, currentText is the edit text.
        shown = combo->currentText();
        QCOMPARE(combo->isEditable(), editable);
    }
    QCOMPARE(shown, text);
    QCOMPARE(isChecked, checked);
    // No widget in the rows carries a tool tip or a status tip of its own.
    QVERIFY(widget->toolTip().isEmpty());
    QVERIFY(widget->statusTip().isEmpty());
}

void TestKestrumForm::spinBoxes_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("formValue");
    QTest::addColumn<int>("defaultsValue");

    // formValue is what setupUi leaves and defaultsValue what the window shows after construction.
    // For example, spStartLayer goes from 0 in the form to -1, and spUsingLayer goes from 1 to 2.
    QTest::newRow("sbRightLayer") << 1 << 99 << 1 << 1;
    QTest::newRow("sbLeftLayer") << 1 << 99 << 1 << 1;
    QTest::newRow("spStartLayer") << -99 << 99 << 0 << -1;
    QTest::newRow("spUsingLayer") << 1 << 99 << 1 << 2;
}

void TestKestrumForm::spinBoxes()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, formValue);
    QFETCH(int, defaultsValue);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    // A bare QMainWindow gets only setupUi, so the value read here is the form's own.
    QMainWindow bare;
    Ui_Kestrum form;
    form.setupUi(&bare);
    auto *formBox = bare.findChild<QSpinBox *>(name);
    QVERIFY(formBox);
    QCOMPARE(formBox->value(), formValue);

    Kestrum window;
    auto *box = window.findChild<QSpinBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->value(), defaultsValue);
    // Every box has a minimum width of 48 and no minimum height.
    QCOMPARE(box->minimumSize(), QSize(48, 0));
    // QSpinBox clamps out-of-range values. For spStartLayer, setValue(-100) leaves -99 and
    // setValue(100) leaves 99.
    box->setValue(minimum - 1);
    QCOMPARE(box->value(), minimum);
    box->setValue(maximum + 1);
    QCOMPARE(box->value(), maximum);
}

void TestKestrumForm::sizing_data()
{
    QTest::addColumn<QSizePolicy::Policy>("horizontal");
    QTest::addColumn<QSizePolicy::Policy>("vertical");
    QTest::addColumn<QSize>("minimumSize");

    const QSize none(0, 0);
    QTest::newRow("twFiles") << QSizePolicy::Expanding << QSizePolicy::Expanding << none;
    // cbBakSuffix alone has a minimum width (150), and btStart alone has a minimum height (28).
    QTest::newRow("cbBakSuffix") << QSizePolicy::Fixed << QSizePolicy::Fixed << QSize(150, 0);
    QTest::newRow("btStart") << QSizePolicy::Fixed << QSizePolicy::Fixed << QSize(0, 28);
    // Type lists grow sideways while filter names keep their preferred width. Both are vertically
    // fixed, so the rows do not grow taller.
    for (const char *name : {"cbFileTypes", "cbFileTypes2", "cbFileTypes3", "cbFileTypes4", "cbFileTypes5"})
        QTest::newRow(name) << QSizePolicy::Expanding << QSizePolicy::Fixed << none;
    for (const char *name : {"cbFilterName", "cbFilterName2", "cbFilterName3", "cbFilterName4", "cbFilterName5"})
        QTest::newRow(name) << QSizePolicy::Preferred << QSizePolicy::Fixed << none;
}

void TestKestrumForm::sizing()
{
    QFETCH(QSizePolicy::Policy, horizontal);
    QFETCH(QSizePolicy::Policy, vertical);
    QFETCH(QSize, minimumSize);

    Kestrum window;
    QWidget *widget = window.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(widget->sizePolicy().horizontalPolicy(), horizontal);
    QCOMPARE(widget->sizePolicy().verticalPolicy(), vertical);
    // Stretch factors must stay 0 in every row, so only the policies decide how extra space is
    // shared.
    QCOMPARE(widget->sizePolicy().horizontalStretch(), 0);
    QCOMPARE(widget->sizePolicy().verticalStretch(), 0);
    QCOMPARE(widget->minimumSize(), minimumSize);
}

// What the form alone shows, before the settings reach the controls.
void TestKestrumForm::formOwnState()
{
    // setupUi alone, without Kestrum's constructor, so nothing from the settings or the frame is
    // applied.
    QMainWindow bare;
    Ui_Kestrum form;
    form.setupUi(&bare);

    QCOMPARE(bare.objectName(), QStringLiteral("Kestrum"));
    QCOMPARE(bare.size(), QSize(730, 597));
    // Font family and size are set on the window itself; its child widgets inherit them through
    // Qt's font propagation.
    QCOMPARE(bare.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(bare.font().pointSize(), 10);
    QCOMPARE(bare.centralWidget(), form.centralwidget);
    QVERIFY(bare.windowIcon().isNull());
    // The frame adds the bars, not the form.
    QVERIFY(!bare.findChild<QMenuBar *>());
    QVERIFY(!bare.findChild<QStatusBar *>());

    // The form's own backup defaults: switch on, suffix list bak then 001, with bak current.
    QVERIFY(form.cbBackupFile->isChecked());
    QCOMPARE(form.cbBakSuffix->count(), 2);
    QCOMPARE(form.cbBakSuffix->itemText(0), QStringLiteral("bak"));
    QCOMPARE(form.cbBakSuffix->itemText(1), QStringLiteral("001"));
    QCOMPARE(form.cbBakSuffix->currentText(), QStringLiteral("bak"));
    QVERIFY(form.gbPath->isChecked());
    QVERIFY(form.gbFileType->isChecked());
    QVERIFY(form.rbFromRight->isChecked());
    QVERIFY(!form.rbFromLeft->isChecked());
    QVERIFY(!form.rbFromMid->isChecked());

    // All ten boxes of the type rows start with no items and no current index, so any text the
    // window shows in them is put there after setupUi.
    QComboBox *const rows[] = {form.cbFileTypes, form.cbFilterName, form.cbFileTypes2, form.cbFilterName2,
                               form.cbFileTypes3, form.cbFilterName3, form.cbFileTypes4, form.cbFilterName4,
                               form.cbFileTypes5, form.cbFilterName5};
    for (QComboBox *box : rows) {
        QCOMPARE(box->count(), 0);
        QCOMPARE(box->currentIndex(), -1);
        QVERIFY(box->currentText().isEmpty());
    }
}

// The form object holds its pointers in the order of the widget tree.
void TestKestrumForm::memberOrder()
{
    // Never set up: only the members' addresses are taken, never their values.
    Ui_Kestrum form;
    const void *const members[] = {
        &form.centralwidget, &form.verticalLayout_3, &form.twFiles, &form.lay1, &form.btAddFile,
        &form.btAddPath, &form.horizontalSpacer, &form.cbBackupFile, &form.cbBakSuffix, &form.gbPath,
        &form.verticalLayout, &form.lay3, &form.rbFromRight, &form.sbRightLayer, &form.lb1,
        &form.horizontalSpacer_2, &form.lay10, &form.rbFromLeft, &form.sbLeftLayer, &form.lb2,
        &form.horizontalSpacer_3, &form.lay11, &form.rbFromMid, &form.spStartLayer, &form.lb4,
        &form.spUsingLayer, &form.lb3, &form.horizontalSpacer_4, &form.label, &form.gbFileType,
        &form.verticalLayout_2, &form.lay4, &form.lb5, &form.cbFileTypes, &form.lb9, &form.cbFilterName,
        &form.lay5, &form.lb6, &form.cbFileTypes2, &form.lb11, &form.cbFilterName2,
        &form.lay7, &form.lb7, &form.cbFileTypes3, &form.lb13, &form.cbFilterName3,
        &form.lay8, &form.lb8, &form.cbFileTypes4, &form.lb15, &form.cbFilterName4,
        &form.lay9, &form.lb17, &form.cbFileTypes5, &form.lb18, &form.cbFilterName5,
        &form.lay2, &form.horizontalSpacer_5, &form.btStop, &form.btStart};
    const int count = int(sizeof(members) / sizeof(members[0]));
    // A size equal to the member count times a pointer size means Ui_Kestrum holds exactly these
    // pointers and nothing more.
    QCOMPARE(int(sizeof(Ui_Kestrum)), count * int(sizeof(void *)));
    // Strictly rising addresses mean the declaration order matches this list. The failure message
    // gives the index of the first member out of place.
    for (int i = 1; i < count; ++i)
        QVERIFY2(members[i - 1] < members[i], qPrintable(QString::number(i)));
}

void TestKestrumForm::layouts()
{
    QMainWindow bare;
    Ui_Kestrum form;
    form.setupUi(&bare);

    // Names each item of a layout: a widget or sub-layout by its object name, and a spacer by its
    // size hint and its horizontal and vertical policies as integers. Two spacers therefore
    // compare equal only if all four values match.
    const auto itemsOf = [](QLayout *layout) {
        QStringList names;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget())
                names << item->widget()->objectName();
            else if (item->layout())
                names << item->layout()->objectName();
            else if (QSpacerItem *spacer = item->spacerItem())
                names << QStringLiteral("<spacer %1x%2 %3 %4>")
                             .arg(spacer->sizeHint().width())
                             .arg(spacer->sizeHint().height())
                             .arg(int(spacer->sizePolicy().horizontalPolicy()))
                             .arg(int(spacer->sizePolicy().verticalPolicy()));
        }
        return names;
    };
    // Every spacer in the form is 40 by 20, horizontally Expanding and vertically Minimum.
    const QString spacer = QStringLiteral("<spacer 40x20 %1 %2>")
                               .arg(int(QSizePolicy::Expanding))
                               .arg(int(QSizePolicy::Minimum));
    QCOMPARE(form.centralwidget->layout(), form.verticalLayout_3);
    // Item order is the visual order, so a reordering in the form fails here.
    QCOMPARE(itemsOf(form.verticalLayout_3), (QStringList{"twFiles", "lay1", "gbPath", "gbFileType", "lay2"}));
    QCOMPARE(itemsOf(form.lay1), (QStringList{"btAddFile", "btAddPath", spacer, "cbBackupFile", "cbBakSuffix"}));
    QCOMPARE(form.gbPath->layout(), form.verticalLayout);
    QCOMPARE(itemsOf(form.verticalLayout), (QStringList{"lay3", "lay10", "lay11"}));
    QCOMPARE(itemsOf(form.lay3), (QStringList{"rbFromRight", "sbRightLayer", "lb1", spacer}));
    QCOMPARE(itemsOf(form.lay10), (QStringList{"rbFromLeft", "sbLeftLayer", "lb2", spacer}));
    QCOMPARE(itemsOf(form.lay11),
             (QStringList{"rbFromMid", "spStartLayer", "lb4", "spUsingLayer", "lb3", spacer, "label"}));
    QCOMPARE(form.gbFileType->layout(), form.verticalLayout_2);
    // The rows inside gbFileType are lay4, lay5, lay7, lay8 and lay9; only the first and last
    // rows' contents are compared below.
    QCOMPARE(itemsOf(form.verticalLayout_2), (QStringList{"lay4", "lay5", "lay7", "lay8", "lay9"}));
    QCOMPARE(itemsOf(form.lay4), (QStringList{"lb5", "cbFileTypes", "lb9", "cbFilterName"}));
    QCOMPARE(itemsOf(form.lay9), (QStringList{"lb17", "cbFileTypes5", "lb18", "cbFilterName5"}));
    QCOMPARE(itemsOf(form.lay2), (QStringList{spacer, "btStop", "btStart"}));

    // The radio buttons exclude each other through their common parent alone.
    QCOMPARE(form.rbFromRight->parentWidget(), form.gbPath);
    QCOMPARE(form.rbFromMid->parentWidget(), form.gbPath);
    // With no QButtonGroup, it is QRadioButton's auto-exclusivity among children of the same
    // gbPath that keeps a single mode checked.
    QVERIFY(!form.rbFromRight->group());
    QCOMPARE(form.cbFileTypes3->parentWidget(), form.gbFileType);
    QCOMPARE(form.twFiles->parentWidget(), form.centralwidget);
}

void TestKestrumForm::projectList()
{
    Kestrum window;
    window.show();
    auto *list = window.findChild<XFileListWidget *>(QStringLiteral("twFiles"));
    QVERIFY(list);
    QCOMPARE(list->columnCount(), 4);
    QTreeWidgetItem *header = list->headerItem();
    QCOMPARE(header->text(0), QStringLiteral("目录"));
    QCOMPARE(header->text(1), QStringLiteral("vcxproj文件"));
    QCOMPARE(header->text(2), QStringLiteral("filters文件"));
    QCOMPARE(header->text(3), QStringLiteral("状态"));
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(list->isSortingEnabled());
    QVERIFY(!list->header()->isHidden());
    QVERIFY(list->header()->isSortIndicatorShown());
    QVERIFY(!list->header()->stretchLastSection());
    QVERIFY(!list->header()->sectionsMovable());
    QCOMPARE(list->columnWidth(0), 300);
    QCOMPARE(list->columnWidth(1), 150);
    QCOMPARE(list->columnWidth(2), 150);
    const int lastWidth = list->columnWidth(3);
    // Column 3 gets no width of its own, so it keeps the header's default section size.
    QCOMPARE(lastWidth, list->header()->defaultSectionSize());
    // A wider window widens the list. With stretchLastSection off, the last column keeps its width
    // instead of taking the extra space.
    window.resize(1400, 900);
    // QTRY waits until the resize has reached the list through the layouts.
    QTRY_COMPARE(list->width() > 1000, true);
    QCOMPARE(list->columnWidth(3), lastWidth);
    QCOMPARE(list->topLevelItemCount(), 0);
}

void TestKestrumForm::windowTitle()
{
    Kestrum window;
    QCOMPARE(window.windowTitle(), QString::fromUtf8(Title));
    QCOMPARE(QString::fromLatin1(window.metaObject()->className()), QStringLiteral("Kestrum"));
    // inherits() walks the meta-object chain by class name, so XMainFrame must be a QObject base
    // with its own meta-object.
    QVERIFY(window.inherits("XMainFrame"));

    // No setting reaches the title.
    cfg->BakSuffix = QStringLiteral("other");
    // Two settings are changed on the instance from init, and the second window is built after the
    // change.
    cfg->SortByPath = false;
    Kestrum other;
    QCOMPARE(other.windowTitle(), QString::fromUtf8(Title));
}

void TestKestrumForm::frameAdded()
{
    Kestrum window;
    QMenuBar *bar = window.menuBar();
    // Exactly two top-level menus. The bare form has no menu bar, so these come from constructing
    // the window.
    QCOMPARE(bar->actions().size(), 2);
    QCOMPARE(bar->actions().at(0)->text(), QStringLiteral("文件"));
    QCOMPARE(bar->actions().at(1)->text(), QStringLiteral("帮助"));
    QVERIFY(window.findChild<XStatusBarLabel *>());
    auto *list = window.findChild<XFileListWidget *>(QStringLiteral("twFiles"));
    // Deleting from the list is allowed while no run is going; the run tests check that a run
    // turns these off.
    QVERIFY(list->delSelAction->isEnabled());
    QVERIFY(list->delAllAction->isEnabled());
}

void TestKestrumForm::backupTogglesSuffix()
{
    Kestrum window;
    auto *backup = window.findChild<QCheckBox *>(QStringLiteral("cbBackupFile"));
    auto *suffix = window.findChild<QComboBox *>(QStringLiteral("cbBakSuffix"));
    QVERIFY(suffix->isEnabled());
    // Unchecking disables the suffix at once, and re-checking enables it again.
    backup->setChecked(false);
    QVERIFY(!suffix->isEnabled());
    backup->setChecked(true);
    QVERIFY(suffix->isEnabled());

    // Any typed suffix is taken.
    suffix->setEditText(QStringLiteral("orig"));
    QCOMPARE(suffix->currentText(), QStringLiteral("orig"));
}

void TestKestrumForm::backupOffAtStartDisablesSuffix()
{
    // Set before construction, so the window starts with backup off. The suffix must then be
    // disabled from the start, not only after a toggle.
    cfg->BackupFile = false;
    Kestrum window;
    window.show();
    QVERIFY(!window.findChild<QCheckBox *>(QStringLiteral("cbBackupFile"))->isChecked());
    auto *suffix = window.findChild<QComboBox *>(QStringLiteral("cbBakSuffix"));
    QVERIFY(!suffix->isEnabled());
    // The connection tested in backupTogglesSuffix also works from this starting state.
    window.findChild<QCheckBox *>(QStringLiteral("cbBackupFile"))->setChecked(true);
    QVERIFY(suffix->isEnabled());
}

void TestKestrumForm::groupBoxesAndRadios()
{
    Kestrum window;
    window.show();
    auto *path = window.findChild<QGroupBox *>(QStringLiteral("gbPath"));
    auto *types = window.findChild<QGroupBox *>(QStringLiteral("gbFileType"));
    auto *right = window.findChild<QRadioButton *>(QStringLiteral("rbFromRight"));
    auto *left = window.findChild<QRadioButton *>(QStringLiteral("rbFromLeft"));
    auto *mid = window.findChild<QRadioButton *>(QStringLiteral("rbFromMid"));

    // An unchecked checkable QGroupBox disables all of its children. Each failing child is named
    // in the message.
    path->setChecked(false);
    for (QWidget *child : path->findChildren<QWidget *>())
        QVERIFY2(!child->isEnabled(), qPrintable(child->objectName()));
    path->setChecked(true);
    QVERIFY(window.findChild<QSpinBox *>(QStringLiteral("spStartLayer"))->isEnabled());

    types->setChecked(false);
    QVERIFY(!window.findChild<QComboBox *>(QStringLiteral("cbFilterName4"))->isEnabled());
    types->setChecked(true);
    QVERIFY(window.findChild<QComboBox *>(QStringLiteral("cbFilterName4"))->isEnabled());

    // Real mouse clicks, so the radios' auto-exclusivity acts as in use. After each click exactly
    // one of the three is checked.
    QTest::mouseClick(left, Qt::LeftButton);
    QVERIFY(left->isChecked());
    QVERIFY(!right->isChecked());
    QVERIFY(!mid->isChecked());
    QTest::mouseClick(right, Qt::LeftButton);
    QVERIFY(right->isChecked());
    QVERIFY(!left->isChecked());
    QVERIFY(!mid->isChecked());
}

// The four button slots carry the names of their buttons, which is how the form connects them.
void TestKestrumForm::slotsConnectedByName()
{
    Kestrum window;
    // connectSlotsByName pairs a slot named on_<object>_<signal>() with the child of that object
    // name, so both the button and the slot must exist for the connection to form.
    for (const char *name : {"btStart", "btStop", "btAddFile", "btAddPath"}) {
        QVERIFY(window.findChild<QAbstractButton *>(QString::fromLatin1(name)));
        const QByteArray slot = QByteArray("on_") + name + "_clicked()";
        const int index = window.metaObject()->indexOfSlot(slot.constData());
        QVERIFY2(index >= 0, slot.constData());
        QCOMPARE(window.metaObject()->method(index).access(), QMetaMethod::Private);
    }
}

// A long text in the settings: in a history, in the rows, or as the backup suffix. The boxes
// take their width from the form, so the window keeps the size it has with the defaults.
void TestKestrumForm::longEntriesKeepWindowSize_data()
{
    QTest::addColumn<bool>("typeHistory");
    QTest::addColumn<bool>("nameHistory");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<bool>("suffix");

    // One row per place a long text can come from; "every history" fills both histories at once.
    QTest::newRow("file-type history") << true << false << false << false;
    QTest::newRow("filter-name history") << false << true << false << false;
    QTest::newRow("every history") << true << true << false << false;
    QTest::newRow("shown in the rows") << false << false << true << false;
    QTest::newRow("backup suffix") << false << false << false << true;
}

void TestKestrumForm::longEntriesKeepWindowSize()
{
    QFETCH(bool, typeHistory);
    QFETCH(bool, nameHistory);
    QFETCH(bool, rows);
    QFETCH(bool, suffix);

    // Baseline built from the default settings and shown, so its size and its hint come from a
    // laid-out window.
    Kestrum plain;
    plain.show();
    const QSize minimum = plain.minimumSizeHint();
    const QSize shownSize = plain.size();

    // 1000 characters: "cpp;" is 4 characters long, repeated 250 times.
    const QString longTypes = QStringLiteral("cpp;").repeated(250);
    // 3 characters repeated 334 times makes 1002, cut to 1000 to match the type text.
    const QString longName = QStringLiteral("源文件").repeated(334).left(1000);
    if (typeHistory)
        cfg->LastFileType << longTypes;
    if (nameHistory)
        cfg->LastFilterName << longName;
    if (rows) {
        for (int r = 0; r < 5; ++r)
            cfg->addFileTypePair(longTypes, longName);
    }
    if (suffix)
        cfg->BakSuffix = longName;
    Kestrum window;
    window.show();
    // Both the hint and the shown size must equal the baseline; a box sized to its content would
    // make them grow.
    QCOMPARE(window.minimumSizeHint(), minimum);
    QCOMPARE(window.size(), shownSize);
}

// However narrow a box, each entry of its list can be read whole: its full text is its tool tip.
void TestKestrumForm::historyEntriesWhole()
{
    // Entries wider than any box: 1000 characters of types and 1002 of names, since this one is
    // not cut.
    cfg->LastFileType << QStringLiteral("cpp;").repeated(250);
    cfg->LastFilterName << QStringLiteral("源文件").repeated(334);
    Kestrum window;
    const char *const names[] = {"cbFileTypes", "cbFileTypes2", "cbFileTypes3", "cbFileTypes4", "cbFileTypes5",
                                 "cbFilterName", "cbFilterName2", "cbFilterName3", "cbFilterName4", "cbFilterName5"};
    for (const char *name : names) {
        auto *box = window.findChild<QComboBox *>(QString::fromLatin1(name));
        QVERIFY2(box, name);
        // The five type boxes share LastFileType and the five name boxes share LastFilterName; the
        // object name chooses which list to compare.
        const QStringList &history = box->objectName().startsWith(QLatin1String("cbFileTypes")) ? cfg->LastFileType
                                                                                              : cfg->LastFilterName;
        // Same count and order as the history: no entry is dropped, merged or reordered.
        QCOMPARE(box->count(), int(history.size()));
        for (int i = 0; i < box->count(); ++i) {
            QCOMPARE(box->itemText(i), history.at(i));
            QCOMPARE(box->itemData(i, Qt::ToolTipRole).toString(), history.at(i));
        }
        // The box itself still has no tool tip.
        QVERIFY(box->toolTip().isEmpty());
    }

    // Pointing at the long entry in the open list shows its whole text.
    window.show();
    // The popup needs an exposed window before it can be shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *box = window.findChild<QComboBox *>(QStringLiteral("cbFileTypes"));
    box->showPopup();
    QAbstractItemView *view = box->view();
    // The view may become visible only after the event loop runs, so QTRY waits for it.
    QTRY_VERIFY(view->isVisible());
    const QModelIndex last = view->model()->index(box->count() - 1, 0);
    // Scrolls to the last item so that its rectangle lies inside the viewport.
    view->scrollTo(last);
    const QPoint point = view->visualRect(last).center();
    // A synthetic tool-tip request at the item's center, sent to the viewport the same way a hover
    // request reaches the view.
    QHelpEvent help(QEvent::ToolTip, point, view->viewport()->mapToGlobal(point));
    QCoreApplication::sendEvent(view->viewport(), &help);
    // The tool tip can appear only after events are processed, so QTRY polls for it.
    QTRY_COMPARE(QToolTip::text(), cfg->LastFileType.last());
    box->hidePopup();
}

// Creates the application object and runs each private slot as a test, with init before and
// cleanup after it.
QTEST_MAIN(TestKestrumForm)
#include "tst_kestrumform.moc"
