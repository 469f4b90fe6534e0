#include "filtersdocument.h"

#include <QDomText>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <QVarLengthArray>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include "savetarget.h"
#else
#include <QTemporaryFile>
#endif

#include "atomicsave.h"
#include "cfgsort.h"
#include "domwalk.h"
#include "domwriter.h"
#include "openedfile.h"
#include "textutil.h"
#include "xinfostream.h"
#include "xmldepthguard.h"
#include "xlogger.h"

const QString filtersTemplate = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"></Project>");

FiltersDocument::FiltersDocument() = default;

FiltersDocument::~FiltersDocument()
{
    release();
}

QString FiltersDocument::filterNameFor(QString include)
{
    const CfgSort *cfg = CfgSort::instance();
    include.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Views into the text, not copies: this runs once for every item of a filters file.
    QVarLengthArray<QStringView, 16> parts;
    for (const QStringView part : QStringView(include).tokenize(QLatin1Char('\\')))
        parts.append(part);
    parts.removeLast(); // the file name

    // Leading ".", ".." and drive parts say where the path starts, not which directory it names.
    qsizetype first = 0;
    while (first < parts.size()) {
        const QStringView part = parts.at(first);
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char(':')))
            ++first;
        else
            break;
    }

    const qsizetype n = parts.size() - first;
    if (n == 0) {
        // In the project directory itself: the file-type rule.
        if (!cfg->SortByFileType)
            return QString();
        return cfg->filterNameBySuffix(suffixOf(include));
    }
    if (!cfg->SortByPath)
        return QString();

    const qsizetype u = cfg->UsingLayer;
    qsizetype from = 0;
    qsizetype to = 0; // one past the last part taken
    switch (cfg->SortByPathRefer) {
    case 1: // from the right
        from = u <= 0 ? n : qMax<qsizetype>(0, n - u);
        to = n;
        break;
    case 2: // from the left; a negative count takes everything
        from = 0;
        to = u < 0 ? n : qMin(n, u);
        break;
    case 3: { // a window from StartLayer; negative levels count from the end
        const qsizetype s = cfg->StartLayer;
        const qsizetype p = s >= 0 ? s : n + s;
        from = qMax<qsizetype>(0, p);
        to = u < 0 ? n : qMin(n, p + u);
        break;
    }
    default:
        return QString();
    }
    if (from >= to)
        return QString();
    // As joinPath: the parts with a backslash after each, then no backslash at either end.
    QString name;
    for (qsizetype i = first + from; i < first + to; ++i) {
        name += parts.at(i);
        name += QLatin1Char('\\');
    }
    trimChars(name, QStringLiteral("\\"));
    return name;
}

QString FiltersDocument::joinPath(QStringList parts)
{
    QString name;
    for (const QString &part : parts) {
        name += part;
        name += QLatin1Char('\\');
    }
    trimChars(name, QStringLiteral("\\"));
    return name;
}

