/*
 * Tests CfgSort, the settings object: the values a fresh object holds, the shared instance that
 * static functions create, replace and destroy, pair lookup by index, the choice of a filter name
 * for a file suffix, and how the file-type and filter-name histories grow. Most tests build their
 * own CfgSort on the stack. The singleton test uses the shared instance, and cleanup destroys it
 * after every test function, so each test starts with no instance. Data-driven rows give pairs as
 * one flat list, which addPairs turns into pairs.
 */
#include <QtTest>

#include "cfgsort.h"

class tst_CfgSort : public QObject
{
    Q_OBJECT

private:
    // The five file-type lists a fresh object holds in LastFileType, in this order. historyGrowth
    // compares against these with the row's appended entries added after them.
    static QStringList defaultFileTypes()
    {
        return {QStringLiteral("cpp;c;cxx;cc;asm;asmx"), QStringLiteral("h;hpp;hxx;hh;inl;inc"),
                QStringLiteral("*.*"), QStringLiteral("ui;qml"), QStringLiteral("ts;xlf")};
    }

    // The twelve filter names a fresh object holds in LastFilterName, the Chinese ones first and
    // then the English ones.
    static QStringList defaultFilterNames()
    {
        return {QStringLiteral("源文件"), QStringLiteral("头文件"), QStringLiteral("资源文件"),
                QStringLiteral("界面文件"), QStringLiteral("翻译文件"), QStringLiteral("其它文件"),
                QStringLiteral("Source Files"), QStringLiteral("Header Files"),
                QStringLiteral("Resource Files"), QStringLiteral("Form Files"),
                QStringLiteral("Translation Files"), QStringLiteral("Other Files")};
    }

    // Checks every default field. It is used for a stack object and also for the shared instance
    // after a replacement, which shows that a replacing createInstance starts from defaults. An
    // empty FileTypePair is why lookups on a fresh object find nothing.
    static void verifyDefaults(const CfgSort &cfg)
    {
        QCOMPARE(cfg.BackupFile, true);
        QCOMPARE(cfg.BakSuffix, QStringLiteral("bak"));
        QCOMPARE(cfg.SortByPath, true);
        QCOMPARE(cfg.SortByPathRefer, 3);
        QCOMPARE(cfg.StartLayer, -1);
        QCOMPARE(cfg.UsingLayer, 2);
        QCOMPARE(cfg.SortByFileType, true);
        QVERIFY(cfg.FileTypePair.isEmpty());
        QCOMPARE(cfg.LastFileType, defaultFileTypes());
        QCOMPARE(cfg.LastFilterName, defaultFilterNames());
        QVERIFY(cfg.LastPath.isEmpty());
    }

    // Pairs given as a flat list: file type, filter name, file type, filter name, ...
    static void addPairs(CfgSort &cfg, const QStringList &flat)
    {
        // The test i + 1 < size drops a trailing unpaired entry: three entries give one pair. An
        // empty list adds none.
        for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
            cfg.addFileTypePair(flat.at(i), flat.at(i + 1));
    }

private Q_SLOTS:
    // QtTest calls this after each test function. With no instance, destroyInstance does nothing
    // and returns 0, as singleton checks.
    void cleanup()
    {
        CfgSort::destroyInstance();
    }

    void freshObjectHoldsDefaults()
    {
        const CfgSort cfg;
        verifyDefaults(cfg);
    }

