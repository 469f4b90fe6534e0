#include "xmldepthguard.h"

#include <QByteArrayView>
#include <QStringConverter>
#include <QXmlStreamReader>

#include <cstring>

bool XmlDepthGuard::deeperThan(const QByteArray &bytes, int limit)
{
    const int scanned = scanApplies(bytes) ? scannedDepth(bytes) : -1;
    return (scanned >= 0 ? scanned : streamedDepth(bytes, limit)) > limit;
}

bool XmlDepthGuard::isWellFormed(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

bool XmlDepthGuard::scanApplies(const QByteArray &bytes)
{
    // The reader takes its decoder from the first bytes (a byte-order mark, or the zero bytes
    // of UTF-16 and UTF-32), then from each encoding that the declaration names, the last one
    // winning. So rather than read the declaration here, ask the reader what it made of it.
    const auto detected = QStringConverter::encodingForData(bytes, u'<');
    if (detected && *detected != QStringConverter::Utf8)
        return false;
    // The declaration stands at the very start; the reader need not decode the whole file to
    // read it. One that does not fit, or does not parse, leaves the count to the reader.
    QXmlStreamReader reader(bytes.first(qMin<qsizetype>(bytes.size(), 4096)));
    reader.setNamespaceProcessing(false);
    if (reader.readNext() != QXmlStreamReader::StartDocument)
        return false;
    const QStringView named = reader.documentEncoding();
    if (named.isEmpty())
        return true; // none named: UTF-8
    for (const char *ascii : {"utf-8", "us-ascii", "iso-8859-1", "latin1"}) {
        if (named.compare(QLatin1String(ascii), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int XmlDepthGuard::scannedDepth(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    auto skipTo = [&](const char *pattern, qsizetype len) -> bool {
        // QByteArrayView rather than memmem, which MSVC lacks.
        const qsizetype at = QByteArrayView(p, end - p).indexOf(QByteArrayView(pattern, len));
        if (at < 0)
            return false;
        p += at + len;
        return true;
    };
    int depth = 0, deepest = 0;
    while (true) {
        const char *lt = static_cast<const char *>(memchr(p, '<', end - p));
        if (!lt)
            return deepest;
        p = lt + 1;
        if (p >= end)
            return -1;
        if (*p == '/') {
            --depth;
            if (!skipTo(">", 1))
                return -1;
        } else if (*p == '?') {
            ++p; // "<?>" does not end the instruction it opens
            if (!skipTo("?>", 2))
                return -1;
        } else if (*p == '!') {
            if (end - p >= 3 && p[1] == '-' && p[2] == '-') {
                p += 3; // the opening dashes do not close the comment ("<!-->")
                if (!skipTo("-->", 3))
                    return -1;
            } else if (end - p >= 8 && memcmp(p, "![CDATA[", 8) == 0) {
                p += 8;
                if (!skipTo("]]>", 3))
                    return -1;
            } else {
                return -1; // a document type declaration: left to the reader
            }
        } else {
            // A start tag: find its end outside quoted attribute values.
            char quote = 0;
            while (p < end && (quote || *p != '>')) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                }
                ++p;
            }
            if (p >= end)
                return -1;
            // An empty element is a level of its own, as the reader counts it.
            deepest = qMax(deepest, depth + 1);
            if (p[-1] != '/')
                ++depth;
            ++p;
        }
    }
}

int XmlDepthGuard::streamedDepth(const QByteArray &bytes, int limit)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    int depth = 0, deepest = 0;
    while (!reader.atEnd() && deepest <= limit) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            deepest = qMax(deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return deepest;
}
