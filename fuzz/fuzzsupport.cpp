/*
 * Gives each fuzz process one scratch directory, made by the first init() and deleted at exit.
 * path, writeFile, readFile and clear all work inside it, so init() must run before any of them,
 * and every I/O failure ends in fail().
 */
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {
QTemporaryDir *scratch = nullptr;

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}
} // namespace

namespace FuzzSupport {

void init()
{
    if (scratch)
        return;
    qInstallMessageHandler(quiet);
    scratch = new QTemporaryDir;
    if (!scratch->isValid())
        fail("no scratch directory");
    // Registered only once because of the early return above, so the directory is deleted a single
    // time when the process exits.
    std::atexit([] { delete scratch; scratch = nullptr; });
}

QString path(const QString &name)
{
    return scratch->filePath(name);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write the input file");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read back a file");
    return file.readAll();
}

void clear()
{
    QDir dir(scratch->path());
    // Hidden and system files are listed too, but only files: subdirectories of the scratch
    // directory stay.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

void fail(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    // Flushed by hand because abort runs no exit handlers, and the reason must reach the log.
    std::fflush(stderr);
    std::abort();
}

} // namespace FuzzSupport
