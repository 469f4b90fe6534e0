#include "pathtext.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace {

// The length of the valid UTF-8 sequence that starts at p, or 0 where none does: overlong
// forms, surrogates, code points past U+10FFFF and cut-off sequences are not valid.
int sequenceLength(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

// A name as text, as Qt decodes it inside a path: there a byte-order mark at the start of the
// name is a character, which Qt's plain decoding would drop, and a cut-off sequence at its end
// is U+FFFD, which a decoder with state would keep for more bytes.
QString textOf(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

} // namespace

bool PathText::holds(const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
#else
    Q_UNUSED(bytes);
    return true;
#endif
}

bool PathText::holdsName(QByteArrayView name)
{
    const auto *p = reinterpret_cast<const uchar *>(name.constData());
    const uchar *const end = p + name.size();
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = sequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

QString PathText::shown(const QByteArray &bytes)
{
    const auto *const begin = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *const end = begin + bytes.size();
    QString text;
    const uchar *run = begin;
    for (const uchar *p = begin; p != end;) {
        const int length = sequenceLength(p, end);
        if (length > 0) {
            p += length;
            continue;
        }
        text += textOf(bytes.mid(run - begin, p - run));
        text += QStringLiteral("\\x%1").arg(uint(*p), 2, 16, QLatin1Char('0'));
        run = ++p;
    }
    return text + textOf(bytes.mid(run - begin));
}

int PathText::check(const QString &path, QByteArray &system)
{
#ifdef Q_OS_UNIX
    // Valid UTF-8 decodes to text without U+FFFD and back to the same bytes, and Qt decodes
    // every invalid sequence to U+FFFD: only components that hold one can name other bytes.
    if (!path.contains(QChar::ReplacementCharacter))
        return 0;
    const QStringList parts = path.split(QLatin1Char('/'));
    QByteArray bytes;
    bool refused = false;
    // Past a component that names nothing, nothing below it is there to look at.
    bool looking = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            bytes += '/';
        const QString &part = parts.at(i);
        const QByteArray encoded = QFile::encodeName(part);
        if (looking && part.contains(QChar::ReplacementCharacter)) {
            bool present = false;
            QByteArray other;
            for (const QByteArray &name : namesIn(i == 0 ? QByteArray(".") : bytes)) {
                if (name == encoded)
                    present = true;
                else if (other.isEmpty() && textOf(name) == part)
                    other = name;
            }
            if (!other.isEmpty()) {
                bytes += other;
                refused = true;
                continue;
            }
            looking = present;
        }
        bytes += encoded;
    }
    if (!refused)
        return 0;
    system = bytes;
    return -1;
#else
    Q_UNUSED(path);
    Q_UNUSED(system);
    return 0;
#endif
}

#ifdef Q_OS_UNIX
QList<QByteArray> PathText::namesIn(const QByteArray &directory, Names which)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(directory.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != ".." && (which == AllNames || !holdsName(name)))
            names.append(name.toByteArray());
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
#endif