namespace {

// A filters file is a few elements deep; far deeper input is refused before a DOM is built.
// Qt's DOM takes quadratic time to build such a tree and frees it recursively, one stack frame
// per level; written with one space of indent per level, a chain of n levels grows to about
// n * n bytes.
constexpr int MaxNesting = 256;

inline QString itemGroupName() { return QStringLiteral("ItemGroup"); }
inline QString filterName() { return QStringLiteral("Filter"); }
inline QString includeName() { return QStringLiteral("Include"); }

// Definitions and items are element children of a group; comments and processing
// instructions between them are neither (a processing instruction may even be named Filter),
// and a group inside a group is walked as a group in its own turn.
bool isDefinition(const QDomNode &node)
{
    return node.isElement() && node.nodeName() == filterName();
}

bool isItem(const QDomNode &node)
{
    if (!node.isElement())
        return false;
    const QString name = node.nodeName();
    return name != filterName() && name != itemGroupName();
}

QString includeOf(const QDomNode &node)
{
    return node.toElement().attribute(includeName());
}

// Equal folded texts are exactly the texts that QString::compare with Qt::CaseInsensitive
// calls equal: both fold one code point at a time, to one code point.
QString keyOf(const QString &include)
{
    return include.toCaseFolded();
}

// Children of an item group that no walk takes for items: definitions and inner groups.
bool isGroupChildKind(const QString &name)
{
    return name == filterName() || name == itemGroupName();
}

// Keyed on the name as well: an element of the other kind with that Include does not count.
QString groupChildKey(const QString &name, const QString &include)
{
    return name + QChar(0) + keyOf(include);
}

QList<QDomElement> itemGroupsOf(const QDomDocument &doc)
{
    return descendantElements(doc.documentElement(), itemGroupName());
}

// What a project item of kind ItemGroup becomes: an empty group with an Include.
bool isGroupItem(const QDomNode &node)
{
    return node.isElement() && node.nodeName() == itemGroupName() && !node.hasChildNodes()
            && node.toElement().hasAttribute(includeName());
}

// The first item group without attributes, other than `other`, that holds nothing, or (with
// `groupItems`) nothing but what project items of kind ItemGroup became: a run that added
// only those finds its items' group again instead of adding an empty one.
QDomNode bareGroupOf(const QList<QDomElement> &groups, const QDomNode &other, bool groupItems)
{
    for (const QDomElement &group : groups) {
        if (group.hasAttributes() || group == other)
            continue;
        QDomNode child = group.firstChild();
        while (groupItems && !child.isNull() && isGroupItem(child))
            child = child.nextSibling();
        if (child.isNull())
            return group;
    }
    return QDomNode();
}

// Only the characters XML itself treats as white space, after a byte-order mark.
bool holdsOnlyWhiteSpace(const QByteArray &bytes)
{
    // Stateless: an incomplete sequence at the end is an error, not a character still to come.
    QStringDecoder decoder(QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8),
                           QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            return false;
    }
    return true;
}

