/*
 * Text helpers: a path's suffix after its last dot, and trimming a set's characters from either
 * end, counting those removed.
 */
#include "textutil.h"

QString suffixOf(QString path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // No dot, or one only at the start (".hidden"), gives empty; "a.b.c" gives "c".
    if (dot <= 0)
        return QString();
    return path.mid(dot + 1);
}

int trimLeadingChars(QString &text, QString set)
{
    qsizetype n = 0;
    while (n < text.size() && set.contains(text.at(n)))
        ++n;
    text.remove(0, n);
    return int(n);
}

int trimTrailingChars(QString &text, QString set)
{
    qsizetype n = 0;
    while (n < text.size() && set.contains(text.at(text.size() - 1 - n)))
        ++n;
    text.chop(n);
    return int(n);
}

int trimChars(QString &text, QString set)
{
    const int leading = trimLeadingChars(text, set);
    return leading + trimTrailingChars(text, set);
}
