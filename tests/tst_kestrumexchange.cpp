/*
 * Tests how the Kestrum window and the shared CfgSort settings move data between each other in
 * both directions. In the data-driven tests, a Settings callback changes the settings before the
 * window is built, and the test then reads properties off the window's controls. Or an Edit
 * callback changes the controls, and updateData(true) takes them back into the settings, after
 * which the test checks fields, file-type pairs and the two history lists. init and cleanup give
 * each test, and each data row, a fresh settings instance. The helpers find controls by object
 * name and turn rows and pairs into "type|name" strings for comparison.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <functional>

#include "cfgsort.h"
#include "kestrum.h"

// Settings prepared before the window is built, and edits a user makes in the window.
using Settings = std::function<void(CfgSort &)>;
// Holds a callback that is run on the built window before its controls are taken into the
// settings; the data rows create it with brace initialisation.
struct Edit
{
    // Called once per data row, after the window is constructed and before updateData(true).
    std::function<void(Kestrum &)> apply;
};
// These declarations let QTest::addColumn and QFETCH carry the two callable types as test data.
Q_DECLARE_METATYPE(Settings)
Q_DECLARE_METATYPE(Edit)

namespace {

// The five type texts that the five rows show when the settings hold no pairs; each type combo
// offers these items in this order, followed by any history added later.
const QStringList DefaultTypes{"cpp;c;cxx;cc;asm;asmx", "h;hpp;hxx;hh;inl;inc", "*.*", "ui;qml", "ts;xlf"};
// Twelve names that every name combo offers as its items; only the first five show up in the
// default rows, one per row.
const QStringList DefaultNames{"源文件", "头文件", "资源文件", "界面文件", "翻译文件", "其它文件",
                               "Source Files", "Header Files", "Resource Files", "Form Files",
                               "Translation Files", "Other Files"};
// Index r in both arrays is row r of the window, so setRow and rowTexts pair a type box with a
// name box by index; the row must be 0 to 4.
const char *const TypeBoxes[] = {"cbFileTypes", "cbFileTypes2", "cbFileTypes3", "cbFileTypes4", "cbFileTypes5"};
const char *const NameBoxes[] = {"cbFilterName", "cbFilterName2", "cbFilterName3", "cbFilterName4", "cbFilterName5"};

// Finds a child by object name and stops the whole run with qFatal when it is missing, so a
// renamed control fails at once instead of being dereferenced as null.
template<typename T>
T *control(Kestrum &window, const char *name)
{
    T *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// Sets only the edit text, not the current index, so the text does not have to be one of the
// combo's items.
void setRow(Kestrum &window, int row, const QString &fileType, const QString &filterName)
{
    control<QComboBox>(window, TypeBoxes[row])->setEditText(fileType);
    control<QComboBox>(window, NameBoxes[row])->setEditText(filterName);
}

// Appends pairs named by their position; for example, count 2 gives t0|n0 and t1|n1.
void addPairs(CfgSort &cfg, int count)
{
    for (int i = 0; i < count; ++i)
        cfg.addFileTypePair(QStringLiteral("t%1").arg(i), QStringLiteral("n%1").arg(i));
}

// "type|name" for each pair, in list order.
QStringList pairs(const CfgSort &cfg)
{
    QStringList texts;
    for (const CfgFileTypePair &pair : cfg.FileTypePair)
        texts << pair.FileType + QLatin1Char('|') + pair.FilterName;
    return texts;
}

// Reads all five rows, even blank ones; a row with both texts empty reads "|".
QStringList rowTexts(Kestrum &window)
{
    QStringList texts;
    for (int r = 0; r < 5; ++r)
        texts << control<QComboBox>(window, TypeBoxes[r])->currentText() + QLatin1Char('|')
                     + control<QComboBox>(window, NameBoxes[r])->currentText();
    return texts;
}

// The rows a window shows when there are no pairs: type r beside name r, for r from 0 to 4.
QStringList defaultRows()
{
    QStringList rows;
    for (int r = 0; r < 5; ++r)
        rows << DefaultTypes.at(r) + QLatin1Char('|') + DefaultNames.at(r);
    return rows;
}

} // namespace

// The exchange between the window's controls and the settings, both ways.
class TestKestrumExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before every test function and every data row, so each case starts from a
    // new settings instance.
    void init();
    void cleanup();

    void settingsIntoControls_data();
    void settingsIntoControls();
    void historiesOffered();
    void controlsIntoSettings_data();
    void controlsIntoSettings();
    void takingTwiceChangesNothing();
    void emptyRowShiftsLaterRows();
    void startAndCloseTakeTheControls();

private:
    // Set in init and released through destroyInstance in cleanup; this class never deletes it.
    CfgSort *cfg = nullptr;
};

void TestKestrumExchange::init()
{
    cfg = CfgSort::createInstance(1);
}

void TestKestrumExchange::cleanup()
{
    CfgSort::destroyInstance();
}

// expected: "object.property" -> value, read from the window built on the settings.
void TestKestrumExchange::settingsIntoControls_data()
{
    // The expected column maps "object.property" keys to values; rows lists the five rows as
    // "type|name".
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<QStringList>("rows");

    // Settings left as created give the default form: backup on with "bak", both rules on, the
    // middle mode with layers -1 and 2, and the default rows.
    QTest::newRow("no settings file")
        << Settings([](CfgSort &) {})
        << QVariantMap{{"cbBackupFile.checked", true}, {"cbBakSuffix.currentText", "bak"},
                       {"cbBakSuffix.enabled", true}, {"gbPath.checked", true},
                       {"rbFromMid.checked", true}, {"rbFromRight.checked", false},
                       {"spStartLayer.value", -1}, {"spUsingLayer.value", 2},
                       {"sbRightLayer.value", 1}, {"sbLeftLayer.value", 1}, {"gbFileType.checked", true}}
        << defaultRows();
    QTest::newRow("backup off")
        << Settings([](CfgSort &c) { c.BackupFile = false; })
        << QVariantMap{{"cbBackupFile.checked", false}, {"cbBakSuffix.enabled", false}} << defaultRows();
    QTest::newRow("suffix with spaces")
        << Settings([](CfgSort &c) { c.BakSuffix = QStringLiteral("  old "); })
        << QVariantMap{{"cbBakSuffix.currentText", "  old "}} << defaultRows();
    QTest::newRow("path rule off, type rule on")
        << Settings([](CfgSort &c) { c.SortByPath = false; c.SortByFileType = true; })
        << QVariantMap{{"gbPath.checked", false}, {"gbFileType.checked", true}, {"spStartLayer.enabled", false}}
        << defaultRows();
    QTest::newRow("path rule on, type rule off")
        << Settings([](CfgSort &c) { c.SortByPath = true; c.SortByFileType = false; })
        << QVariantMap{{"gbPath.checked", true}, {"gbFileType.checked", false}, {"cbFileTypes.enabled", false}}
        << defaultRows();
    // With mode 1, the right-hand box shows UsingLayer 4, while the middle-mode boxes show 0 and 1
    // rather than the stored StartLayer 7.
    QTest::newRow("mode 1")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 1; c.StartLayer = 7; c.UsingLayer = 4; })
        << QVariantMap{{"rbFromRight.checked", true}, {"rbFromMid.checked", false}, {"sbRightLayer.value", 4},
                       {"sbLeftLayer.value", 1}, {"spStartLayer.value", 0}, {"spUsingLayer.value", 1}}
        << defaultRows();
    // A UsingLayer of 0 cannot be shown in the right-hand box, which shows 1 instead.
    QTest::newRow("mode 1, layer 0 shows the bound")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 1; c.UsingLayer = 0; })
        << QVariantMap{{"rbFromRight.checked", true}, {"sbRightLayer.value", 1}} << defaultRows();
    QTest::newRow("mode 2")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 2; c.UsingLayer = 3; })
        << QVariantMap{{"rbFromLeft.checked", true}, {"rbFromRight.checked", false}, {"sbLeftLayer.value", 3},
                       {"sbRightLayer.value", 1}}
        << defaultRows();
    // StartLayer -5 is shown as it is, but UsingLayer 250 shows as 99, the largest value that
    // spUsingLayer takes.
    QTest::newRow("mode 3")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 3; c.StartLayer = -5; c.UsingLayer = 250; })
        << QVariantMap{{"rbFromMid.checked", true}, {"spStartLayer.value", -5}, {"spUsingLayer.value", 99}}
        << defaultRows();
    // Modes 0 and 4 lie outside 1 to 3, so the window keeps the right-hand radio and the values 1,
    // 0 and 1 instead of the stored layers.
    QTest::newRow("mode 0 keeps the form's choice")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 0; c.StartLayer = 5; c.UsingLayer = 6; })
        << QVariantMap{{"rbFromRight.checked", true}, {"rbFromLeft.checked", false}, {"rbFromMid.checked", false},
                       {"sbRightLayer.value", 1}, {"sbLeftLayer.value", 1}, {"spStartLayer.value", 0},
                       {"spUsingLayer.value", 1}}
        << defaultRows();
    QTest::newRow("mode 4 keeps the form's choice")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 4; c.UsingLayer = 6; })
        << QVariantMap{{"rbFromRight.checked", true}, {"sbRightLayer.value", 1}} << defaultRows();
    // Pairs fill the rows in list order, and any rows left over are blank.
    QTest::newRow("two pairs")
        << Settings([](CfgSort &c) { addPairs(c, 2); }) << QVariantMap{}
        << QStringList{"t0|n0", "t1|n1", "|", "|", "|"};
    QTest::newRow("five pairs")
        << Settings([](CfgSort &c) { addPairs(c, 5); }) << QVariantMap{}
        << QStringList{"t0|n0", "t1|n1", "t2|n2", "t3|n3", "t4|n4"};
    // Only the first five of seven pairs can be shown; t5 and t6 appear in no row.
    QTest::newRow("seven pairs")
        << Settings([](CfgSort &c) { addPairs(c, 7); }) << QVariantMap{}
        << QStringList{"t0|n0", "t1|n1", "t2|n2", "t3|n3", "t4|n4"};
    // Pair texts are shown untrimmed; trimming happens only when the controls are taken.
    QTest::newRow("pair texts with spaces")
        << Settings([](CfgSort &c) { c.addFileTypePair(QStringLiteral(" cpp "), QStringLiteral(" Src")); })
        << QVariantMap{} << QStringList{" cpp | Src", "|", "|", "|", "|"};
}

// Applies the settings first, then builds and shows the window, then checks each expected property
// and the five rows.
void TestKestrumExchange::settingsIntoControls()
{
    QFETCH(Settings, settings);
    QFETCH(QVariantMap, expected);
    QFETCH(QStringList, rows);

    settings(*cfg);
    Kestrum window;
    window.show();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Each key must hold exactly one dot; the part before it names the object and the part
        // after names the property.
        const QStringList parts = it.key().split(QLatin1Char('.'));
        QWidget *widget = window.findChild<QWidget *>(parts.at(0));
        QVERIFY2(widget, qPrintable(parts.at(0)));
        QCOMPARE(widget->property(parts.at(1).toLatin1().constData()), it.value());
    }
    QCOMPARE(rowTexts(window), rows);
}

// Every row offers the whole history, whatever it shows.
void TestKestrumExchange::historiesOffered()
{
    cfg->addLastFileType(QStringLiteral("rc;ico"));
    addPairs(*cfg, 1);
    Kestrum window;
    const QStringList types = DefaultTypes + QStringList{"rc;ico"};
    for (int r = 0; r < 5; ++r) {
        auto *typeBox = control<QComboBox>(window, TypeBoxes[r]);
        auto *nameBox = control<QComboBox>(window, NameBoxes[r]);
        QStringList typeItems, nameItems;
        for (int i = 0; i < typeBox->count(); ++i)
            typeItems << typeBox->itemText(i);
        for (int i = 0; i < nameBox->count(); ++i)
            nameItems << nameBox->itemText(i);
        QCOMPARE(typeItems, types);
        QCOMPARE(nameItems, DefaultNames);
        // Row r points its index at default item r, yet row 0's edit text still shows the pair t0
        // even though its index is 0.
        QCOMPARE(typeBox->currentIndex(), r);
    }
    QCOMPARE(control<QComboBox>(window, TypeBoxes[0])->currentText(), QStringLiteral("t0"));
}

// expected: CfgSort field name -> value after the controls have been taken into the settings.
void TestKestrumExchange::controlsIntoSettings_data()
{
    // pairs is the expected pair list after the taking; newTypes and newNames are the entries
    // expected to be appended to the history lists.
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QStringList>("newTypes");
    QTest::addColumn<QStringList>("newNames");

    const Settings none = [](CfgSort &) {};
    const QStringList nothing;
    // Taking an untouched default window gives mode 3 with layers -1 and 2, and stores the five
    // default rows as pairs without adding any history.
    QTest::newRow("defaults taken right away")
        << none << Edit{[](Kestrum &) {}}
        << QVariantMap{{"BackupFile", true}, {"BakSuffix", "bak"}, {"SortByPath", true},
                       {"SortByPathRefer", 3}, {"StartLayer", -1}, {"UsingLayer", 2}, {"SortByFileType", true}}
        << defaultRows() << nothing << nothing;
    // Spaces around both texts are removed before they are stored, and the trimmed texts are
    // appended to their histories.
    QTest::newRow("texts trimmed into the pair, history gets them")
        << none << Edit{[](Kestrum &w) { setRow(w, 0, QStringLiteral(" cpp "), QStringLiteral(" Sources ")); }}
        << QVariantMap{}
        << QStringList{"cpp|Sources"} + defaultRows().mid(1) << QStringList{"cpp"} << QStringList{"Sources"};
    // A row with an empty type is dropped, and the rows below it move up to leave four pairs, yet
    // its name is still added to the name history.
    QTest::newRow("row with an empty suffix adds no pair")
        << none << Edit{[](Kestrum &w) { setRow(w, 1, QString(), QStringLiteral("Inline Files")); }}
        << QVariantMap{}
        << QStringList{defaultRows().at(0), defaultRows().at(2), defaultRows().at(3), defaultRows().at(4)}
        << nothing << QStringList{"Inline Files"};
    // A type of only spaces is empty after trimming, so row 4 gives no pair, while "x" still
    // reaches the name history.
    QTest::newRow("row of blanks adds no pair")
        << none << Edit{[](Kestrum &w) { setRow(w, 4, QStringLiteral("  "), QStringLiteral("x")); }}
        << QVariantMap{} << defaultRows().mid(0, 4) << nothing << QStringList{"x"};
    // "source files" matches a held name when case is ignored, so the name history stays the same;
    // the pair keeps the text exactly as it was typed.
    QTest::newRow("name held ignoring case is not added again")
        << none << Edit{[](Kestrum &w) { setRow(w, 2, QStringLiteral("rc"), QStringLiteral("source files")); }}
        << QVariantMap{}
        << QStringList{defaultRows().at(0), defaultRows().at(1), "rc|source files", defaultRows().at(3),
                       defaultRows().at(4)}
        << QStringList{"rc"} << nothing;
    // Unlike the pair texts, the backup suffix is stored with its spaces.
    QTest::newRow("suffix keeps its spaces, backup off")
        << none << Edit{[](Kestrum &w) {
               control<QComboBox>(w, "cbBakSuffix")->setEditText(QStringLiteral(" old "));
               control<QCheckBox>(w, "cbBackupFile")->setChecked(false);
           }}
        << QVariantMap{{"BakSuffix", " old "}, {"BackupFile", false}} << defaultRows() << nothing << nothing;
    QTest::newRow("both rules off")
        << none << Edit{[](Kestrum &w) {
               control<QGroupBox>(w, "gbPath")->setChecked(false);
               control<QGroupBox>(w, "gbFileType")->setChecked(false);
           }}
        << QVariantMap{{"SortByPath", false}, {"SortByFileType", false}} << defaultRows() << nothing << nothing;
    // In mode 2 the stored StartLayer becomes 0, not the 9 held before, and UsingLayer comes from
    // the left-hand box.
    QTest::newRow("mode 2 read back")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 2; c.StartLayer = 9; c.UsingLayer = 3; })
        << Edit{[](Kestrum &) {}}
        << QVariantMap{{"SortByPathRefer", 2}, {"StartLayer", 0}, {"UsingLayer", 3}} << defaultRows() << nothing
        << nothing;
    // The radio checked last decides the mode, so mode 1 is stored: StartLayer becomes -1,
    // ignoring the 1 typed into spStartLayer, and UsingLayer comes from sbRightLayer as 4.
    QTest::newRow("mode 3 chosen, then mode 1")
        << none << Edit{[](Kestrum &w) {
               control<QRadioButton>(w, "rbFromMid")->setChecked(true);
               control<QSpinBox>(w, "spStartLayer")->setValue(1);
               control<QSpinBox>(w, "spUsingLayer")->setValue(2);
               control<QRadioButton>(w, "rbFromRight")->setChecked(true);
               control<QSpinBox>(w, "sbRightLayer")->setValue(4);
           }}
        << QVariantMap{{"SortByPathRefer", 1}, {"StartLayer", -1}, {"UsingLayer", 4}} << defaultRows() << nothing
        << nothing;
    QTest::newRow("mode 3 from the window")
        << none << Edit{[](Kestrum &w) {
               control<QSpinBox>(w, "spStartLayer")->setValue(-3);
               control<QSpinBox>(w, "spUsingLayer")->setValue(5);
           }}
        << QVariantMap{{"SortByPathRefer", 3}, {"StartLayer", -3}, {"UsingLayer", 5}} << defaultRows() << nothing
        << nothing;
    // Mode 0 was shown as the right-hand form, so taking it stores mode 1 with StartLayer -1 and
    // UsingLayer 1.
    QTest::newRow("mode out of range stored as mode 1")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 0; c.StartLayer = 8; c.UsingLayer = 8; })
        << Edit{[](Kestrum &) {}}
        << QVariantMap{{"SortByPathRefer", 1}, {"StartLayer", -1}, {"UsingLayer", 1}} << defaultRows() << nothing
        << nothing;
    QTest::newRow("layer 0 stored as its bound")
        << Settings([](CfgSort &c) { c.SortByPathRefer = 1; c.UsingLayer = 0; })
        << Edit{[](Kestrum &) {}}
        << QVariantMap{{"SortByPathRefer", 1}, {"UsingLayer", 1}} << defaultRows() << nothing << nothing;
    // Only the five shown pairs survive, and their texts are appended to both histories in row
    // order.
    QTest::newRow("seven pairs replaced by the rows")
        << Settings([](CfgSort &c) { addPairs(c, 7); }) << Edit{[](Kestrum &) {}} << QVariantMap{}
        << QStringList{"t0|n0", "t1|n1", "t2|n2", "t3|n3", "t4|n4"}
        << QStringList{"t0", "t1", "t2", "t3", "t4"} << QStringList{"n0", "n1", "n2", "n3", "n4"};
    QTest::newRow("two pairs stay two")
        << Settings([](CfgSort &c) { addPairs(c, 2); }) << Edit{[](Kestrum &) {}} << QVariantMap{}
        << QStringList{"t0|n0", "t1|n1"} << QStringList{"t0", "t1"} << QStringList{"n0", "n1"};
}

// The histories are copied after the settings are applied but before the window exists, so any
// growth that is checked comes only from updateData(true).
void TestKestrumExchange::controlsIntoSettings()
{
    QFETCH(Settings, settings);
    QFETCH(Edit, edit);
    QFETCH(QVariantMap, expected);
    QFETCH(QStringList, pairs);
    QFETCH(QStringList, newTypes);
    QFETCH(QStringList, newNames);

    settings(*cfg);
    const QStringList typesBefore = cfg->LastFileType;
    const QStringList namesBefore = cfg->LastFilterName;
    Kestrum window;
    edit.apply(window);
    window.updateData(true);

    const QVariantMap fields{{"BackupFile", cfg->BackupFile}, {"BakSuffix", cfg->BakSuffix},
                             {"SortByPath", cfg->SortByPath}, {"SortByPathRefer", cfg->SortByPathRefer},
                             {"StartLayer", cfg->StartLayer}, {"UsingLayer", cfg->UsingLayer},
                             {"SortByFileType", cfg->SortByFileType}};
    // A key missing from fields gives an invalid QVariant, so a misspelled expected key fails the
    // comparison.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(fields.value(it.key()), it.value());
    // The qualifier is needed because the QStringList fetched above, also named pairs, hides the
    // helper function.
    QCOMPARE(::pairs(*cfg), pairs);
    QCOMPARE(cfg->LastFileType, typesBefore + newTypes);
    QCOMPARE(cfg->LastFilterName, namesBefore + newNames);
}

// Taking the same controls a second time must leave the pairs and both histories exactly as the
// first taking left them.
void TestKestrumExchange::takingTwiceChangesNothing()
{
    Kestrum window;
    setRow(window, 0, QStringLiteral("c;cpp"), QStringLiteral("Code"));
    window.updateData(true);
    const QStringList pairsOnce = pairs(*cfg);
    const QStringList typesOnce = cfg->LastFileType;
    const QStringList namesOnce = cfg->LastFilterName;
    window.updateData(true);
    QCOMPARE(pairs(*cfg), pairsOnce);
    QCOMPARE(cfg->LastFileType, typesOnce);
    QCOMPARE(cfg->LastFilterName, namesOnce);
}

// The pairs close up; the next window shows them in the rows of their new numbers.
void TestKestrumExchange::emptyRowShiftsLaterRows()
{
    {
        // This window lives in its own scope, so it is destroyed before the next window is built
        // from the saved settings.
        Kestrum window;
        setRow(window, 1, QString(), QStringLiteral("Inline"));
        window.updateData(true);
    }
    Kestrum next;
    const QStringList defaults = defaultRows();
    QCOMPARE(rowTexts(next), (QStringList{defaults.at(0), defaults.at(2), defaults.at(3), defaults.at(4), "|"}));
    // The name from the dropped row is still offered, because it went into the name history.
    QVERIFY(control<QComboBox>(next, NameBoxes[0])->findText(QStringLiteral("Inline")) >= 0);
}

// Start (on an empty list) and closing both take the controls; twice gives the same settings.
void TestKestrumExchange::startAndCloseTakeTheControls()
{
    // Neither the start button nor closing may add history for the unchanged default rows.
    const QStringList typesBefore = cfg->LastFileType;
    const QStringList namesBefore = cfg->LastFilterName;
    Kestrum window;
    window.show();
    auto *start = control<QAbstractButton>(window, "btStart");

    // A click on start stores the rows as pairs right away; QTRY_VERIFY then polls until the
    // button is enabled again before the next click.
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(pairs(*cfg), defaultRows());
    QTRY_VERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY(start->isEnabled());
    QCOMPARE(pairs(*cfg), defaultRows());
    QCOMPARE(cfg->LastFileType, typesBefore);
    QCOMPARE(cfg->LastFilterName, namesBefore);

    control<QSpinBox>(window, "spUsingLayer")->setValue(7);
    // close() must return true; the value 7 typed in before closing must then be found in the
    // settings.
    QVERIFY(window.close());
    QCOMPARE(cfg->UsingLayer, 7);
    QCOMPARE(pairs(*cfg), defaultRows());
    QCOMPARE(cfg->LastFilterName, namesBefore);
}

// Builds the application object and runs every private slot in declaration order; the moc include
// is needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestKestrumExchange)
#include "tst_kestrumexchange.moc"
