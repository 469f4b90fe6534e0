// First byte -> a depth limit of 1 to 8, so that mutations reach it; the rest is the text.
// XmlDepthGuard's fast scan and its final verdict are checked against the exact count, the
// stream reader's, which decodes the text as the DOM will.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "fuzzsupport.h"
#include "xmldepthguard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzSupport::init();
    const int limit = 1 + data[0] % 8;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const bool readerDeeper = XmlDepthGuard::streamedDepth(text, limit) > limit;
    // The reader stops counting at its first error and the scan goes on, so on malformed text
    // only a missed depth counts: such a file is refused by the parser anyway.
    const bool wellFormed = XmlDepthGuard::isWellFormed(text);

    if (XmlDepthGuard::scanApplies(text)) {
        const int scanned = XmlDepthGuard::scannedDepth(text);
        if (scanned >= 0) {
            const bool scanDeeper = scanned > limit;
            FUZZ_CHECK(scanDeeper || !readerDeeper);
            if (wellFormed)
                FUZZ_CHECK(scanDeeper == readerDeeper);
        }
    }

    const bool guardDeeper = XmlDepthGuard::deeperThan(text, limit);
    FUZZ_CHECK(guardDeeper || !readerDeeper);
    if (wellFormed)
        FUZZ_CHECK(guardDeeper == readerDeeper);
    return 0;
}
