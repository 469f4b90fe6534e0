/*
 * Checks that DomWriter::write gives the same bytes as Qt's own save with an indent of one, once
 * Qt's attributes and internal-subset declarations are put in name order. It also checks that the
 * writer refuses characters, CDATA content and namespaces that it cannot write. It checks that the
 * declaration's encoding becomes utf-8 and that a tree 5000 levels deep is written. savedByQt and
 * inNameOrder build the expected bytes from the same parsed tree the writer gets, so each row
 * compares the two serialisers on identical input.
 */
#include <QDomDocument>
#include <QRegularExpression>
#include <QTextStream>
#include <QtTest>

#include "domwriter.h"
#include "testfiles.h"

namespace {

// What Qt's own serialiser writes with an indent of one.
QByteArray savedByQt(const QDomDocument &doc)
{
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    stream.setEncoding(QStringConverter::Utf8);
    doc.save(stream, 1);
    // Without the flush, the stream's buffer may not yet have reached bytes when they are
    // returned.
    stream.flush();
    return bytes;
}

// The attributes of every start tag in name order, and the declarations of a document type's
// internal subset too: the one place where the writer departs from Qt's layout on purpose.
// Only for fixtures without tag-like text in comments or CDATA sections.
QByteArray inNameOrder(const QByteArray &xml)
{
    // Only start tags with at least one double-quoted attribute match; group 2 holds all of them,
    // group 3 the closing ">" or "/>" with any space before it. Tags without attributes stay as
    // they are.
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z_][^\\s/>]*)((?:\\s+[^\\s=]+=\"[^\"]*\")+)(\\s*/?>)"));
    static const QRegularExpression attribute(QStringLiteral("\\s+([^\\s=]+=\"[^\"]*\")"));
    // Expects Qt's layout of a subset: "[" and a newline, then one declaration per line, each
    // starting with "<!" and capitals, then "]".
    static const QRegularExpression subset(QStringLiteral("\\[\n((?:<![A-Z]+ [^\n]*\n)+)\\]"));
    QString text = QString::fromUtf8(xml);
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator tags = tag.globalMatch(text);
    while (tags.hasNext()) {
        const QRegularExpressionMatch match = tags.next();
        QStringList attributes;
        QRegularExpressionMatchIterator each = attribute.globalMatch(match.captured(2));
        while (each.hasNext())
            attributes << each.next().captured(1);
        // QStringList::sort is case-sensitive, and it compares whole name="value" strings. So
        // Z="4" sorts before x="3", and a name that is a prefix of another comes first because "="
        // is below every letter.
        attributes.sort();
        // Attributes are rejoined with single spaces. For example, <Q b="1" a="2"/> becomes <Q
        // a="2" b="1"/>.
        out += text.mid(done, match.capturedStart() - done) + QLatin1Char('<') + match.captured(1) + QLatin1Char(' ')
                + attributes.join(QLatin1Char(' ')) + match.captured(3);
        // Text between matches is copied from done onward, so nothing outside the rebuilt tags
        // changes.
        done = match.capturedEnd();
    }
    out += text.mid(done);
    const QRegularExpressionMatch declarations = subset.match(out);
    if (declarations.hasMatch()) {
        QStringList lines = declarations.captured(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Notations first, then entities, each by name.
        std::sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
            const bool aNotation = a.startsWith(QLatin1String("<!NOTATION"));
            const bool bNotation = b.startsWith(QLatin1String("<!NOTATION"));
            // A notation always precedes an entity; within a kind, the plain string order of the
            // whole line decides, which puts the name first after the shared keyword.
            return aNotation != bNotation ? aNotation : a < b;
        });
        // Only group 1 is replaced, so "[\n" and "]" stay; join drops the last line's newline, so
        // one is added back.
        out.replace(declarations.capturedStart(1), declarations.capturedLength(1), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    return out.toUtf8();
}

} // namespace

// Each _data slot feeds rows to the slot of the same name without the suffix.
class tst_DomWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameLayoutAsQt_data();
    void sameLayoutAsQt();
    void attributesInNameOrder();
    void refusesWhatXmlCannotCarry_data();
    void refusesWhatXmlCannotCarry();
    void declarationNamesUtf8_data();
    void declarationNamesUtf8();
    void noRecursion();
};