    void singleton()
    {
        // This check relies on cleanup, since no instance may be left from an earlier test
        // function.
        QVERIFY(!CfgSort::instance());
        CfgSort *first = CfgSort::createInstance(0);
        QVERIFY(first);
        QCOMPARE(CfgSort::instance(), first);
        first->BackupFile = false;
        first->addFileTypePair(QStringLiteral("cpp"), QStringLiteral("源文件"));
        first->addLastFilterName(QStringLiteral("模块"));

        // An argument of 0 or -1 returns the existing instance untouched. The changes made through
        // first are still there afterwards.
        QCOMPARE(CfgSort::createInstance(0), first);
        QCOMPARE(CfgSort::createInstance(-1), first);
        QCOMPARE(first->BackupFile, false);

        // The allocator may hand out the same address again, so judge the new object by its fields.
        CfgSort *second = CfgSort::createInstance(1);
        QVERIFY(second);
        // A positive argument replaces the instance rather than returning the old one.
        QCOMPARE(CfgSort::instance(), second);
        verifyDefaults(*second);

        // The return value counts what was destroyed: 1 when an instance existed, 0 on the second
        // call when none was left.
        QCOMPARE(CfgSort::destroyInstance(), 1);
        QVERIFY(!CfgSort::instance());
        QCOMPARE(CfgSort::destroyInstance(), 0);
        QVERIFY(!CfgSort::instance());

        // With nothing to replace, a positive argument simply creates.
        QVERIFY(CfgSort::createInstance(1));
        verifyDefaults(*CfgSort::instance());
    }

    // Rows cover both valid ends, a negative index, indexes past the end and an empty list. Every
    // index out of range gives null strings rather than failing.
    void pairAccessors_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("filterName");

