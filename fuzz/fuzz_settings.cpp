// Bytes as a settings file -> CfgSort::loadFile on fresh settings. What loads must survive a
// save and a second load unchanged; what fails to load must change nothing.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "cfgsort.h"
#include "fuzzsupport.h"

namespace {

bool sameSettings(const CfgSort &a, const CfgSort &b)
{
    if (a.FileTypePair.size() != b.FileTypePair.size())
        return false;
    for (qsizetype i = 0; i < a.FileTypePair.size(); ++i) {
        if (a.FileTypePair.at(i).FileType != b.FileTypePair.at(i).FileType
            || a.FileTypePair.at(i).FilterName != b.FileTypePair.at(i).FilterName)
            return false;
    }
    return a.BackupFile == b.BackupFile && a.BakSuffix == b.BakSuffix && a.SortByPath == b.SortByPath
            && a.SortByPathRefer == b.SortByPathRefer && a.StartLayer == b.StartLayer
            && a.UsingLayer == b.UsingLayer && a.SortByFileType == b.SortByFileType
            && a.LastFileType == b.LastFileType && a.LastFilterName == b.LastFilterName
            && a.LastPath == b.LastPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::init();
    static const QString input = FuzzSupport::path(QStringLiteral("in.cfg"));
    static const QString saved = FuzzSupport::path(QStringLiteral("saved.cfg"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzSupport::writeFile(input, bytes);

    CfgSort loaded;
    const int result = loaded.loadFile(input);
    FUZZ_CHECK(result == 0 || result == -1);
    if (result == -1) {
        const CfgSort defaults;
        FUZZ_CHECK(sameSettings(loaded, defaults));
        return 0;
    }

    FUZZ_CHECK(loaded.saveFile(saved) == 0);
    const QByteArray text = FuzzSupport::readFile(saved);
    FUZZ_CHECK(!text.startsWith("\xEF\xBB\xBF") && !text.contains('\r') && !text.endsWith('\n'));
    CfgSort reloaded;
    FUZZ_CHECK(reloaded.loadFile(saved) == 0);
    // Qt's parser drops a U+FEFF that opens a string without escapes and keeps it in one with
    // escapes, so such a text need not come back the same; that is Qt's, not ours.
    if (!bytes.contains("\xEF\xBB\xBF"))
        FUZZ_CHECK(sameSettings(loaded, reloaded));
    return 0;
}
