#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Whether a path survives being text. Unix names files by bytes, and Qt decodes them as UTF-8,
// putting U+FFFD where bytes are not valid UTF-8: such a text, encoded again, names other bytes,
// which may be nothing or another file. Windows names files in UTF-16, so there every path is text.
class PathText
{
public:
    // true when the text that Qt makes of a whole path (an argument) encodes back to its bytes.
    static bool holds(const QByteArray &bytes);
    // true when a name within a path keeps its bytes as text: it is valid UTF-8. Qt's directory
    // listings leave out every other name.
    static bool holdsName(QByteArrayView name);
    // The bytes as text for a message: each byte that is not part of valid UTF-8 as \xNN.
    static QString shown(const QByteArray &bytes);
    // For a path that Qt gave as text (a dialog): 0 when it names what the system holds under
    // its encoded bytes, or nothing at all; -1 when a name whose bytes are not text decodes to
    // one of its components, so that the text cannot name it or cannot tell it from the name it
    // encodes to. system then holds the system's bytes of the path, for a message.
    static int check(const QString &path, QByteArray &system);
#ifdef Q_OS_UNIX
    enum Names { AllNames, NamesNotText };
    // The names in the directory named by bytes, without "." and "..", sorted by bytes: all of
    // them, or those that holdsName refuses. None when it cannot be listed.
    static QList<QByteArray> namesIn(const QByteArray &directory, Names which = AllNames);
#endif

private:
    PathText() = delete;
};
