// Times what a user waits for: organizing one large project (reading it, backing up, loading,
// completing and saving its filters file), adding a large tree of projects to the list, and
// adding a tree that is one deep chain of directories.
// Every case runs in a child process of its own (this program started again with a mode
// argument), so that its peak memory is its own. The driver prints one table and the targets.

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#ifdef KESTRUM_BENCH_HAVE_APP
#include <QApplication>
#include <QTreeWidget>
#endif

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#include "benchgenerator.h"
#include "cfgfiletypepair.h"
#include "cfgsort.h"
#include "fileconverttask.h"
#include "fileitemdata.h"
#include "filtersdocument.h"
#include "qfiletreeitem.h"
#include "xlogger.h"
#ifdef KESTRUM_BENCH_HAVE_APP
#include "kestrum.h"
#include "xtreesortguard.h"
#endif

namespace {

// Indexed by State, so the order must match the enum: index 0 is the case with no filters file, 1
// the full file, 2 the half file. The same strings name the run directories and fill the table's
// state column, and perUnit later matches rows on them.
const char *const stateNames[] = {"none", "full", "half"};
// StateCount sizes organizeAtLargest and bounds every loop over the states, so a new state needs
// its name added to stateNames as well.
enum State { NoFile, FullFile, HalfFile, StateCount };

// The options the organizing run uses: the defaults (backups on, innermost directory as the
// filter) plus two suffix rows, so that items in the project directory get a filter too.
void setUpSettings()
{
    // Called by the driver before it generates anything and again in each child that organizes,
    // times steps, adds or generates, so that every process works with the same rows.
    CfgSort *cfg = CfgSort::createInstance(0);
    // Each row maps a semicolon-separated list of suffixes to one filter name.
    cfg->addFileTypePair(QStringLiteral("cpp;c;cxx;cc"), QStringLiteral("源文件"));
    cfg->addFileTypePair(QStringLiteral("h;hpp;hxx;hh;inl"), QStringLiteral("头文件"));
}

// Peak resident memory of this process, in KiB; -1 where unknown.
qint64 peakRssKb()
{
#ifdef Q_OS_LINUX
    // The VmHWM line reads like "VmHWM:   123456 kB": mid(6) drops the tag, trimming and splitting
    // on spaces leave "123456" first, which is already in KiB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
#endif
    // Reached off Linux, or when the file cannot be read or has no VmHWM line; the table then
    // shows n/a.
    return -1;
}

// Peak resident memory of the largest child this process has waited for, in KiB.
qint64 childrenPeakRssKb()
{
#ifdef Q_OS_LINUX
    // On Linux ru_maxrss is in KiB, and RUSAGE_CHILDREN covers only children already waited for;
    // this is the largest single child, not a sum.
    struct rusage usage;
    if (getrusage(RUSAGE_CHILDREN, &usage) == 0)
        return usage.ru_maxrss;
#endif
    return -1;
}

// A file that cannot be opened gives an empty array, which then fails to parse in the callers.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Prints the one line runChild looks for: report(1500000, 2048, "x") prints "BENCH 1500000 2048
// x". The 0 returned becomes the child's exit code.
int report(qint64 ns, qint64 kb, const QString &extra = QString())
{
    std::printf("BENCH %lld %lld %s\n", static_cast<long long>(ns), static_cast<long long>(kb),
                qPrintable(extra));
    return 0;
}

// The other line runChild looks for; the 1 becomes the child's exit code.
int fail(const QString &why)
{
    std::printf("FAIL %s\n", qPrintable(why));
    return 1;
}

// ---- child modes ------------------------------------------------------------------------

// The per-project task's work on one listed project: project items, backup and load of the
// filters file, missing items, filters, save.
int childOrganize(const QString &projectPath)
{
    XLogger::createInstance(0);
    qInstallMessageHandler(messageHandler);
    setUpSettings();
    // The filters file sits beside the project: "/t/bench.vcxproj" gives
    // "/t/bench.vcxproj.filters", the path the driver copies the case's filters file to.
    QFileTreeItem item;
    item.fileData = new FileItemData;
    item.fileData->projectFile = QFileInfo(projectPath);
    item.fileData->filtersPath = item.fileData->projectFile.absoluteFilePath() + QLatin1String(".filters");
    FileConvertTask task;

    // Started only after the settings and the item are set up, so the figure is doTask alone.
    QElapsedTimer timer;
    timer.start();
    task.doTask(&item);
    const qint64 ns = timer.nsecsElapsed();
    // A nonzero result is reported as FAIL, so the driver never records a time for a run that did
    // not finish its work.
    if (task.result != 0)
        return fail(QStringLiteral("organize gave %1 %2").arg(task.result).arg(task.message));
    return report(ns, peakRssKb());
}

// The same steps as doTask, each timed on its own, to show where the time of a case goes.
int childSteps(const QString &projectPath)
{
    XLogger::createInstance(0);
    qInstallMessageHandler(messageHandler);
    setUpSettings();
    // Made absolute once, so the project and its filters path resolve the same way for every step.
    const QString path = QFileInfo(projectPath).absoluteFilePath();
    const QString filtersPath = path + QLatin1String(".filters");

    QElapsedTimer timer;
    timer.start();
    // Each mark holds the time elapsed since start, so a step's own time is its mark minus the
    // previous one, and the first step's is its mark alone.
    QList<qint64> marks;
    auto mark = [&marks, &timer]() { marks << timer.nsecsElapsed(); };
    {
        // Declared inside the inner block so that leaving it destroys items and doc; the mark
        // taken after the block is therefore the cost of freeing them.
        ProjectItemList items;
        items.load(path);
        mark();
        FiltersDocument doc;
        // A negative result from load ends the child with the document's message.
        if (doc.load(filtersPath) < 0)
            return fail(doc.message());
        mark();
        doc.addMissingItems(items);
        mark();
        doc.assignFilters();
        mark();
        doc.save(filtersPath);
        mark();
    }
    // The sixth mark, taken after the block has closed; it pairs with "free" in names.
    mark();
    // One name per mark, six each; adding a mark needs a name here or names[i] runs past the
    // array.
    const char *const names[] = {"read project", "load", "add", "assign", "save", "free"};
    QStringList parts;
    for (int i = 0; i < marks.size(); ++i)
        parts << QStringLiteral("%1 %2").arg(QLatin1String(names[i])).arg((marks.at(i) - (i ? marks.at(i - 1) : 0)) / 1e6, 0, 'f', 1);
    // marks.last() is the time from start to the end of freeing, the same span the other modes
    // time.
    return report(marks.last(), peakRssKb(), parts.join(QStringLiteral(" + ")));
}

// What no DOM-based organizer can avoid for a project of this size: parsing the project file
// and the complete filters file, serializing the filters file, and freeing both trees.
int childFloor(const QString &projectPath, const QString &filtersPath)
{
    // Both files are read before the timer starts, so disk reads are not part of the floor.
    const QByteArray projectBytes = readAll(projectPath);
    const QByteArray filtersBytes = readAll(filtersPath);

    QElapsedTimer timer;
    timer.start();
    qint64 parseProject, freeProject, parseFilters, serialize, freeFilters;
    QByteArray out;
    {
        // Allocated with new so that its destruction can be timed on its own, as freeProject.
        QDomDocument *project = new QDomDocument;
        if (!project->setContent(projectBytes, false))
            return fail(QStringLiteral("project file does not parse"));
        // parseProject is measured from the timer's start, so it needs no subtraction.
        parseProject = timer.nsecsElapsed();
        delete project;
        freeProject = timer.nsecsElapsed() - parseProject;
    }
    {
        // Each later phase is the time since start minus the phases before it in this block.
        const qint64 start = timer.nsecsElapsed();
        QDomDocument *filters = new QDomDocument;
        if (!filters->setContent(filtersBytes, false))
            return fail(QStringLiteral("filters file does not parse"));
        parseFilters = timer.nsecsElapsed() - start;
        // Serialized with an indent of one.
        out = filters->toByteArray(1);
        serialize = timer.nsecsElapsed() - start - parseFilters;
        delete filters;
        freeFilters = timer.nsecsElapsed() - start - parseFilters - serialize;
    }
    const qint64 ns = timer.nsecsElapsed();
    // A serialization under a quarter of the input size is refused: for a 40 MB filters file it
    // must reach at least 10 MB.
    if (out.size() < filtersBytes.size() / 4)
        return fail(QStringLiteral("serialized text is too short"));
    // Nanoseconds to milliseconds with one decimal: 12345678 gives "12.3".
    auto ms = [](qint64 t) { return QString::number(t / 1e6, 'f', 1); };
    return report(ns, peakRssKb(),
                  QStringLiteral("parse project %1 + parse filters %2 + serialize %3 + free %4")
                          .arg(ms(parseProject), ms(parseFilters), ms(serialize), ms(freeProject + freeFilters)));
}

// xmllint --format reading the project file, then reading and writing the filters file.
int childXmllint(const QString &projectPath, const QString &filtersPath, const QString &outDir)
{
    // The timer includes starting both xmllint processes, as a user running it would wait for
    // them.
    QElapsedTimer timer;
    timer.start();
    const QStringList inputs{projectPath, filtersPath};
    for (int i = 0; i < inputs.size(); ++i) {
        QProcess lint;
        // Each run's output goes to its own file (xmllint0.xml, xmllint1.xml) in outDir, so the
        // formatted text is written out as the other cases write theirs.
        lint.setStandardOutputFile(outDir + QStringLiteral("/xmllint%1.xml").arg(i));
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--format"), inputs.at(i)});
        // Waits without a limit here; runChild's timeout on this child process bounds the whole
        // mode.
        if (!lint.waitForFinished(-1) || lint.exitStatus() != QProcess::NormalExit || lint.exitCode() != 0)
            return fail(QStringLiteral("xmllint failed on %1").arg(inputs.at(i)));
    }
    // Memory here is that of the larger xmllint run, not of this process, which only waits.
    return report(timer.nsecsElapsed(), childrenPeakRssKb());
}

#ifdef KESTRUM_BENCH_HAVE_APP
// Add Directory on a tree of project files, as its button does it (sorting held off for the
// walk), until the list has shown itself.
int childAdd(const QString &root, int expected)
{
    // All setup, and showing the window with its first events, happens before the timer starts, so
    // start-up is not timed.
    XLogger::createInstance(0);
    qInstallMessageHandler(messageHandler);
    setUpSettings();
    Kestrum window;
    window.show();
    QCoreApplication::processEvents();
    // The list is found by its object name; a window without one named "twFiles" fails the case.
    QTreeWidget *list = window.findChild<QTreeWidget *>(QStringLiteral("twFiles"));
    if (!list)
        return fail(QStringLiteral("the window has no list twFiles"));

    QElapsedTimer timer;
    timer.start();
    {
        // The block closes before the events are processed, so whatever the guard does when it
        // goes out of scope is inside the timed span.
        XTreeSortGuard guard(list, false);
        window.addDirectory(root);
    }
    // Processing the pending events lets the list show itself, and this time counts too.
    QCoreApplication::processEvents();
    const qint64 ns = timer.nsecsElapsed();
    // The number of top-level items must equal the number of projects written, 1 for the deep
    // chain, so a walk that missed projects does not pass as a fast one.
    if (list->topLevelItemCount() != expected)
        return fail(QStringLiteral("listed %1 projects, expected %2").arg(list->topLevelItemCount()).arg(expected));
    return report(ns, peakRssKb());
}
#endif

// Writes the generated files of one size, for looking at them or profiling one case by hand.
int childGenerate(const QString &dir, int items)
{
    // Set up before generating, as the driver does.
    setUpSettings();
    BenchGenerator generator;
    const BenchGenerator::Project project = generator.makeProject(items);
    // The conditions short-circuit, so the first failing step stops the rest and one message
    // covers all of them.
    if (!QDir().mkpath(dir) || !BenchGenerator::writeFile(dir + QStringLiteral("/bench.vcxproj"), project.projectFile)
            || !BenchGenerator::writeFile(dir + QStringLiteral("/full.filters"), project.fullFilters)
            || !BenchGenerator::writeFile(dir + QStringLiteral("/half.filters"), project.halfFilters))
        return fail(QStringLiteral("cannot write to %1").arg(dir));
    std::printf("%d items, %d filters in %s\n", project.itemCount, project.filterCount, qPrintable(dir));
    return 0;
}

// ---- driver -----------------------------------------------------------------------------

struct Sample
{
    // -1 means the child reported no figure.
    qint64 ns = -1;
    qint64 kb = -1;
    QString extra;
    QString error;
};

// Set once by --timeout in runDriver and read by every runChild.
int timeoutSeconds = 600;

Sample runChild(const QStringList &arguments)
{
    Sample sample;
    QProcess child;
    // Separate channels keep stdout free for the BENCH or FAIL line; stderr is read only for the
    // error message.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // The same executable, started again with a mode argument that main dispatches on.
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // A child that overruns is killed and then waited for, so it is reaped before the sample is
    // returned with its error.
    if (!child.waitForFinished(timeoutSeconds * 1000)) {
        child.kill();
        child.waitForFinished(-1);
        sample.error = QStringLiteral("no result within %1 s").arg(timeoutSeconds);
        return sample;
    }
    // The first BENCH or FAIL line decides the sample; any other output printed before it is
    // skipped.
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("BENCH ")) {
            const QList<QByteArray> fields = line.mid(6).split(' ');
            sample.ns = fields.value(0).toLongLong();
            sample.kb = fields.value(1).toLongLong();
            // Everything after the first two fields: "BENCH 5 7 parse 1 + free 2" gives "parse 1 +
            // free 2".
            sample.extra = QString::fromUtf8(line.mid(6)).section(QLatin1Char(' '), 2);
            return sample;
        }
        if (line.startsWith("FAIL ")) {
            sample.error = QString::fromUtf8(line.mid(5));
            return sample;
        }
    }
    // Neither line was printed, as after a crash: the exit code and at most 200 characters of
    // stderr are kept.
    sample.error = QStringLiteral("child exited with %1: %2")
                           .arg(child.exitCode())
                           .arg(QString::fromLocal8Bit(child.readAllStandardError()).trimmed().left(200));
    return sample;
}