// Files written before keep their bytes: the layout is Qt's, node kind by node kind.
void tst_DomWriter::sameLayoutAsQt_data()
{
    QTest::addColumn<QByteArray>("xml");

    // Fixture files are looked up beside the test, then read whole.
    for (const char *name : {"data/SDL.vcxproj.filters", "data/zlibvc.vcxproj.filters", "data/SDL.vcxproj"})
        QTest::newRow(name) << contentOf(QFINDTESTDATA(name));
    QTest::newRow("declaration, comments and instructions around the root")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!--before-->\n<?pi one?>\n<P/>\n<!--after-->\n<?pi two?>");
    QTest::newRow("mixed content")
            << QByteArray("<P><A>text<B/>tail</A><C>t<!--c-->u<?pi x?>v</C><D><!--only--></D><E><F/>x</E></P>");
    QTest::newRow("CDATA sections")
            << QByteArray("<P><A><![CDATA[a <b> & c]]></A><B>x<![CDATA[y]]>z</B><C><![CDATA[]]></C></P>");
    QTest::newRow("escapes in text")
            << QByteArray("<P>a &amp; b &lt; c &gt; d ]]&gt; e \"q\" 'a' &#13; &#9; \n end</P>");
    QTest::newRow("escapes in attributes")
            << QByteArray("<P a=\"&quot;&apos;&lt;&gt;&amp;]]&gt;\" b=\"tab&#9;lf&#10;cr&#13;\" c='it\"s'/>");
    QTest::newRow("attributes out of order") << QByteArray("<P z=\"1\" y=\"2\" x=\"3\" Z=\"4\"><Q b=\"1\" a=\"2\"/></P>");
    QTest::newRow("empty elements and whitespace") << QByteArray("<P><A></A><B>  </B><C/></P>");
    // The last character lies outside the BMP, so the writer must encode a surrogate pair as one
    // four-byte UTF-8 sequence.
    QTest::newRow("beyond ASCII") << QByteArray("<P 名=\"值\"><源>中文 é 😀</源></P>");
    QTest::newRow("document type with an external identifier")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE P PUBLIC \"-//x//EN\" \"p.dtd\"><P>&ent;</P>");
    QTest::newRow("document type with notations and entities")
            << QByteArray("<!DOCTYPE P [<!NOTATION gif SYSTEM \"image/gif\"><!NOTATION png PUBLIC \"pub\" \"sys\">"
                          "<!ENTITY pic SYSTEM \"p.gif\" NDATA gif><!ENTITY ext PUBLIC \"pubid\" \"it's.xml\">]><P/>");
    QByteArray deep;
    // Sixty nested elements, each with an attribute, so that every level is indented and passes
    // through inNameOrder.
    for (int i = 0; i < 60; ++i)
        deep += "<L" + QByteArray::number(i) + " a=\"" + QByteArray::number(i) + "\">";
    for (int i = 59; i >= 0; --i)
        deep += "</L" + QByteArray::number(i) + '>';
    QTest::newRow("60 levels") << deep;
}

void tst_DomWriter::sameLayoutAsQt()
{
    QFETCH(QByteArray, xml);
    QDomDocument doc;
    // With namespace processing off, names such as x:Q would stay plain qualified names.
    QVERIFY(doc.setContent(xml, false));

    QByteArray written;
    QVERIFY(DomWriter::write(doc, written));
    QCOMPARE(written, inNameOrder(savedByQt(doc)));
}

// Qt's DOM hands the attributes out in the order of a hash seeded per process; the writer
// puts them in name order, which is also Visual Studio's own (ToolsVersion before xmlns).
void tst_DomWriter::attributesInNameOrder()
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("Project"));
    root.setAttribute(QStringLiteral("xmlns"), QStringLiteral("ns"));
    root.setAttribute(QStringLiteral("ToolsVersion"), QStringLiteral("4.0"));
    root.setAttribute(QStringLiteral("DefaultTargets"), QStringLiteral("Build"));
    doc.appendChild(root);
    QByteArray written;
    QVERIFY(DomWriter::write(doc, written));
    QCOMPARE(written, QByteArray("<Project DefaultTargets=\"Build\" ToolsVersion=\"4.0\" xmlns=\"ns\"/>\n"));
}

void tst_DomWriter::refusesWhatXmlCannotCarry_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("value");

    QTest::newRow("U+0001 in text") << QStringLiteral("text") << QStringLiteral("a\u0001b");
    QTest::newRow("U+001F in an attribute") << QStringLiteral("attribute") << QStringLiteral("a\u001F");
    QTest::newRow("U+0000 in a comment") << QStringLiteral("comment") << QString(QChar(0));
    QTest::newRow("U+FFFE in text") << QStringLiteral("text") << QStringLiteral("\uFFFE");
    QTest::newRow("U+FFFF in an attribute") << QStringLiteral("attribute") << QStringLiteral("\uFFFF");
    // Three surrogate cases: a high surrogate with nothing after it, a high surrogate followed by
    // a letter rather than a low one, and a low surrogate with no high one before it.
    QTest::newRow("lone high surrogate at the end") << QStringLiteral("text") << QStringLiteral("a") + QChar(0xD83D);
    QTest::newRow("high surrogate before a letter") << QStringLiteral("attribute") << QChar(0xD83D) + QStringLiteral("a");
    QTest::newRow("lone low surrogate") << QStringLiteral("cdata") << QString(QChar(0xDE00));
    QTest::newRow("]]> in a CDATA section") << QStringLiteral("cdata") << QStringLiteral("a]]>b");
    // Qt would write prefixes and xmlns declarations for these; the writer does not.
    QTest::newRow("element with a prefix") << QStringLiteral("element") << QStringLiteral("x:Q");
    // A namespace URI without a prefix would still need an xmlns declaration, which the writer
    // does not make.
    QTest::newRow("element in a namespace, no prefix") << QStringLiteral("element") << QStringLiteral("Q");
    QTest::newRow("attribute with a prefix") << QStringLiteral("namespaced attribute") << QStringLiteral("x:a");
}

