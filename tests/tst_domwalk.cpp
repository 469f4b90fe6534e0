#include <QDomDocument>
#include <QThread>
#include <QtTest>

#include "domwalk.h"

namespace {

// A chain of `levels` elements below the document, with a text beside the second. Built from
// the bottom up: appending below a deep node costs Qt a climb to the document.
QDomDocument chain(int levels)
{
    QDomDocument doc;
    QDomElement below;
    for (int i = levels - 1; i >= 0; --i) {
        QDomElement element = doc.createElement(QStringLiteral("a"));
        if (i == 0)
            element.appendChild(doc.createTextNode(QStringLiteral("text")));
        if (!below.isNull())
            element.appendChild(below);
        below = element;
    }
    doc.appendChild(below);
    return doc;
}

// Runs `work` on a thread with a stack of Windows' default size.
class SmallStackThread : public QThread
{
public:
    explicit SmallStackThread(std::function<void()> f) : work(std::move(f)) { setStackSize(1024 * 1024); }

protected:
    void run() override { work(); }

private:
    std::function<void()> work;
};

} // namespace

class tst_DomWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void depthBelow_data();
    void depthBelow();
    void releaseDeepDocument_data();
    void releaseDeepDocument();
};

void tst_DomWalk::depthBelow_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("depth");
    QTest::newRow("root alone") << QByteArray("<P/>") << 1;
    QTest::newRow("text counts as a level") << QByteArray("<P><A>t</A></P>") << 3;
    QTest::newRow("deepest branch not the first") << QByteArray("<P><A/><B><C><D/></C></B><E/></P>") << 4;
    QTest::newRow("comment before the root") << QByteArray("<!-- c --><P><A/></P>") << 2;
}

void tst_DomWalk::depthBelow()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, depth);
    QDomDocument doc;
    QVERIFY(doc.setContent(xml, false));
    QCOMPARE(::depthBelow(doc), depth);
    QCOMPARE(::depthBelow(QDomDocument()), 0);
}

// Qt frees a tree one stack frame per level: 100,000 levels would overflow a 1 MB stack.
void tst_DomWalk::releaseDeepDocument_data()
{
    QTest::addColumn<int>("levels");
    QTest::newRow("100000 levels") << 100000;
    QTest::newRow("within the limit") << 200;
}

void tst_DomWalk::releaseDeepDocument()
{
    QFETCH(int, levels);
    QDomDocument doc = chain(levels);
    QCOMPARE(::depthBelow(doc), levels);
    QDomNode kept = doc.documentElement(); // a handle held elsewhere does not stop it
    kept = QDomNode();
    SmallStackThread thread([&doc] { releaseDocument(doc, 256); });
    thread.start();
    QVERIFY(thread.wait());
    QVERIFY(doc.firstChild().isNull());
    QVERIFY(doc.documentElement().isNull());
}

QTEST_GUILESS_MAIN(tst_DomWalk)
#include "tst_domwalk.moc"