// The fastest of the runs (the least disturbed), with the largest peak memory seen.
struct Result
{
    qint64 ns = -1;
    qint64 kb = -1;
    int runs = 0;
    QString extra;
    QString error;

    // A failed sample sets the error and does not count as a run; the driver's loops stop at the
    // first error. Samples of 120 ms at 300 MB and 100 ms at 310 MB give 100 ms and 310 MB.
    void add(const Sample &s)
    {
        if (!s.error.isEmpty()) {
            error = s.error;
            return;
        }
        ++runs;
        if (ns < 0 || s.ns < ns) {
            ns = s.ns;
            extra = s.extra;
        }
        kb = qMax(kb, s.kb);
    }
    // Needs both no error and at least one run that gave a time.
    bool ok() const { return error.isEmpty() && ns >= 0; }
    double ms() const { return ns / 1e6; }
};

struct Row
{
    QString what;
    int size = 0;
    QString state;
    Result result;
    // Zero means no ratio; the table prints a ratio only when it is above zero.
    double vsFloor = 0;
    double vsLint = 0;
    QString wrong;  // set when the case's output was checked and found wrong
};

// Right-aligned in width: fixed(3.14159, 2, 8) gives "    3.14".
QString fixed(double value, int decimals, int width)
{
    return QStringLiteral("%1").arg(value, width, 'f', decimals);
}

