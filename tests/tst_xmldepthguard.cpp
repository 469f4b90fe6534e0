#include <QStringEncoder>
#include <QtTest>

#include "xmldepthguard.h"

namespace {

constexpr int Limit = 256;

QByteArray nested(int depth, const QByteArray &bottom = QByteArray())
{
    return "<Project>" + QByteArray("<Level>").repeated(depth) + bottom + QByteArray("</Level>").repeated(depth)
            + "</Project>";
}

// The declaration in ASCII, as the reader first reads it, then the rest in that encoding:
// `levels` deep, `cdata` in a CDATA section at the bottom. Empty when this Qt cannot encode to it.
QByteArray encoded(const char *encoding, int levels, const QString &cdata = QString())
{
    QStringEncoder encoder(encoding);
    if (!encoder.isValid())
        return QByteArray();
    QString body = QStringLiteral("<Project>") + QStringLiteral("<Level>").repeated(levels);
    if (!cdata.isEmpty())
        body += QStringLiteral("<Filter><![CDATA[") + cdata + QStringLiteral("]]></Filter>");
    body += QStringLiteral("</Level>").repeated(levels) + QStringLiteral("</Project>");
    const QByteArray text = encoder.encode(body);
    if (encoder.hasError())
        return QByteArray();
    return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>" + text;
}

// A declaration that names UTF-8 first, then an encoding the reader takes instead: UTF-7
// spells "<" and ">" as "+ADw-" and "+AD4-", which the byte scan reads as text.
QByteArray utf7AfterUtf8(int levels)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" encoding=\"UTF-7\"?>\n<Project>"
            + QByteArray("+ADw-a+AD4-").repeated(levels) + QByteArray("+ADw-/a+AD4-").repeated(levels)
            + "</Project>\n";
}

// Shift_JIS after UTF-8: 0x81 0x5D is one character, so the bytes "]]>" after 0x81 do not end
// the CDATA section; the byte scan, ending it there, takes the real elements for a comment.
QByteArray shiftJisAfterUtf8(int levels)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" encoding=\"Shift_JIS\"?><Project><![CDATA[\x81]]><!--]]>"
            + QByteArray("<a>").repeated(levels) + "-->" + QByteArray("</a>").repeated(levels) + "</Project>";
}

} // namespace

class tst_XmlDepthGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanApplies_data();
    void scanApplies();
    void deeperThan_data();
    void deeperThan();
};

// The byte scan is trusted only where the reader decodes the text as ASCII does its markup.
void tst_XmlDepthGuard::scanApplies_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("applies");
    const QByteArray root = "<Project></Project>";
    QTest::newRow("no declaration") << root << true;
    QTest::newRow("declaration without encoding") << "<?xml version=\"1.0\"?>" + root << true;
    QTest::newRow("utf-8") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + root << true;
    QTest::newRow("UTF-8, single quotes") << "<?xml version='1.0' encoding='UTF-8'?>" + root << true;
    QTest::newRow("us-ascii, spaces around =") << "<?xml version=\"1.0\" encoding = 'us-ascii' ?>" + root << true;
    QTest::newRow("ISO-8859-1") << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + root << true;
    QTest::newRow("latin1") << "<?xml version=\"1.0\" encoding=\"latin1\"?>" + root << true;
    QTest::newRow("UTF-8 byte-order mark") << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + root << true;
    QTest::newRow("utf-8, then UTF-7") << "<?xml version=\"1.0\" encoding=\"utf-8\" encoding=\"UTF-7\"?>" + root << false;
    QTest::newRow("UTF-7, then utf-8") << "<?xml version=\"1.0\" encoding=\"UTF-7\" encoding=\"utf-8\"?>" + root << true;
    QTest::newRow("utf-8, then Shift_JIS") << "<?xml version=\"1.0\" encoding=\"utf-8\" encoding=\"Shift_JIS\"?>" + root << false;
    QTest::newRow("GBK") << "<?xml version=\"1.0\" encoding=\"GBK\"?>" + root << false;
    QTest::newRow("utf8, another name") << "<?xml version=\"1.0\" encoding=\"utf8\"?>" + root << false;
    QTest::newRow("encoding before version") << "<?xml encoding=\"utf-8\" version=\"1.0\"?>" + root << false;
    // The reader refuses a declaration that does not open the text, before any element.
    QTest::newRow("declaration after white space") << " <?xml version=\"1.0\" encoding=\"UTF-7\"?>" + root << true;
    QTest::newRow("declaration cut off") << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"") << false;
    QTest::newRow("declaration longer than the look at the start")
            << "<?xml version=\"1.0\"" + QByteArray(5000, ' ') + "encoding=\"UTF-7\"?>" + root << false;
    QTest::newRow("UTF-16 with byte-order mark") << QByteArray("\xFF\xFE<\0P\0/\0>\0", 10) << false;
    QTest::newRow("UTF-16 without byte-order mark") << QByteArray("<\0P\0/\0>\0", 8) << false;
    QTest::newRow("fewer than four bytes") << QByteArray("<a>") << false;
}

void tst_XmlDepthGuard::scanApplies()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, applies);
    QCOMPARE(XmlDepthGuard::scanApplies(text), applies);
}

// The verdict agrees with the stream reader's own count, whichever way it is reached.
void tst_XmlDepthGuard::deeperThan_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("deeper");
    QTest::newRow("the root and 255 levels") << nested(Limit - 1) << false;
    QTest::newRow("the root and 256 levels") << nested(Limit) << true;
    QTest::newRow("300 levels") << nested(300) << true;
    QTest::newRow("the root, 255 levels and an empty element") << nested(Limit - 1, "<Leaf/>") << true;
    QTest::newRow("the root, 254 levels and an empty element") << nested(Limit - 2, "<Leaf Include=\"a/b\" />") << false;
    QTest::newRow("300 levels behind utf-8, then UTF-7") << utf7AfterUtf8(300) << true;
    QTest::newRow("20000 levels behind utf-8, then UTF-7") << utf7AfterUtf8(20000) << true;
    QTest::newRow("10 levels behind utf-8, then UTF-7") << utf7AfterUtf8(10) << false;
    QTest::newRow("300 levels behind utf-8, then Shift_JIS") << shiftJisAfterUtf8(300) << true;
    QTest::newRow("10 levels behind utf-8, then Shift_JIS") << shiftJisAfterUtf8(10) << false;
    // markup-like text after a GBK character whose trail byte is ']'
    const QString tricky = QStringLiteral("乚]>") + QStringLiteral("<a>").repeated(300);
    QTest::newRow("4 levels, GBK, ']' as a trail byte") << encoded("GBK", 2, tricky) << false;
    QTest::newRow("300 levels, GBK") << encoded("GBK", 300) << true;
    QTest::newRow("20000 levels, IBM037") << encoded("IBM037", 20000) << true;
}

void tst_XmlDepthGuard::deeperThan()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, deeper);
    if (text.isEmpty())
        QSKIP("this Qt cannot encode the text in the encoding the row declares");
    QCOMPARE(XmlDepthGuard::streamedDepth(text, Limit) > Limit, deeper);
    QCOMPARE(XmlDepthGuard::deeperThan(text, Limit), deeper);
}

QTEST_GUILESS_MAIN(tst_XmlDepthGuard)
#include "tst_xmldepthguard.moc"