        const QStringList two{QStringLiteral("cpp;c"), QStringLiteral("源文件"),
                              QStringLiteral("h"), QStringLiteral("头文件")};
        QTest::newRow("first") << two << 0 << QStringLiteral("cpp;c") << QStringLiteral("源文件");
        QTest::newRow("last") << two << 1 << QStringLiteral("h") << QStringLiteral("头文件");
        QTest::newRow("negative") << two << -1 << QString() << QString();
        QTest::newRow("one past the end") << two << 2 << QString() << QString();
        QTest::newRow("far past the end") << two << 1000 << QString() << QString();
        QTest::newRow("no pairs, 0") << QStringList() << 0 << QString() << QString();
        QTest::newRow("no pairs, -1") << QStringList() << -1 << QString() << QString();
    }

    void pairAccessors()
    {
        QFETCH(QStringList, pairs);
        QFETCH(int, index);
        QFETCH(QString, fileType);
        QFETCH(QString, filterName);

        CfgSort cfg;
        addPairs(cfg, pairs);
        QCOMPARE(cfg.fileType(index), fileType);
        QCOMPARE(cfg.filterName(index), filterName);
    }

    // Unlike the histories, pairs are stored exactly as given. Padding stays, an empty pair is
    // accepted, and a repeated pair is added again, so three calls give three entries.
    void addFileTypePairKeepsTextsAsGiven()
    {
        CfgSort cfg;
        cfg.addFileTypePair(QStringLiteral(" cpp ;c "), QStringLiteral(" 源文件 "));
        cfg.addFileTypePair(QString(), QString());
        cfg.addFileTypePair(QStringLiteral(" cpp ;c "), QStringLiteral(" 源文件 "));
        QCOMPARE(cfg.FileTypePair.size(), 3);
        QCOMPARE(cfg.fileType(0), QStringLiteral(" cpp ;c "));
        QCOMPARE(cfg.filterName(0), QStringLiteral(" 源文件 "));
        QCOMPARE(cfg.fileType(1), QString());
        QCOMPARE(cfg.filterName(1), QString());
        QCOMPARE(cfg.fileType(2), QStringLiteral(" cpp ;c "));
    }

    // The rows show the lookup rule. The first pair whose file-type text contains the suffix as a
    // case-sensitive substring wins, so "s" matches "asm" and "x" matches "cxx". Only when no pair
    // contains the suffix does a "*.*" pair supply its name, wherever it stands. Without one, the
    // result is empty.
    void filterNameBySuffix_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filterName");

        const QStringList table{QStringLiteral("cpp;c;cxx;cc;asm;asmx"), QStringLiteral("源文件"),
                                QStringLiteral("h;hpp;hxx;hh;inl;inc"), QStringLiteral("头文件"),
                                QStringLiteral("*.*"), QStringLiteral("资源文件")};
        QTest::newRow("cpp") << table << QStringLiteral("cpp") << QStringLiteral("源文件");
        QTest::newRow("c") << table << QStringLiteral("c") << QStringLiteral("源文件");
        QTest::newRow("s, inside asm") << table << QStringLiteral("s") << QStringLiteral("源文件");
        QTest::newRow("x, inside cxx") << table << QStringLiteral("x") << QStringLiteral("源文件");
        QTest::newRow("h") << table << QStringLiteral("h") << QStringLiteral("头文件");
        QTest::newRow("inl") << table << QStringLiteral("inl") << QStringLiteral("头文件");
        QTest::newRow("txt, caught by *.*") << table << QStringLiteral("txt") << QStringLiteral("资源文件");
        // "H" occurs in no file-type text because matching is case-sensitive, so the "*.*" row
        // decides.
        QTest::newRow("H, case-sensitive") << table << QStringLiteral("H") << QStringLiteral("资源文件");
        QTest::newRow("CPP, case-sensitive") << table << QStringLiteral("CPP") << QStringLiteral("资源文件");
        // An empty suffix is contained in any text, so the first pair matches, here
        // "cpp;c;cxx;cc;asm;asmx".
        QTest::newRow("empty suffix takes the first row") << table << QString() << QStringLiteral("源文件");

        const QStringList noCatchAll{QStringLiteral("cpp"), QStringLiteral("源文件"),
                                     QStringLiteral("h"), QStringLiteral("头文件")};
        QTest::newRow("no *.* row") << noCatchAll << QStringLiteral("txt") << QString();
        QTest::newRow("no *.* row, known suffix") << noCatchAll << QStringLiteral("h") << QStringLiteral("头文件");

        QTest::newRow("no pairs") << QStringList() << QStringLiteral("cpp") << QString();
        QTest::newRow("no pairs, empty suffix") << QStringList() << QString() << QString();

        const QStringList catchAllFirst{QStringLiteral("*.*"), QStringLiteral("其它文件"),
                                        QStringLiteral("h"), QStringLiteral("头文件")};
        QTest::newRow("a row holding the suffix beats an earlier *.*")
            << catchAllFirst << QStringLiteral("h") << QStringLiteral("头文件");

        const QStringList overlapping{QStringLiteral("hpp"), QStringLiteral("A"),
                                      QStringLiteral("h;hpp"), QStringLiteral("B")};
        QTest::newRow("first holding row wins") << overlapping << QStringLiteral("hpp") << QStringLiteral("A");
        // "h" is a substring of the first row's "hpp", so A is chosen before the "h;hpp" row is
        // reached.
        QTest::newRow("substring of a later row") << overlapping << QStringLiteral("h") << QStringLiteral("A");

        const QStringList emptyPair{QString(), QStringLiteral("空"), QStringLiteral("cpp"), QStringLiteral("源文件")};
        QTest::newRow("empty pair takes the empty suffix") << emptyPair << QString() << QStringLiteral("空");
        QTest::newRow("empty pair takes no other suffix") << emptyPair << QStringLiteral("cpp") << QStringLiteral("源文件");
        // The empty pair holds only the empty suffix, and with no "*.*" row an unknown suffix gets
        // nothing.
        QTest::newRow("empty pair, unknown suffix") << emptyPair << QStringLiteral("txt") << QString();
    }

    void filterNameBySuffix()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, suffix);
        QFETCH(QString, filterName);

        CfgSort cfg;
        addPairs(cfg, pairs);
        QCOMPARE(cfg.filterNameBySuffix(suffix), filterName);
    }

    // results holds each add call's return value: -1 for text that is empty or only whitespace, 1
    // when the text matches an existing entry, and 0 when it is appended. For file types, a match
    // ignores case, order, padding and separators, so "qml, ui" matches "ui;qml". A subset counts
    // as a different list: "ui" is new beside "ui;qml".
    void historyGrowth_data()
    {
        QTest::addColumn<bool>("filterNames");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QStringList>("appended");

        QTest::newRow("type: spaces") << false << QStringList{QStringLiteral("   ")} << QList<int>{-1} << QStringList();
        QTest::newRow("type: empty") << false << QStringList{QString()} << QList<int>{-1} << QStringList();
        QTest::newRow("type: first default in upper case, padded")
            << false << QStringList{QStringLiteral(" CPP;C;CXX;CC;ASM;ASMX ")} << QList<int>{1} << QStringList();
        QTest::newRow("type: a default reordered")
            << false << QStringList{QStringLiteral("asmx;asm;cc;cxx;c;cpp")} << QList<int>{1} << QStringList();
        QTest::newRow("type: a default with other separators")
            << false << QStringList{QStringLiteral("qml, ui"), QStringLiteral("xlf ts;")} << QList<int>{1, 1}
            << QStringList();
        QTest::newRow("type: *.* again") << false << QStringList{QStringLiteral("\t*.*\n")} << QList<int>{1} << QStringList();
        // Only the ends are trimmed before storing: "  rc;ico \t" is stored as "rc;ico".
        QTest::newRow("type: new list, trimmed")
            << false << QStringList{QStringLiteral("  rc;ico \t")} << QList<int>{0} << QStringList{QStringLiteral("rc;ico")};
        // "cpp;c" is appended as given. Later "c;cpp" and "C ; CPP" both match it, so nothing more
        // is appended.
        QTest::newRow("type: cpp;c then c;cpp")
            << false << QStringList{QStringLiteral("cpp;c"), QStringLiteral("c;cpp"), QStringLiteral("C ; CPP")}
            << QList<int>{0, 1, 1} << QStringList{QStringLiteral("cpp;c")};
        QTest::newRow("type: a subset is another list")
            << false << QStringList{QStringLiteral("ui"), QStringLiteral("ui;qml;qrc")} << QList<int>{0, 0}
            << QStringList{QStringLiteral("ui"), QStringLiteral("ui;qml;qrc")};

        // Names are trimmed and compared without regard to case: "source files" matches the
        // default "Source Files", and "MODULES" matches the "Modules" appended just before it.
        QTest::newRow("name: spaces") << true << QStringList{QStringLiteral(" \t ")} << QList<int>{-1} << QStringList();
        QTest::newRow("name: source files") << true << QStringList{QStringLiteral("source files")} << QList<int>{1}
                                            << QStringList();
        QTest::newRow("name: 源文件 with a space") << true << QStringList{QStringLiteral("源文件 ")} << QList<int>{1}
                                                  << QStringList();
        QTest::newRow("name: new, trimmed")
            << true << QStringList{QStringLiteral("  模块 "), QStringLiteral("模块"), QStringLiteral("Modules"),
                                   QStringLiteral("MODULES")}
            << QList<int>{0, 1, 0, 1} << QStringList{QStringLiteral("模块"), QStringLiteral("Modules")};
        // Inner whitespace is kept and compared, so the double space makes this a new name.
        QTest::newRow("name: inner spaces count")
            << true << QStringList{QStringLiteral("Source  Files")} << QList<int>{0}
            << QStringList{QStringLiteral("Source  Files")};
    }

    void historyGrowth()
    {
        QFETCH(bool, filterNames);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, results);
        QFETCH(QStringList, appended);

        // One object per row, so each text sees the entries appended by the texts before it.
        CfgSort cfg;
        QList<int> actual;
        for (const QString &text : texts)
            actual << (filterNames ? cfg.addLastFilterName(text) : cfg.addLastFileType(text));
        QCOMPARE(actual, results);
        // Defaults stay first and in order; the other history is not touched.
        QCOMPARE(cfg.LastFileType, filterNames ? defaultFileTypes() : defaultFileTypes() + appended);
        QCOMPARE(cfg.LastFilterName, filterNames ? defaultFilterNames() + appended : defaultFilterNames());
    }
};

// Supplies main with a QCoreApplication, with no GUI application, and runs the tst_CfgSort test
// functions.
QTEST_GUILESS_MAIN(tst_CfgSort)
#include "tst_cfgsort.moc"
