#pragma once

#include <QString>

// The suffix of a path text: what follows its last full stop; empty when there is none or
// when the full stop is the text's first character. A full stop in a directory part counts.
QString suffixOf(QString path);

// Remove characters of the set from the start, the end or both ends of the text, in place;
// each returns how many it removed.
int trimLeadingChars(QString &text, QString set);
int trimTrailingChars(QString &text, QString set);
int trimChars(QString &text, QString set);
