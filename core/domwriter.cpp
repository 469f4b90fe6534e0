#include "domwriter.h"

#include <QDomNamedNodeMap>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool isDeclaration(const QDomNode &node)
{
    return node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml");
}

// The declaration's pseudo-attributes with the encoding named as UTF-8, the only one the
// writer writes; one that names UTF-8 already, in any letter case, is kept as it is. Qt's
// parser keeps one encoding; a repeated one, which only code can make, is dropped.
QString declaredAsUtf8(const QString &data)
{
    static const QRegularExpression encoding(QStringLiteral("(\\s*)encoding\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
    QString declared;
    qsizetype done = 0;
    bool first = true;
    QRegularExpressionMatchIterator matches = encoding.globalMatch(data);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        declared += QStringView(data).mid(done, match.capturedStart() - done);
        if (first) {
            const QString named = match.captured(3) + match.captured(4);
            if (named.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
                declared += match.captured(0);
            else
                declared += match.captured(1) + QStringLiteral("encoding='utf-8'");
            first = false;
        }
        done = match.capturedEnd();
    }
    return declared + data.mid(done);
}

// Namespace-aware nodes would need prefixes and xmlns declarations written as Qt writes
// them; the filters file is read without namespace processing and never holds one.
bool isNamespaced(const QDomNode &node)
{
    return !node.namespaceURI().isNull() || !node.prefix().isNull();
}

// Text and CDATA sections both count as text for the layout: no line break or indent is
// written next to them, so that they read back unchanged.
bool isText(const QDomNode &node)
{
    return !node.isNull() && node.isText();
}

// Attributes, notations and entities in name order, not in the order of Qt's hash.
QList<QDomNode> sortedByName(const QDomNamedNodeMap &map)
{
    QList<QDomNode> nodes;
    const int count = map.count();
    nodes.reserve(count);
    for (int i = 0; i < count; ++i)
        nodes.append(map.item(i));
    std::sort(nodes.begin(), nodes.end(),
              [](const QDomNode &a, const QDomNode &b) { return a.nodeName() < b.nodeName(); });
    return nodes;
}

} // namespace

bool DomWriter::write(const QDomDocument &doc, QByteArray &out)
{
    DomWriter writer(out);
    bool typeWritten = false;
    for (QDomNode node = doc.firstChild(); !node.isNull() && writer.ok; node = node.nextSibling()) {
        // The document type goes right after the declaration.
        if (!typeWritten && !isDeclaration(node)) {
            writer.writeDocumentType(doc.doctype());
            typeWritten = true;
        }
        if (isDeclaration(node))
            writer.writeDeclaration(node);
        else
            writer.writeTree(node, 0);
    }
    return writer.ok;
}

// Depth first, with the way back up taken through the parents rather than the call stack.
void DomWriter::writeTree(const QDomNode &top, int depth)
{
    QDomNode node = top;
    while (ok) {
        if (node.isElement() && node.hasChildNodes()) {
            writeStartTag(node.toElement(), depth);
            node = node.firstChild();
            ++depth;
            continue;
        }
        writeLeaf(node, depth);
        while (node != top && node.nextSibling().isNull()) {
            node = node.parentNode();
            --depth;
            writeEndTag(node, depth);
        }
        if (node == top)
            return;
        node = node.nextSibling();
    }
}

void DomWriter::writeDeclaration(const QDomNode &declaration)
{
    out.append("<?xml ");
    put(declaredAsUtf8(declaration.nodeValue()));
    out.append("?>\n");
}

void DomWriter::writeStartTag(const QDomElement &element, int depth)
{
    if (isNamespaced(element)) {
        ok = false;
        return;
    }
    if (!isText(element.previousSibling()))
        indent(depth);
    out.append('<');
    put(element.tagName());
    for (const QDomNode &node : sortedByName(element.attributes())) {
        const QDomAttr attribute = node.toAttr();
        if (isNamespaced(attribute)) {
            ok = false;
            return;
        }
        out.append(' ');
        put(attribute.name());
        out.append("=\"");
        put(attribute.value(), Escape::Attribute);
        out.append('"');
    }
    if (!element.hasChildNodes()) {
        out.append("/>");
        if (!isText(element.nextSibling()))
            out.append('\n');
        return;
    }
    out.append('>');
    if (!isText(element.firstChild()))
        out.append('\n');
}

void DomWriter::writeEndTag(const QDomNode &element, int depth)
{
    if (!isText(element.lastChild()))
        indent(depth);
    out.append("</");
    put(element.nodeName());
    out.append('>');
    if (!isText(element.nextSibling()))
        out.append('\n');
}

void DomWriter::writeLeaf(const QDomNode &node, int depth)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode: // one without children
        writeStartTag(node.toElement(), depth);
        break;
    case QDomNode::TextNode:
        put(node.nodeValue(), Escape::Text);
        break;
    case QDomNode::CDATASectionNode:
        if (node.nodeValue().contains(QLatin1String("]]>"))) {
            ok = false;
            break;
        }
        out.append("<![CDATA[");
        put(node.nodeValue());
        out.append("]]>");
        break;
    case QDomNode::CommentNode:
        if (!isText(node.previousSibling()))
            indent(depth);
        out.append("<!--");
        put(node.nodeValue());
        if (node.nodeValue().endsWith(QLatin1Char('-')))
            out.append(' '); // "--->" would not end the comment
        out.append("-->");
        if (!isText(node.nextSibling()))
            out.append('\n');
        break;
    case QDomNode::ProcessingInstructionNode:
        out.append("<?");
        put(node.nodeName());
        out.append(' ');
        put(node.nodeValue());
        out.append("?>\n");
        break;
    case QDomNode::EntityReferenceNode:
        out.append('&');
        put(node.nodeName());
        out.append(';');
        break;
    default:
        break; // other kinds never stand among an element's or the document's children
    }
}

