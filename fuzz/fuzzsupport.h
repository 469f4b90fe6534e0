#pragma once

#include <QByteArray>
#include <QString>

// What every fuzz target needs: a private scratch directory, a quiet log, and a way to stop
// with a readable reason when an invariant breaks.
namespace FuzzSupport {

// Called once from each target's first input: silences the info log, makes the scratch dir.
void init();
// A path inside the scratch directory.
QString path(const QString &name);
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// Removes every file of the scratch directory.
void clear();
// Prints the reason and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *what);

} // namespace FuzzSupport

#define FUZZ_CHECK(condition) \
    do { if (!(condition)) FuzzSupport::fail(#condition); } while (false)
