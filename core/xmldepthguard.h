#pragma once

#include <QByteArray>

// Tells, before a DOM is built, whether Qt's parser would nest the elements of a text deeper
// than a limit. Qt's DOM takes quadratic time to build a deep tree and frees it recursively,
// one stack frame per level, so deep input must be refused before it is parsed.
//
// Most files are UTF-8 or another encoding that agrees with ASCII on every byte below 0x80:
// their markup is found by a fast scan of the bytes. Every other file is counted exactly, by
// Qt's stream reader, which decodes it as the DOM does.
class XmlDepthGuard
{
public:
    static bool deeperThan(const QByteArray &bytes, int limit);

    // Whether Qt's parser reads the text to its end without error, building nothing.
    static bool isWellFormed(const QByteArray &bytes);

    // The parts deeperThan() is made of, open to the tests and the fuzzer.
    // Whether the fast scan sees the markup that the parser will see: true only when the
    // reader decodes the text as UTF-8, ISO-8859-1 or US-ASCII.
    static bool scanApplies(const QByteArray &bytes);
    // Deepest nesting by a scan of the bytes; -1 where the scan meets markup it does not follow.
    static int scannedDepth(const QByteArray &bytes);
    // Deepest nesting as the stream reader reads the text, up to its first error; counting
    // stops beyond `limit`.
    static int streamedDepth(const QByteArray &bytes, int limit);
};