bool nameTaken(const QString &name)
{
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// Writes the copy under a temporary name beside it and then gives it `name`, which fails
// rather than replace a file that took the name meanwhile. The copy gets the original's
// permission bits and, where this process may give them (root), its owner and group, so that
// the owner of the original can read it. It is on disk, name and all, before the file it copies
// is replaced: Unconfirmed, with the system's reason, where it has its name but the disk did not
// confirm that.
SaveResult::Result writeBackup(const QString &name, const QByteArray &bytes, OpenedFile &original, QString *reason)
{
#ifdef Q_OS_UNIX
    // In the folder that the path leads to as the system follows it: a link to a folder is
    // followed wherever it stands, while one made at the backup's own name is not.
    SaveTarget target;
    if (!target.resolveNew(name, reason) || !target.createNew(0600, reason)
        || !OpenedFile::writeWhole(target.newFile(), bytes))
        return SaveResult::WriteFailed;
    const int copy = target.newFile();
    if (::geteuid() == 0)
        (void)::fchown(copy, original.owner, original.group);
    ::fchmod(copy, original.mode & 0777);
    if (::fsync(copy) != 0)
        return SaveResult::WriteFailed;
    const SaveResult::Result named = target.commit(false, reason);
    if (named != SaveResult::Saved)
        return named;
    return target.syncDirectory(reason) ? SaveResult::Saved : SaveResult::Unconfirmed;
#else
    Q_UNUSED(reason);
    QTemporaryFile copy(name + QStringLiteral(".XXXXXX"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return SaveResult::WriteFailed;
    copy.setPermissions(original.file().permissions());
    if (!copy.rename(name))
        return SaveResult::WriteFailed;
    copy.setAutoRemove(false); // it names the backup now
    return SaveResult::Saved;
#endif
}

} // namespace

int FiltersDocument::fail(const char *text)
{
    code = -1;
    msg = QString::fromUtf8(text);
    return -1;
}

int FiltersDocument::stopped()
{
    // Nothing failed: whoever stopped the run logs that.
    return fail("整理已中止，文件未改动。");
}

void FiltersDocument::release()
{
    loadedPath.clear();
    loadedStamp = FileStamp();
    filterGroup = QDomNode();
    itemGroup = QDomNode();
    groups.clear();
    groupItems.clear();
    itemKeys.clear();
    filterKeys.clear();
    groupChildKeys.clear();
    // A tree that got past the depth check all the same must not take the stack with it.
    releaseDocument(doc, MaxNesting);
}

int FiltersDocument::load(QString path)
{
    release();

    bool parsed = false;
    QByteArray digest; // of the bytes read, for the save's last look
    // Opened once, and checked on what was opened: the bytes parsed are the bytes backed up.
    OpenedFile opened;
    const OpenedFile::Status status = opened.open(path);
    if (status == OpenedFile::Stopped)
        return stopped();
    if (status != OpenedFile::Missing) {
        // A FIFO, socket or device would block the read for ever; a loop of links is no file.
        if (status == OpenedFile::Special || status == OpenedFile::Unresolvable) {
            infoLog() << "无法打开文件。文件=" << path;
            return fail("无法打开文件。");
        }
        // Refused before a backup is made: version control keeps files read-only until they
        // are checked out, and every run would add one more copy of a file it cannot change.
        if (!AtomicSave::canReplace(path)) {
            infoLog() << "无法创建目标文件。文件=" << path;
            return fail("打开目标文件失败。");
        }
        const bool readable = status == OpenedFile::Regular;
        QByteArray bytes;
        if (readable) {
            if (!opened.readAll(bytes)) {
                infoLog() << "无法读取文件数据。文件=" << path;
                return fail("无法读取文件数据。");
            }
            digest = FileStamp::digestOf(bytes);
        }
        // What cannot be read cannot be copied either.
        const int backup = backupFrom(path, readable ? &bytes : nullptr, opened);
        if (backup < 0)
            return -1;
        if (!readable) {
            infoLog() << "无法打开文件。文件=" << path;
            return fail("无法打开文件。");
        }
        opened.file().close();

        const auto refuse = [&] {
            release();
            infoLog() << "xml串解析失败。文件=" << path;
            return fail("xml串解析失败。");
        };
        if (!XmlDepthGuard::deeperThan(bytes, MaxNesting))
            parsed = doc.setContent(bytes, false);
        else if (XmlDepthGuard::isWellFormed(bytes))
            return refuse(); // too deep to load, and a well-formed file is never replaced
        // A file that does not parse gives way to an empty document only when a copy of it was
        // made just now or it holds nothing but white space.
        if (!parsed && backup != 0 && !holdsOnlyWhiteSpace(bytes))
            return refuse();
    }
    if (!parsed) {
        release(); // a failed parse leaves what it had built
        if (!doc.setContent(filtersTemplate, false)) {
            infoLog() << "xml串解析失败。";
            return fail("xml串解析失败。");
        }
    }
    loadedPath = path;
    loadedStamp = opened.stamp();
    loadedStamp.digest = digest;
    groups = itemGroupsOf(doc);

    // An empty group that an earlier run wrote is taken again, or every run would add one.
    QDomElement root = doc.documentElement();
    if (findFilterGroup() < 0) {
        filterGroup = bareGroupOf(groups, QDomNode(), false);
        if (filterGroup.isNull()) {
            filterGroup = root.appendChild(doc.createElement(itemGroupName()));
            groups.append(filterGroup.toElement());
        }
    }
    if (findItemGroup() < 0) {
        itemGroup = bareGroupOf(groups, filterGroup, true);
        if (itemGroup.isNull()) {
            itemGroup = root.appendChild(doc.createElement(itemGroupName()));
            groups.append(itemGroup.toElement());
        }
    }
    buildIndexes();
    return 0;
}

int FiltersDocument::backupFile(QString path)
{
    OpenedFile opened;
    QByteArray bytes;
    const bool readable = opened.open(path) == OpenedFile::Regular && opened.readAll(bytes);
    return backupFrom(path, readable ? &bytes : nullptr, opened);
}

int FiltersDocument::backupFrom(const QString &path, const QByteArray *content, OpenedFile &original)
{
    const CfgSort *cfg = CfgSort::instance();
    if (!cfg->BackupFile)
        return 1;

    const QString first = path + QLatin1Char('.') + (cfg->BakSuffix.isEmpty() ? QStringLiteral("bak") : cfg->BakSuffix);
    QString name = first;
    for (qint64 n = 1; nameTaken(name); ++n)
        name = first + QString::number(n);
    QString reason;
    const SaveResult::Result written = content ? writeBackup(name, *content, original, &reason) : SaveResult::OpenFailed;
    if (written == SaveResult::Saved)
        return 0;
    if (written == SaveResult::Unconfirmed) {
        // The backup stands under its name, though a power cut may still take it: say so.
        infoLog() << "备份文件已写入，但磁盘未确认保存。备份文件=" << name << ", 原文件=" << path << ", 原因=" << reason;
    } else {
        infoLog() << "备份文件失败。备份文件=" << name << ", 原文件=" << path;
    }
    return fail("文件备份失败。");
}

int FiltersDocument::findFilterGroup()
{
    for (const QDomElement &group : groups) {
        for (QDomNode child = group.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (isDefinition(child)) {
                filterGroup = group;
                return 0;
            }
        }
    }
    return -1;
}

int FiltersDocument::findItemGroup()
{
    for (const QDomElement &group : groups) {
        for (QDomNode child = group.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (isItem(child)) {
                itemGroup = group;
                return 0;
            }
        }
    }
    return -1;
}

void FiltersDocument::buildIndexes()
{
    itemKeys.clear();
    filterKeys.clear();
    groupChildKeys.clear();
    groupItems.clear();
    groupItems.resize(groups.size());
    itemGroupIndex = groups.indexOf(itemGroup.toElement());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QList<Entry> &entries = groupItems[g];
        for (QDomNode child = groups.at(g).firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (isItem(child)) {
                Entry entry{child.toElement(), includeOf(child)};
                itemKeys.insert(keyOf(entry.include));
                entries.append(std::move(entry));
            } else if (child.isElement()) {
                groupChildKeys.insert(groupChildKey(child.nodeName(), includeOf(child)));
            }
        }
    }
    for (QDomNode child = filterGroup.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (isDefinition(child))
            filterKeys.insert(keyOf(includeOf(child)));
    }
}

int FiltersDocument::addMissingItems(const ProjectItemList &items)
{
    for (const ProjectItem &item : items) {
        const QString include = item.include();
        if (findItem(include) == 0)
            continue;
        // A definition or group added by an earlier run, or earlier in this list, is there too.
        const QString tag = item.tag();
        if (isGroupChildKind(tag) && groupChildKeys.contains(groupChildKey(tag, include)))
            continue;
        addItem(item);
    }
    return 0;
}

int FiltersDocument::findItem(QString include)
{
    return itemKeys.contains(keyOf(include)) ? 0 : -1;
}

QDomNode FiltersDocument::addItem(const ProjectItem &item)
{
    QDomElement element = doc.createElement(item.tag());
    element.setAttribute(includeName(), item.include());
    const QDomNode appended = itemGroup.appendChild(element);
    if (appended.isNull())
        return appended;
    // A project item of kind Filter is a definition to every walk of the document: it is never
    // found as an item nor given a filter, and where definitions share the group it is one.
    // One of kind ItemGroup is a group, empty: neither an item nor a definition.
    if (isItem(element)) {
        itemKeys.insert(keyOf(item.include()));
        groupItems[itemGroupIndex].append({element, item.include()});
    } else {
        groupChildKeys.insert(groupChildKey(item.tag(), item.include()));
        if (isDefinition(element) && itemGroup == filterGroup)
            filterKeys.insert(keyOf(item.include()));
    }
    return appended;
}

int FiltersDocument::assignFilters()
{
    // Neighbouring items mostly share a directory: a name just looked up is defined.
    QString defined;
    for (const QList<Entry> &entries : std::as_const(groupItems)) {
        for (const Entry &entry : entries) {
            const QString name = filterNameFor(entry.include);
            if (name.isEmpty())
                continue;
            if (name != defined && findFilter(name) < 0)
                addFilter(name);
            defined = name;
            setItemFilter(entry.element, name);
        }
    }
    return 0;
}

int FiltersDocument::findFilter(QString name)
{
    return filterKeys.contains(keyOf(name)) ? 0 : -1;
}

QDomNode FiltersDocument::addFilter(QString name)
{
    QDomElement filter = doc.createElement(filterName());
    filter.setAttribute(includeName(), name);
    QDomElement id = doc.createElement(QStringLiteral("UniqueIdentifier"));
    id.appendChild(doc.createTextNode(QUuid::createUuid().toString(QUuid::WithBraces)));
    filter.appendChild(id);
    const QDomNode appended = filterGroup.appendChild(filter);
    if (!appended.isNull())
        filterKeys.insert(keyOf(name));
    return appended;
}

int FiltersDocument::setItemFilter(QDomNode item, QString name)
{
    bool found = false;
    for (QDomNode child = item.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!isDefinition(child))
            continue;
        found = true;
        // The name goes to the Filter's first text or CDATA section; comments, processing
        // instructions and elements stay.
        QDomNode text = child.firstChild();
        while (!text.isNull() && !text.isText())
            text = text.nextSibling();
        if (text.isNull()) {
            child.appendChild(doc.createTextNode(name));
            continue;
        }
        QDomNode more = text.nextSibling();
        while (!more.isNull() && !more.isText())
            more = more.nextSibling();
        if (!more.isNull()) {
            // Readers join all the text and CDATA children into the Filter's text: that joined
            // text must read as the name, and one that already does is left as it is.
            QString joined = text.nodeValue();
            for (QDomNode node = more; !node.isNull(); node = node.nextSibling()) {
                if (node.isText())
                    joined += node.nodeValue();
            }
            if (joined == name)
                continue;
            for (QDomNode node = more; !node.isNull();) {
                const QDomNode next = node.nextSibling();
                if (node.isText())
                    child.removeChild(node);
                node = next;
            }
        }
        if (text.isCDATASection() && (name.contains(QLatin1String("]]>")) || name.contains(QLatin1Char('\r'))))
            child.replaceChild(doc.createTextNode(name), text); // a CDATA section cannot keep either
        else if (text.nodeValue() != name)
            text.setNodeValue(name); // an unchanged name keeps its text, as a re-run mostly finds
    }
    if (!found) {
        QDomElement filter = doc.createElement(filterName());
        filter.appendChild(doc.createTextNode(name));
        item.appendChild(filter);
        if (item == filterGroup)
            filterKeys.insert(keyOf(QString()));
    }
    return 0;
}

