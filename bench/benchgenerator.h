#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Synthetic input for the benchmarks, laid out the way Visual Studio writes it (UTF-8 with a
// BOM, CRLF, two-space indentation): a project file with ClCompile and ClInclude items in
// directories three to six levels deep (a few in the project directory itself), the filters
// file that already holds every item and filter, one that holds every second item and every
// second filter, trees of many small project files, and a deep chain of directories. The
// same seed gives the same files.
class BenchGenerator
{
public:
    struct Project
    {
        QByteArray projectFile;
        QByteArray fullFilters;
        QByteArray halfFilters;
        int itemCount = 0;
        int filterCount = 0;
    };

    explicit BenchGenerator(quint32 seed = 20240601);

    // Filter names come from FiltersDocument::filterNameFor, so the settings singleton must
    // exist and hold the options the organizing run will use.
    Project makeProject(int itemCount);

    // Writes projectCount project files in nested directories below root (some with a filters
    // file and a source file beside them, as real trees have); false when a write fails.
    bool makeProjectTree(const QString &root, int projectCount);

    // Makes root and a chain of `levels` one-letter directories below it (root/a/a/...), with
    // one project file in the deepest; false when the system refuses a level.
    static bool makeDirectoryChain(const QString &root, int levels);
    // Removes such a chain bottom-up: a recursive removal would hold a descriptor per level.
    static void removeDirectoryChain(const QString &root, int levels);

    static bool writeFile(const QString &path, const QByteArray &bytes);

private:
    quint32 next();
    QString directoryName(int level, int dirCount);
    QString guid();

    quint32 state;
};
