#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomNode>
#include <QStringView>

// Writes a DOM document as UTF-8 XML in the layout of QDomDocument::save with an indent of one
// space per level, with three differences that matter for a user's file:
// - each element's attributes come in name order. Qt's DOM keeps them in a hash seeded afresh
//   in every process, so its own output would change from one run to the next;
// - it walks the tree without recursion, so no depth of nesting can exhaust a thread's stack.
// - its declaration, where the document has one, names UTF-8, the encoding it writes.
// It refuses a document that XML 1.0 cannot carry (a control character, U+FFFE, U+FFFF, an
// unpaired surrogate, "]]>" inside a CDATA section) rather than write a file that does not parse,
// and one with namespace-aware nodes (created with a namespace URI or prefix), which it does not
// write as Qt would.
class DomWriter
{
public:
    // Appends the document to `out`; false when it holds what XML cannot carry (`out` is then
    // partly written and must be dropped).
    static bool write(const QDomDocument &doc, QByteArray &out);

private:
    enum class Escape { None, Text, Attribute };

    explicit DomWriter(QByteArray &target) : out(target) {}

    void writeDeclaration(const QDomNode &declaration);
    void writeTree(const QDomNode &top, int depth);
    void writeStartTag(const QDomElement &element, int depth);
    void writeEndTag(const QDomNode &element, int depth);
    void writeLeaf(const QDomNode &node, int depth);
    void writeDocumentType(const QDomDocumentType &type);
    void writeExternalId(const QString &publicId, const QString &systemId);
    void writeQuoted(const QString &value);
    void indent(int depth) { out.append(depth, ' '); }
    void put(QStringView text, Escape escape = Escape::None);
    void put(const char *ascii) { out.append(ascii); }

    QByteArray &out;
    bool ok = true;
};