int FiltersDocument::save(QString path)
{
    // After a failed load there is no document; writing its empty text would wipe the file.
    if (doc.documentElement().isNull()) {
        infoLog() << "无法写入目标文件数据。文件=" << path;
        return fail("目标文件写入数据失败。");
    }
    QByteArray bytes;
    if (!DomWriter::write(doc, bytes)) {
        // A name from the settings may hold what XML cannot carry: no file that does not parse.
        infoLog() << "无法写入目标文件数据。文件=" << path;
        return fail("目标文件写入数据失败。");
    }
    QString reason;
    QString keptCopy;
    // Saved elsewhere than it was read from, there is no read to compare with.
    const FileStamp *expected = path == loadedPath ? &loadedStamp : nullptr;
    switch (AtomicSave::save(path, bytes, &reason, expected, &keptCopy)) {
    case AtomicSave::Saved:
        return 0;
    case AtomicSave::Unconfirmed:
        // A power cut may still take the new name back: no success to show.
        infoLog() << "新内容已写入文件，但磁盘未确认保存。文件=" << path << ", 原因=" << reason;
        return fail("新内容已写入文件，但磁盘未确认保存。");
    case AtomicSave::OpenFailed:
        infoLog() << "无法创建目标文件。文件=" << path;
        return fail("打开目标文件失败。");
    case AtomicSave::Stopped:
        return stopped();
    case AtomicSave::Changed:
        // Visual Studio, an editor or a checkout wrote it while the run worked on it.
        infoLog() << "文件在整理期间被其他程序修改。文件=" << path;
        return fail("文件在整理期间被其他程序修改。");
    case AtomicSave::WriteFailed:
        break;
    }
    // The system's reason tells a full disk from a file that another program holds open.
    infoLog() << "无法写入目标文件数据。文件=" << path << ", 原因=" << reason;
    if (keptCopy.isEmpty())
        return fail("目标文件写入数据失败。");
    // The file is left damaged: the list must say where its old content is.
    code = -1;
    msg = QStringLiteral("目标文件写入数据失败，原内容保存在 %1。").arg(keptCopy);
    return -1;
}