void tst_DomWriter::refusesWhatXmlCannotCarry()
{
    QFETCH(QString, where);
    QFETCH(QString, value);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("P"));
    doc.appendChild(root);
    // Any where not named below falls through to a CDATA section.
    if (where == QLatin1String("text"))
        root.appendChild(doc.createTextNode(value));
    else if (where == QLatin1String("attribute"))
        root.setAttribute(QStringLiteral("a"), value);
    else if (where == QLatin1String("comment"))
        root.appendChild(doc.createComment(value));
    else if (where == QLatin1String("element"))
        root.appendChild(doc.createElementNS(QStringLiteral("urn:x"), value));
    else if (where == QLatin1String("namespaced attribute"))
        root.setAttributeNS(QStringLiteral("urn:x"), value, QStringLiteral("1"));
    else
        root.appendChild(doc.createCDATASection(value));

    QByteArray written;
    // A refusal is a false return; the bytes left in written are not checked.
    QVERIFY(!DomWriter::write(doc, written));
}

// The bytes are UTF-8 whatever the declaration that was read said.
void tst_DomWriter::declarationNamesUtf8_data()
{
    QTest::addColumn<QString>("declaration");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("UTF-16") << QStringLiteral("version='1.0' encoding='UTF-16'")
            << QByteArray("<?xml version='1.0' encoding='utf-8'?>\n<P/>\n");
    QTest::newRow("GBK, double quotes, standalone") << QStringLiteral("version=\"1.0\" encoding=\"GBK\" standalone='yes'")
            << QByteArray("<?xml version=\"1.0\" encoding='utf-8' standalone='yes'?>\n<P/>\n");
    QTest::newRow("UTF-8 in capitals, kept") << QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P/>\n");
    QTest::newRow("no encoding, kept") << QStringLiteral("version='1.0'")
            << QByteArray("<?xml version='1.0'?>\n<P/>\n");
    // Both encodings collapse into a single utf-8 one, and standalone follows unchanged.
    QTest::newRow("two encodings") << QStringLiteral("version='1.0' encoding='GBK' encoding='UTF-7' standalone='no'")
            << QByteArray("<?xml version='1.0' encoding='utf-8' standalone='no'?>\n<P/>\n");
}

void tst_DomWriter::declarationNamesUtf8()
{
    QFETCH(QString, declaration);
    QFETCH(QByteArray, written);
    QDomDocument doc;
    // The declaration is built as an "xml" processing instruction, the node the parser makes for
    // it.
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), declaration));
    doc.appendChild(doc.createElement(QStringLiteral("P")));
    QByteArray out;
    QVERIFY(DomWriter::write(doc, out));
    QCOMPARE(out, written);
}

// Far deeper than a thread's stack would allow for a recursive walk (Qt's own needs about
// 2 KB a level). Text around each level keeps the layout from indenting it.
void tst_DomWriter::noRecursion()
{
    QDomDocument doc;
    // Each level gets text before and after its child element, so no level is indented.
    QDomNode parent = doc.appendChild(doc.createElement(QStringLiteral("a")));
    const int levels = 5000;
    for (int i = 1; i < levels; ++i) {
        parent.appendChild(doc.createTextNode(QStringLiteral("t")));
        QDomNode child = parent.appendChild(doc.createElement(QStringLiteral("a")));
        parent.appendChild(doc.createTextNode(QStringLiteral("t")));
        parent = child;
    }

    QByteArray written;
    QVERIFY(DomWriter::write(doc, written));
    // For three levels this is "<a>t<a>t<a/>t</a>t</a>" plus a newline.
    QCOMPARE(written, QByteArray("<a>t").repeated(levels - 1) + "<a/>" + QByteArray("t</a>").repeated(levels - 1) + '\n');

    // Qt frees a tree recursively; take it apart level by level first.
    for (QDomNode node = parent; !node.parentNode().isNull();) {
        QDomNode up = node.parentNode();
        up.removeChild(node);
        node = up;
    }
}

// The slots run without a GUI application object.
QTEST_GUILESS_MAIN(tst_DomWriter)
#include "tst_domwriter.moc"