void DomWriter::writeDocumentType(const QDomDocumentType &type)
{
    if (type.isNull() || type.name().isEmpty())
        return;
    out.append("<!DOCTYPE ");
    put(type.name());
    if (!type.publicId().isNull() || !type.systemId().isNull())
        writeExternalId(type.publicId(), type.systemId());
    const QDomNamedNodeMap notations = type.notations();
    const QDomNamedNodeMap entities = type.entities();
    if (notations.count() > 0 || entities.count() > 0) {
        out.append(" [\n");
        for (const QDomNode &node : sortedByName(notations)) {
            const QDomNotation notation = node.toNotation();
            out.append("<!NOTATION ");
            put(notation.nodeName());
            writeExternalId(notation.publicId(), notation.systemId());
            out.append(">\n");
        }
        for (const QDomNode &node : sortedByName(entities)) {
            const QDomEntity entity = node.toEntity();
            // Qt's parser keeps only external entities; an internal one has no form here.
            if (entity.publicId().isNull() && entity.systemId().isNull()) {
                ok = false;
                return;
            }
            out.append("<!ENTITY ");
            const QString name = entity.nodeName();
            if (name.startsWith(QLatin1Char('%'))) {
                out.append("% ");
                put(QStringView(name).mid(1));
            } else {
                put(name);
            }
            if (entity.publicId().isNull()) {
                out.append(" SYSTEM ");
                writeQuoted(entity.systemId());
            } else {
                out.append(" PUBLIC ");
                writeQuoted(entity.publicId());
                out.append(' ');
                writeQuoted(entity.systemId());
            }
            if (!entity.notationName().isNull()) {
                out.append(" NDATA ");
                put(entity.notationName());
            }
            out.append(">\n");
        }
        out.append(']');
    }
    out.append(">\n");
}

// PUBLIC with its literal and the system literal, if any; or SYSTEM with the system literal.
void DomWriter::writeExternalId(const QString &publicId, const QString &systemId)
{
    if (publicId.isNull()) {
        out.append(" SYSTEM ");
        writeQuoted(systemId);
        return;
    }
    out.append(" PUBLIC ");
    writeQuoted(publicId);
    if (!systemId.isNull()) {
        out.append(' ');
        writeQuoted(systemId);
    }
}

// A literal of the document type: in single quotes unless it holds one.
void DomWriter::writeQuoted(const QString &value)
{
    const char quote = value.contains(QLatin1Char('\'')) ? '"' : '\'';
    out.append(quote);
    put(value);
    out.append(quote);
}

// Appends `text` as UTF-8, escaped as Qt's DOM escapes it: in text and attribute values '<',
// '&' and a '>' after "]]"; a carriage return as a reference, so that it is not read back as
// a line feed; in attribute values also '"', line feed and tab, which would read back as spaces.
void DomWriter::put(QStringView text, Escape escape)
{
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    // Written through a pointer into room for the longest form, six bytes per unit ("&quot;"),
    // then cut to what was written: appending byte by byte costs more than the escaping.
    const qsizetype start = out.size();
    out.resize(start + 6 * size);
    char *const begin = out.data() + start;
    char *p = begin;
    auto putAscii = [&p](const char *ascii) {
        while (*ascii)
            *p++ = *ascii++;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                ok = false;
                break;
            }
            if (escape != Escape::None) {
                const char *reference = nullptr;
                switch (c) {
                case '<':
                    reference = "&lt;";
                    break;
                case '&':
                    reference = "&amp;";
                    break;
                case '>':
                    if (i >= 2 && chars[i - 1] == ']' && chars[i - 2] == ']')
                        reference = "&gt;";
                    break;
                case '\r':
                    reference = "&#xd;";
                    break;
                case '"':
                    if (escape == Escape::Attribute)
                        reference = "&quot;";
                    break;
                case '\n':
                    if (escape == Escape::Attribute)
                        reference = "&#xa;";
                    break;
                case '\t':
                    if (escape == Escape::Attribute)
                        reference = "&#x9;";
                    break;
                default:
                    break;
                }
                if (reference) {
                    putAscii(reference);
                    continue;
                }
            }
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(chars[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, chars[++i]);
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            ok = false;
            break;
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(start + (p - begin));
}