// Counts the items (children of item groups other than definitions) and definitions of a
// written filters file, so that a run that did the wrong work does not pass for a fast one.
QString checkOutput(const QString &path, int items, int filters)
{
    // Namespace processing is off here, as in childFloor.
    QDomDocument doc;
    if (!doc.setContent(readAll(path), false))
        return QStringLiteral("output does not parse");
    int foundItems = 0, foundFilters = 0, withFilter = 0;
    // elementsByTagName finds item groups at any depth. Each group's direct children count as
    // definitions when named Filter and as items otherwise.
    const QDomNodeList groups = doc.elementsByTagName(QStringLiteral("ItemGroup"));
    for (int g = 0; g < groups.size(); ++g) {
        for (QDomElement e = groups.at(g).firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() == QLatin1String("Filter")) {
                ++foundFilters;
            } else {
                ++foundItems;
                if (!e.firstChildElement(QStringLiteral("Filter")).isNull())
                    ++withFilter;
            }
        }
    }
    // Besides the counts, every item must carry a Filter child; an item left without one makes the
    // output wrong.
    if (foundItems != items || foundFilters != filters || withFilter != items)
        return QStringLiteral("output holds %1 items (%2 with a filter) and %3 filters, expected %4 and %5")
                .arg(foundItems).arg(withFilter).arg(foundFilters).arg(items).arg(filters);
    return QString();
}

// QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
bool copyFresh(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

int runDriver(const QStringList &args)
{
    QTextStream out(stdout);
    // Defaults: three runs, three project sizes, two tree sizes, a chain of 2000 levels.
    int repeat = 3;
    QList<int> sizes{1000, 10000, 100000};
    QList<int> projectCounts{1000, 10000};
    const int deepLevels = 2000;
    // Any argument not known here prints the usage and returns 2, and this includes a child mode
    // given the wrong number of arguments, since main hands those on to the driver.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--timeout") && i + 1 < args.size())
            timeoutSeconds = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--quick"))
            sizes = {1000, 10000}, projectCounts = {1000};
        else {
            out << "usage: kestrum_bench [--repeat N] [--timeout SECONDS] [--quick]\n"
                   "       kestrum_bench --generate DIR ITEMS   (writes bench.vcxproj, full.filters, half.filters)\n"
                   "       kestrum_bench --organize DIR/bench.vcxproj   (one case; the filters file beside it)\n";
            return 2;
        }
    }
    // The last size is taken as the largest; the targets further down compare it with the size
    // before it, which the default and quick lists keep smaller.
    const int largest = sizes.last();

    // Every generated file and case directory lives under this directory.
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        out << "cannot make a temporary directory: " << tmp.errorString() << "\n";
        return 1;
    }
    // Called before the generator runs.
    setUpSettings();
    out << "Generating in " << tmp.path() << " ...\n";
    out.flush();

    QList<Row> rows;
    QStringList problems;
    Result organizeAtLargest[StateCount];
    Result floorResult;
    for (const int n : sizes) {
        BenchGenerator generator;
        const BenchGenerator::Project project = generator.makeProject(n);
        const QString genDir = tmp.path() + QStringLiteral("/gen%1").arg(n);
        QDir().mkpath(genDir);
        const QString projectPath = genDir + QStringLiteral("/bench.vcxproj");
        const QString fullPath = genDir + QStringLiteral("/full.filters");
        const QString halfPath = genDir + QStringLiteral("/half.filters");
        if (!BenchGenerator::writeFile(projectPath, project.projectFile)
                || !BenchGenerator::writeFile(fullPath, project.fullFilters)
                || !BenchGenerator::writeFile(halfPath, project.halfFilters)) {
            out << "cannot write the generated files\n";
            return 1;
        }
        out << QStringLiteral("  %1 items, %2 filters: project %3 KiB, filters file %4 KiB\n")
                       .arg(n).arg(project.filterCount)
                       .arg(project.projectFile.size() / 1024).arg(project.fullFilters.size() / 1024);
        out.flush();

        for (int s = 0; s < StateCount; ++s) {
            Result result;
            QString wrong;
            for (int r = 0; r < repeat && result.error.isEmpty(); ++r) {
                // Each run gets a fresh directory with fresh copies, so every repeat starts from
                // the same files and no backup from an earlier run is already there.
                const QString caseDir = tmp.path() + QStringLiteral("/run%1-%2-%3").arg(n).arg(stateNames[s]).arg(r);
                QDir().mkpath(caseDir);
                const QString caseProject = caseDir + QStringLiteral("/bench.vcxproj");
                const QString caseFilters = caseProject + QStringLiteral(".filters");
                // The case with no filters file copies only the project.
                if (!copyFresh(projectPath, caseProject)
                        || (s != NoFile && !copyFresh(s == FullFile ? fullPath : halfPath, caseFilters))) {
                    result.error = QStringLiteral("cannot copy the case files");
                    break;
                }
                result.add(runChild({QStringLiteral("--organize"), caseProject}));
                // Only the first run's output is checked, and before its directory is removed; the
                // backup must exist only in the cases that had a filters file to back up.
                if (r == 0 && result.ok()) {
                    wrong = checkOutput(caseFilters, n, project.filterCount);
                    if (wrong.isEmpty() && s != NoFile && !QFile::exists(caseFilters + QStringLiteral(".bak")))
                        wrong = QStringLiteral("no backup copy");
                    if (!wrong.isEmpty())
                        problems << QStringLiteral("organize %1 %2: %3").arg(n).arg(stateNames[s]).arg(wrong);
                }
                QDir(caseDir).removeRecursively();
            }
            // One more run at the largest size, timed step by step; its breakdown replaces the
            // fastest run's extra text, and a failing steps run leaves that text as it was.
            if (n == sizes.last() && result.ok()) {
                // Where the time goes: the same steps timed one by one, in one more child.
                const QString caseDir = tmp.path() + QStringLiteral("/steps%1-%2").arg(n).arg(stateNames[s]);
                QDir().mkpath(caseDir);
                const QString caseProject = caseDir + QStringLiteral("/bench.vcxproj");
                if (copyFresh(projectPath, caseProject)
                        && (s == NoFile || copyFresh(s == FullFile ? fullPath : halfPath, caseProject + QStringLiteral(".filters")))) {
                    const Sample steps = runChild({QStringLiteral("--steps"), caseProject});
                    if (steps.error.isEmpty())
                        result.extra = QStringLiteral("one run: ") + steps.extra;
                }
                QDir(caseDir).removeRecursively();
            }
            rows.append({QStringLiteral("organize"), n, QString::fromLatin1(stateNames[s]), result, 0, 0, wrong});
            // Kept apart for the memory targets, which read this array rather than searching the
            // rows.
            if (n == largest)
                organizeAtLargest[s] = result;
        }

        // The xmllint and floor cases, and the ratios against them, are made only at the largest
        // size.
        if (n != largest)
            continue;
        Result lint;
        for (int r = 0; r < repeat && lint.error.isEmpty(); ++r)
            lint.add(runChild({QStringLiteral("--xmllint"), projectPath, fullPath, genDir}));
        Result floor;
        for (int r = 0; r < repeat && floor.error.isEmpty(); ++r)
            floor.add(runChild({QStringLiteral("--floor"), projectPath, fullPath}));
        floorResult = floor;
        // Fills in the ratios of this size's organize rows, which already hold their results.
        for (Row &row : rows) {
            if (row.what == QLatin1String("organize") && row.size == n && row.result.ok()) {
                if (floor.ok())
                    row.vsFloor = row.result.ns / double(floor.ns);
                if (lint.ok())
                    row.vsLint = row.result.ns / double(lint.ns);
            }
        }
        rows.append({QStringLiteral("DOM floor"), n, QStringLiteral("full"), floor, 0, 0, {}});
        rows.append({QStringLiteral("xmllint"), n, QStringLiteral("full"), lint, 0, 0, {}});
    }

    // Each tree size is timed with the same add mode as the deep chain below.
    for (const int count : projectCounts) {
        const QString root = tmp.path() + QStringLiteral("/tree%1").arg(count);
        BenchGenerator generator;
        if (!generator.makeProjectTree(root, count)) {
            out << "cannot write the project tree\n";
            return 1;
        }
        Result add;
#ifdef KESTRUM_BENCH_HAVE_APP
        for (int r = 0; r < repeat && add.error.isEmpty(); ++r)
            add.add(runChild({QStringLiteral("--add"), root, QString::number(count)}));
#else
        add.error = QStringLiteral("not built: the window's library was missing when CMake ran");
#endif
        rows.append({QStringLiteral("add projects"), count, QStringLiteral("-"), add, 0, 0, {}});
    }

    // A single chain of one-letter directories, nearly as deep as Linux paths may go, with one
    // project at the bottom: what a level of the folder walk costs as the path grows.
    {
        const QString root = tmp.path() + QStringLiteral("/deep");
        Result add;
        // If the chain cannot be made, the row is still appended and shows the error.
        if (!BenchGenerator::makeDirectoryChain(root, deepLevels)) {
            add.error = QStringLiteral("cannot make %1 levels below %2 (a shorter TMPDIR may help)").arg(deepLevels).arg(root);
        } else {
#ifdef KESTRUM_BENCH_HAVE_APP
            for (int r = 0; r < repeat && add.error.isEmpty(); ++r)
                add.add(runChild({QStringLiteral("--add"), root, QStringLiteral("1")}));
#else
            add.error = QStringLiteral("not built: the window's library was missing when CMake ran");
#endif
        }
        // Called whether or not the chain was made or timed.
        BenchGenerator::removeDirectoryChain(root, deepLevels);
        // The row's size is the level count, so its us/unit is the time per directory level.
        rows.append({QStringLiteral("add deep chain"), deepLevels, QStringLiteral("-"), add, 0, 0, {}});
    }

    // ---- the table ----
    out << "\n"
        << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
                   .arg(QStringLiteral("case"), -14).arg(QStringLiteral("size"), 7).arg(QStringLiteral("state"), -5)
                   .arg(QStringLiteral("runs"), 4).arg(QStringLiteral("wall ms"), 10).arg(QStringLiteral("us/unit"), 8)
                   .arg(QStringLiteral("peak MB"), 8).arg(QStringLiteral("vs floor"), 8).arg(QStringLiteral("vs xmllint"), 10);
    for (const Row &row : rows) {
        QString line = QStringLiteral("%1 %2 %3 %4 ")
                               .arg(row.what, -14).arg(row.size, 7).arg(row.state, -5).arg(row.result.runs, 4);
        if (!row.result.ok()) {
            line += QStringLiteral("FAILED: ") + row.result.error;
        } else {
            // us/unit is ns / 1e3 / size: 2.5e9 ns over 100000 items prints 25.00.
            line += fixed(row.result.ms(), 1, 10) + QLatin1Char(' ')
                    + fixed(row.result.ns / 1e3 / row.size, 2, 8) + QLatin1Char(' ')
                    + (row.result.kb >= 0 ? fixed(row.result.kb / 1024.0, 1, 8) : QStringLiteral("     n/a"));
            // Nine spaces stand for a missing floor ratio, so the xmllint column stays aligned.
            line += row.vsFloor > 0 ? QLatin1Char(' ') + fixed(row.vsFloor, 2, 8) : QStringLiteral("         ");
            line += row.vsLint > 0 ? QLatin1Char(' ') + fixed(row.vsLint, 2, 10) : QString();
            if (!row.result.extra.isEmpty())
                line += QStringLiteral("   (") + row.result.extra + QLatin1Char(')');
            if (!row.wrong.isEmpty())
                line += QStringLiteral("   WRONG OUTPUT");
        }
        // Trimming drops the trailing blanks of rows that have no ratios.
        out << line.trimmed() << "\n";
    }
    out << "\nus/unit: per project item (organize, DOM floor, xmllint), per listed project (add "
           "projects) or per directory level (add deep chain); wall ms: fastest of the runs; peak MB: "
           "the child process's peak resident memory (for xmllint its larger run)\n";

    // ---- the targets ----
    out << "\nTargets:\n";
    // Takes its text by value so that it can rewrite the "-1.00 x" left by a missing ratio.
    auto verdict = [&out](bool met, QString text) {
        // A ratio of -1 stands for a case that failed or wrote a wrong file.
        text.replace(QStringLiteral("-1.00 x"), QStringLiteral("no valid figure,"));
        out << (met ? "  met     " : "  MISSED  ") << text << "\n";
    };
    // Nanoseconds per unit of the first matching row, skipping rows that failed or wrote a wrong
    // file; -1 when none qualifies.
    auto perUnit = [&rows](const QString &what, int size, const QString &state) -> double {
        for (const Row &row : rows) {
            if (row.what == what && row.size == size && row.state == state && row.result.ok() && row.wrong.isEmpty())
                return row.result.ns / double(row.size);
        }
        return -1;
    };
    // Needs two sizes; with --quick it compares 10000 against 1000.
    if (sizes.size() >= 2) {
        const int smaller = sizes.at(sizes.size() - 2);
        for (int s = 0; s < StateCount; ++s) {
            const double a = perUnit(QStringLiteral("organize"), smaller, QLatin1String(stateNames[s]));
            const double b = perUnit(QStringLiteral("organize"), largest, QLatin1String(stateNames[s]));
            // At 20000 ns per item for 1000 items and 24000 ns per item for 100000, the ratio is
            // 1.20, within 1.5.
            const double ratio = a > 0 && b > 0 ? b / a : -1;
            verdict(ratio > 0 && ratio <= 1.5,
                    QStringLiteral("linear, %1: time per item at %2 is %3 x that at %4 (at most 1.5)")
                            .arg(stateNames[s]).arg(largest).arg(ratio, 0, 'f', 2).arg(smaller));
        }
    }
    // The floor without freeing its trees, for comparison.
    const QRegularExpressionMatch freed = QRegularExpression(QStringLiteral("free ([0-9.]+)")).match(floorResult.extra);
    // That time converted back to nanoseconds and subtracted from the floor; -1 when the floor
    // failed or the text has no free figure.
    const double floorNoFreeNs = floorResult.ok() && freed.hasMatch() ? floorResult.ns - freed.captured(1).toDouble() * 1e6 : -1;
    // One verdict per state at the largest size; a wrong output misses even with a good ratio.
    for (const Row &row : rows) {
        if (row.what == QLatin1String("organize") && row.size == largest)
            verdict(row.vsFloor > 0 && row.vsFloor <= 1.25 && row.wrong.isEmpty(),
                    QStringLiteral("close to the floor, %1: %2 x the DOM floor at %3 items (at most 1.25; %4 x its parsing and serializing alone)")
                            .arg(row.state).arg(row.vsFloor > 0 ? row.vsFloor : -1, 0, 'f', 2).arg(largest)
                            .arg(row.vsFloor > 0 && floorNoFreeNs > 0 ? row.result.ns / floorNoFreeNs : -1, 0, 'f', 2)
                            + (row.wrong.isEmpty() ? QString() : QStringLiteral(", but its output is wrong")));
    }
    // 400 MB is 409600 KiB; a peak of -1 (unknown) misses.
    for (int s = 0; s < StateCount; ++s) {
        const Result &r = organizeAtLargest[s];
        verdict(r.ok() && r.kb >= 0 && r.kb <= 400 * 1024,
                QStringLiteral("memory, %1: peak %2 MB at %3 items (at most 400)")
                        .arg(stateNames[s]).arg(r.kb / 1024.0, 0, 'f', 1).arg(largest));
    }
    // Needs two tree sizes, so --quick, which leaves one, skips it.
    if (projectCounts.size() >= 2) {
        const int fewer = projectCounts.at(projectCounts.size() - 2);
        const int most = projectCounts.last();
        const double a = perUnit(QStringLiteral("add projects"), fewer, QStringLiteral("-"));
        const double b = perUnit(QStringLiteral("add projects"), most, QStringLiteral("-"));
        const double ratio = a > 0 && b > 0 ? b / a : -1;
        verdict(ratio > 0 && ratio <= 1.5,
                QStringLiteral("linear, adding projects: time per project at %1 is %2 x that at %3 (at most 1.5)")
                        .arg(most).arg(ratio, 0, 'f', 2).arg(fewer));
    }
    if (projectCounts.contains(10000)) {
        // Per-project nanoseconds times 10000 is the whole add in nanoseconds, set against 2e9.
        const double perProject = perUnit(QStringLiteral("add projects"), 10000, QStringLiteral("-"));
        verdict(perProject > 0 && perProject * 10000 < 2e9,
                QStringLiteral("adding 10000 projects: %1 s (under 2)").arg(perProject * 10000 / 1e9, 0, 'f', 2));
    }
    {
        // Per-level time times the level count is the whole add of the chain.
        const double perLevel = perUnit(QStringLiteral("add deep chain"), deepLevels, QStringLiteral("-"));
        const QString figure = perLevel > 0 ? QString::number(perLevel * deepLevels / 1e9, 'f', 2) + QStringLiteral(" s")
                                            : QStringLiteral("no valid figure");
        verdict(perLevel > 0 && perLevel * deepLevels <= 1e9,
                QStringLiteral("adding a chain of %1 directories: %2 (at most 1 s)").arg(deepLevels).arg(figure));
    }
    if (!problems.isEmpty()) {
        out << "\nWrong results:\n";
        for (const QString &p : problems)
            out << "  " << p << "\n";
    }
    // Only wrong outputs set the exit code; failed cases and missed targets show up only in the
    // printed report.
    return problems.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // --add is checked before any application object exists, since it needs a QApplication where
    // every other mode uses a QCoreApplication; argc 4 is the program, the mode, the root and the
    // count.
    if (argc == 4 && std::strcmp(argv[1], "--add") == 0) {
#ifdef KESTRUM_BENCH_HAVE_APP
        // Offscreen unless the caller chose a platform, so the window can be shown without a
        // display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return childAdd(app.arguments().at(2), app.arguments().at(3).toInt());
#else
        return fail(QStringLiteral("built without the window"));
#endif
    }
    QCoreApplication app(argc, argv);
    // The program name is dropped; each mode is taken only with its exact argument count, and
    // everything else goes to the driver.
    QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("--generate") && args.size() == 3)
        return childGenerate(args.at(1), args.at(2).toInt());
    if (mode == QLatin1String("--steps") && args.size() == 2)
        return childSteps(args.at(1));
    if (mode == QLatin1String("--organize") && args.size() == 2)
        return childOrganize(args.at(1));
    if (mode == QLatin1String("--floor") && args.size() == 3)
        return childFloor(args.at(1), args.at(2));
    if (mode == QLatin1String("--xmllint") && args.size() == 4)
        return childXmllint(args.at(1), args.at(2), args.at(3));
    return runDriver(args);
}
