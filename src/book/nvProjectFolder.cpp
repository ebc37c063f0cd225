// The book folder: the structure file "project.xml", the text files of the
// items in "content" and "notes", and the opening of a book. A book whose
// structure file names an item that cannot be read is refused whole, so that
// no later save writes a shortened structure over it.
#include "nvProject.h"

#include "XmlTree.h"
#include "ZipArchive.h"
#include "nvSafeFile.h"
#include "nvSession.h"
#include "nvSideFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace {

const QString ProjectFile = QStringLiteral("project.xml");
const QString RootElement = QStringLiteral("zadadazeru");
const QString NodeElement = QStringLiteral("node");

// Deeper than any book is organised, and still far from the stack's limit in
// the recursive parts of reading and writing.
constexpr int MaxStructureDepth = 1024;

bool IsBlank(QChar c)
{
    return c.unicode() <= 32;
}

QString Trimmed(const QString &s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && IsBlank(s.at(start)))
        ++start;
    while (end > start && IsBlank(s.at(end - 1)))
        --end;
    return s.mid(start, end - start);
}

// A decimal number as the stored files hold it, or fallback.
int DecimalOr(const QString &s, int fallback)
{
    bool ok = false;
    const int value = s.toInt(&ok, 10);
    return ok ? value : fallback;
}

int RangedOr(const QString &s, int fallback, int low, int high)
{
    const int value = DecimalOr(s, fallback);
    return value < low || value > high ? fallback : value;
}

// A version too large for a number is still a newer version.
bool IsNewerVersion(const QString &s)
{
    const QString t = Trimmed(s);
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok, 10);
    if (ok)
        return value > 1;
    bool digits = !t.isEmpty();
    for (QChar c : t)
        digits = digits && c.isDigit();
    return digits;
}

QString KindWord(TNvNodeKind kind)
{
    switch (kind) {
    case nkChapter:
        return QStringLiteral("chapter");
    case nkScene:
        return QStringLiteral("scene");
    case nkNote:
        return QStringLiteral("note");
    case nkNoteFolder:
        return QStringLiteral("folder");
    case nkPicture:
        return QStringLiteral("picture");
    case nkPart:
        return QStringLiteral("part");
    default:
        return QString();
    }
}

bool KindFromWord(const QString &word, TNvNodeKind &kind)
{
    static const QHash<QString, TNvNodeKind> kinds = {
        {QStringLiteral("chapter"), nkChapter}, {QStringLiteral("scene"), nkScene},
        {QStringLiteral("note"), nkNote},       {QStringLiteral("folder"), nkNoteFolder},
        {QStringLiteral("picture"), nkPicture}, {QStringLiteral("part"), nkPart},
    };
    const auto it = kinds.constFind(word);
    if (it == kinds.cend())
        return false;
    kind = *it;
    return true;
}

// Where an item of the structure file may stand.
bool AllowedUnder(TNvNodeKind kind, TNvNodeKind parent)
{
    switch (kind) {
    case nkChapter:
        return parent == nkRoot || parent == nkUnused;
    case nkPart:
        return parent == nkRoot;
    case nkScene:
        return parent == nkChapter || parent == nkUnused;
    case nkNote:
    case nkNoteFolder:
        return parent == nkResearch || parent == nkUnused || parent == nkNoteFolder;
    case nkPicture:
        return parent == nkChapter || parent == nkResearch || parent == nkUnused || parent == nkNoteFolder;
    default:
        return false;
    }
}

bool IsRegisterKind(TNvNodeKind kind)
{
    return kind == nkPerson || kind == nkPlace || kind == nkPeopleFolder;
}

// The calls that build "project.xml" go to one of two builders: one writes
// them and keeps a copy, the other compares them with the copy kept by the
// last build. A save that changed nothing the file holds makes the same
// calls, and the writer, given the same calls, writes the same bytes.
class StructureWriter
{
public:
    StructureWriter(QXmlStreamWriter &xml, QList<TStructureCall> &calls) : m_xml(xml), m_calls(calls) {}

    void Start(const QString &name)
    {
        m_xml.writeStartElement(name);
        m_calls.append({TStructureCall::Start, name, QString()});
    }
    void Attribute(const QString &name, const QString &value)
    {
        XmlWriteAttribute(m_xml, name, value);
        m_calls.append({TStructureCall::Attribute, name, value});
    }
    void End()
    {
        m_xml.writeEndElement();
        m_calls.append({TStructureCall::End, QString(), QString()});
    }

private:
    QXmlStreamWriter &m_xml;
    QList<TStructureCall> &m_calls;
};

class StructureComparer
{
public:
    // With the first count calls.
    StructureComparer(const QList<TStructureCall> &calls, qsizetype count) : m_calls(calls), m_count(count) {}

    void Start(const QString &name) { Check(TStructureCall::Start, name, QString()); }
    void Attribute(const QString &name, const QString &value) { Check(TStructureCall::Attribute, name, value); }
    void End() { Check(TStructureCall::End, QString(), QString()); }
    bool Same() const { return m_same && m_next == m_count; }

private:
    void Check(TStructureCall::Kind kind, const QString &name, const QString &value)
    {
        if (!m_same)
            return;
        if (m_next >= m_count) {
            m_same = false;
            return;
        }
        const TStructureCall &call = m_calls.at(m_next++);
        // The calls kept share their strings with the book's while those are
        // unchanged, so most comparisons end at the data pointer.
        const auto same = [](const QString &a, const QString &b) {
            return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
        };
        m_same = call.kind == kind && same(call.name, name) && same(call.value, value);
    }

    const QList<TStructureCall> &m_calls;
    const qsizetype m_count;
    qsizetype m_next = 0;
    bool m_same = true;
};

template <typename Builder>
void WriteNodeAttributes(Builder &xml, const TNvNode *node)
{
    xml.Attribute(QStringLiteral("id"), node->Id);
    xml.Attribute(QStringLiteral("kind"), KindWord(node->Kind));
    xml.Attribute(QStringLiteral("title"), node->Title);
    if (node->ColourFlag != 0)
        xml.Attribute(QStringLiteral("flag"), QString::number(node->ColourFlag));
    xml.Attribute(QStringLiteral("export"), node->IncludeInExport ? QStringLiteral("1") : QStringLiteral("0"));
    if (!node->ImageName.isEmpty())
        xml.Attribute(QStringLiteral("image"), node->ImageName);
}

// The node elements of parent's children, each holding its own children's;
// persons, places and people folders live in the register instead.
template <typename Builder>
void WriteNodeElement(Builder &xml, const TNvNode *parent)
{
    struct Frame
    {
        const TNvNode *node;
        int next;
    };
    QList<Frame> stack{{parent, 0}};
    while (!stack.isEmpty()) {
        Frame &top = stack.last();
        if (top.next >= top.node->GetChildCount()) {
            stack.removeLast();
            if (!stack.isEmpty())
                xml.End();
            continue;
        }
        const TNvNode *child = top.node->GetChild(top.next++);
        if (IsRegisterKind(child->Kind))
            continue;
        xml.Start(NodeElement);
        WriteNodeAttributes(xml, child);
        stack.append({child, 0});
    }
}

// The root element and the book's settings it holds, as calls to the
// builder; BuildItems continues with the items and closes it.
template <typename Builder>
void BuildRoot(const TNvProject &book, Builder &xml)
{
    xml.Start(RootElement);
    xml.Attribute(QStringLiteral("version"), QStringLiteral("1"));
    xml.Attribute(QStringLiteral("title"), book.Title);
    xml.Attribute(QStringLiteral("author"), book.Author);
    if (!book.AuthorContact.isEmpty())
        xml.Attribute(QStringLiteral("authorcontact"), QString::fromLatin1(book.AuthorContact.toUtf8().toBase64()));
    if (!book.LastSelectedId.isEmpty() && book.FindById(book.LastSelectedId))
        xml.Attribute(QStringLiteral("lastselected"), book.LastSelectedId);
    const QString folded = book.LiveFoldedIds();
    if (!folded.isEmpty())
        xml.Attribute(QStringLiteral("folded"), folded);
    for (int i = 1; i <= 6; ++i)
        if (!book.FlagNames[i].isEmpty())
            xml.Attribute(QStringLiteral("flagname%1").arg(i), book.FlagNames[i]);
    if (book.BookLocked)
        xml.Attribute(QStringLiteral("locked"), QStringLiteral("1"));
    if (book.PictureCaptions)
        xml.Attribute(QStringLiteral("captions"), QStringLiteral("1"));
    if (!book.KeepPeopleSorted)
        xml.Attribute(QStringLiteral("peoplesorted"), QStringLiteral("0"));
    if (book.ExportColours)
        xml.Attribute(QStringLiteral("colours"), QStringLiteral("1"));
    if (book.TitlePage)
        xml.Attribute(QStringLiteral("titlepage"), QStringLiteral("1"));
    if (!book.DayStart.isEmpty()) {
        xml.Attribute(QStringLiteral("day"), book.DayStart);
        xml.Attribute(QStringLiteral("daywords"), QString::number(book.DayStartWords));
    }
    xml.Attribute(QStringLiteral("font"), book.FontName);
    xml.Attribute(QStringLiteral("fontsize"), QString::number(book.FontSize));
    for (int level = 0; level < 3; ++level)
        xml.Attribute(QStringLiteral("heading%1").arg(level + 1), QString::number(book.HeadingScales[level]));
    xml.Attribute(QStringLiteral("linespacing"), QString::number(book.LineSpacing));
    xml.Attribute(QStringLiteral("scenebreak"), book.SceneBreak.isEmpty() ? QStringLiteral("blank") : book.SceneBreak);
    if (book.SceneBreak == QStringLiteral("blank"))
        xml.Attribute(QStringLiteral("literalbreak"), QStringLiteral("1"));
    xml.Attribute(QStringLiteral("firstlines"), QStringLiteral("marked"));
}

template <typename Builder>
void BuildItems(const TNvProject &book, Builder &xml)
{
    WriteNodeElement(xml, book.RootNode);
    xml.Start(QStringLiteral("research"));
    WriteNodeElement(xml, book.ResearchNode);
    xml.End();
    xml.Start(QStringLiteral("unused"));
    WriteNodeElement(xml, book.UnusedNode);
    xml.End();
    xml.End();
}

// Walks the bytes of a book's "project.xml" token by token with the
// refusals of the XML readers; token gets the reader after each token and
// the elements then open. A file of a usual size is decoded in one pass,
// the fastest to read; a larger one is handed to the reader a piece at a
// time, so that memory follows what token keeps rather than the file.
template <typename Token>
void WalkStructureFile(QByteArray bytes, Token &&token)
{
    constexpr qsizetype DecodedUpTo = qsizetype(16) << 20;
    const QString decoded = bytes.size() <= DecodedUpTo ? XmlDecodedUtf8(bytes) : QString();
    QBuffer device(&bytes);
    std::optional<QXmlStreamReader> source;
    if (decoded.isEmpty()) {
        device.open(QIODevice::ReadOnly);
        source.emplace(&device);
    } else {
        source.emplace(decoded);
    }
    QXmlStreamReader &reader = *source;
    XmlLimits limits;
    limits.maxDepth = MaxStructureDepth;
    XmlTokenGuard guard(limits);
    while (!reader.atEnd()) {
        reader.readNext();
        guard.Check(reader);
        token(reader, guard.Depth());
    }
    guard.Finish(reader);
}

bool FileExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// "project.xml"

bool BookFolderLocked(const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + ProjectFile;
    if (!QFileInfo::exists(path))
        return false;
    // The root's attribute decides, but the whole file must be well formed.
    bool locked = false;
    WalkStructureFile(ReadBookXmlFile(path, ProjectFile), [&locked](const QXmlStreamReader &reader, int depth) {
        if (reader.isStartElement() && depth == 1)
            locked = reader.qualifiedName() == RootElement
                     && reader.attributes().value(QLatin1String("locked")) == QLatin1String("1");
    });
    return locked;
}

void TNvProject::WriteStructure()
{
    const QString path = Folder + QLatin1Char('/') + ProjectFile;
    // Most saves follow typing and change nothing this file holds: the
    // bytes of the last build are written again, as a new file all the same.
    // The items are compared only when one of them changed since.
    if (m_structureMemo) {
        const bool itemsSame = m_memoItemChanges == m_itemChanges;
        StructureComparer same(m_structureMemo->Calls,
                               itemsSame ? m_structureMemo->RootCalls : m_structureMemo->Calls.size());
        BuildRoot(*this, same);
        if (!itemsSame)
            BuildItems(*this, same);
        if (same.Same()) {
            m_memoItemChanges = m_itemChanges;
            writeChecked(path, m_structureMemo->Bytes, m_structureMemo->Signature);
            return;
        }
    }
    auto memo = std::make_shared<TStructureMemo>();
    const quint64 itemChanges = m_itemChanges;
    {
        QXmlStreamWriter xml(&memo->Bytes);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        StructureWriter writer(xml, memo->Calls);
        BuildRoot(*this, writer);
        memo->RootCalls = memo->Calls.size();
        BuildItems(*this, writer);
        xml.writeEndDocument();
        if (xml.hasError())
            throw EWriteError(QStringLiteral("The book structure could not be written."));
    }
    memo->Signature = StreamSignature(memo->Bytes);
    m_structureMemo = memo;
    m_memoItemChanges = itemChanges;
    writeChecked(path, memo->Bytes, memo->Signature);
}

void TNvProject::ReadStructure()
{
    // Each item is made as its element is met. What the root says is only
    // acted on once the whole file has proved well formed, as a reader of the
    // whole tree would.
    bool wrongRoot = false, newer = false, badContact = false;
    bool research = false, unused = false;
    // The fixed identifiers count as seen: an item may not take the name of
    // a top node. Identifiers name files, and files may differ only in case
    // on the writer's disk, so case is ignored.
    QSet<QString> seen{QStringLiteral("root"), QStringLiteral("people"), QStringLiteral("research"),
                       QStringLiteral("unused")};
    // For each open element, the item its node children go under; none for
    // elements whose content is not read.
    QList<TNvNode *> open;

    std::optional<QByteArray> kept = TakeLoadedBytes(ProjectFile);
    QByteArray bytes = kept ? *kept : ReadBookXmlFile(Folder + QLatin1Char('/') + ProjectFile, ProjectFile);
    WalkStructureFile(std::move(bytes), [&](const QXmlStreamReader &reader, int depth) {
        if (reader.isEndElement()) {
            open.removeLast();
            return;
        }
        if (!reader.isStartElement())
            return;
        TNvNode *parent = depth >= 2 ? open.last() : nullptr;
        const QXmlStreamAttributes attributes = reader.attributes();
        const auto attribute = [&attributes](QLatin1String name) { return attributes.value(name).toString(); };
        if (depth == 1) {
            wrongRoot = reader.qualifiedName() != RootElement;
            newer = !wrongRoot && IsNewerVersion(attribute(QLatin1String("version")));
            if (!wrongRoot && !newer)
                badContact = !readRootAttributes(attributes);
            open.append(wrongRoot || newer ? nullptr : RootNode);
            return;
        }
        if (depth == 2 && parent && reader.qualifiedName() != NodeElement) {
            // Research Notes and Unused Material: the first such element only.
            TNvNode *top = nullptr;
            if (reader.name() == QLatin1String("research") && !std::exchange(research, true))
                top = ResearchNode;
            else if (reader.name() == QLatin1String("unused") && !std::exchange(unused, true))
                top = UnusedNode;
            open.append(top);
            return;
        }
        if (!parent || reader.qualifiedName() != NodeElement) {
            open.append(nullptr);
            return;
        }
        const QString id = attribute(QLatin1String("id"));
        TNvNodeKind kind = nkRoot;
        const bool known = KindFromWord(attribute(QLatin1String("kind")), kind);
        if (!IsValidNodeId(id)) {
            LoadProblems.append(QStringLiteral("Skipped an item with an invalid id \"%1\"").arg(id));
            open.append(nullptr);
            return;
        }
        if (seen.contains(id.toLower())) {
            LoadProblems.append(QStringLiteral("Skipped a duplicate item \"%1\"").arg(id));
            open.append(nullptr);
            return;
        }
        if (!known || !AllowedUnder(kind, parent->Kind)) {
            LoadProblems.append(
                QStringLiteral("Skipped \"%1\": it is in the wrong place").arg(attribute(QLatin1String("title"))));
            open.append(nullptr);
            return;
        }
        seen.insert(id.toLower());
        auto *node = new TNvNode(this, kind, id);
        node->PutTitle(LimitTitle(attribute(QLatin1String("title"))));
        if (kind == nkChapter || kind == nkScene || kind == nkNote)
            node->PutColourFlag(RangedOr(attribute(QLatin1String("flag")), 0, 0, 6));
        node->PutIncludeInExport(attributes.value(QLatin1String("export")) != QLatin1String("0"));
        if (kind == nkNote || kind == nkNoteFolder || (kind == nkPicture && parent->Kind != nkChapter))
            node->PutIncludeInExport(false);
        if (kind == nkPicture) {
            QString image = attribute(QLatin1String("image"));
            image = image.mid(image.lastIndexOf(QLatin1Char('/')) + 1);
            const qsizetype dot = image.lastIndexOf(QLatin1Char('.'));
            if ((dot < 0 ? image : image.left(dot)) != id)
                image.clear();
            node->PutImageName(image);
        }
        parent->Children.Add(node);
        open.append(node);
    });
    if (wrongRoot)
        throw ENvProject(QStringLiteral("This is not a zadadazeru project"));
    if (newer)
        throw ENvProject(QStringLiteral("This project was saved by a newer version"));
    if (badContact)
        throw ENvProject(QStringLiteral("The author contact in project.xml is not valid Base64"));
}

bool TNvProject::readRootAttributes(const QXmlStreamAttributes &root)
{
    const auto attribute = [&root](QLatin1String name) { return root.value(name).toString(); };
    BookLocked = root.value(QLatin1String("locked")) == QLatin1String("1");
    Title = attribute(QLatin1String("title"));
    Author = attribute(QLatin1String("author"));
    if (root.hasAttribute(QLatin1String("authorcontact"))) {
        auto decoded = QByteArray::fromBase64Encoding(root.value(QLatin1String("authorcontact")).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        AuthorContact = NormaliseLineEndings(QString::fromUtf8(*decoded));
    }
    LastSelectedId = attribute(QLatin1String("lastselected"));
    FoldedIds = attribute(QLatin1String("folded"));
    for (int i = 1; i <= 6; ++i)
        FlagNames[i] = LimitTitle(root.value(QStringLiteral("flagname%1").arg(i)).toString());
    PictureCaptions = root.value(QLatin1String("captions")) == QLatin1String("1");
    KeepPeopleSorted = root.value(QLatin1String("peoplesorted")) != QLatin1String("0");
    ExportColours = root.value(QLatin1String("colours")) == QLatin1String("1");
    TitlePage = root.value(QLatin1String("titlepage")) == QLatin1String("1");
    DayStart = attribute(QLatin1String("day"));
    DayStartWords = DecimalOr(attribute(QLatin1String("daywords")), 0);
    FontName = Trimmed(attribute(QLatin1String("font")));
    if (FontName.isEmpty())
        FontName = QStringLiteral("Times New Roman");
    FontSize = RangedOr(attribute(QLatin1String("fontsize")), 12, 6, 72);
    for (int level = 0; level < 3; ++level)
        HeadingScales[level] = RangedOr(root.value(QStringLiteral("heading%1").arg(level + 1)).toString(),
                                        DefaultHeadingScales[level], 75, 250);
    LineSpacing = RangedOr(attribute(QLatin1String("linespacing")), 115, 100, 300);
    if (root.hasAttribute(QLatin1String("scenebreak"))) {
        SceneBreak = Trimmed(attribute(QLatin1String("scenebreak")));
        if (SceneBreak == QStringLiteral("blank") && root.value(QLatin1String("literalbreak")) != QLatin1String("1"))
            SceneBreak.clear();
    } else {
        SceneBreak = QStringLiteral("***");
    }
    FirstLinesUnmarked = root.value(QLatin1String("firstlines")) != QLatin1String("marked");
    return true;
}

// ---------------------------------------------------------------------------
// Texts

// The items a walk of top's tree would write, one that does not enter the
// register's items: each found from itself up, and put in the walk's order.
QList<TNvNode *> TNvProject::dirtyItemsUnder(const TNvNode *top) const
{
    QList<std::pair<QList<int>, TNvNode *>> found;
    for (TNvNode *node : m_dirtyItems) {
        if ((!node->TextDirty && !node->NotesDirty) || node == RootNode)
            continue;
        QList<int> place;
        const TNvNode *n = node;
        for (; n && n != top && !IsRegisterKind(n->Kind); n = n->Parent())
            place.prepend(n->IndexInParent());
        if (n == top)
            found.append({place, node});
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<TNvNode *> items;
    for (const auto &[place, node] : std::as_const(found))
        items.append(node);
    return items;
}

void TNvProject::WriteNodes(TNvNode *node, bool force)
{
    const auto write = [this, force](TNvNode *n) {
        if (force || n->TextDirty) {
            const QString path = Folder + QStringLiteral("/content/") + n->Id + QStringLiteral(".txt");
            if (!n->Text().isEmpty() || FileExists(path))
                WriteCheckedText(path, n->Text().toUtf8());
            SavedFlag(n->m_textDirty);
        }
        if (force || n->NotesDirty) {
            const QString path = Folder + QStringLiteral("/notes/") + n->Id + QStringLiteral(".txt");
            if (!n->Notes.isEmpty() || FileExists(path))
                WriteCheckedText(path, n->Notes.toUtf8());
            SavedFlag(n->m_notesDirty);
        }
    };
    if (!force) {
        for (TNvNode *n : dirtyItemsUnder(node))
            write(n);
        return;
    }
    QList<TNvNode *> pending{node};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        if (IsRegisterKind(n->Kind))
            continue;
        if (n != RootNode)
            write(n);
        for (int i = n->GetChildCount() - 1; i >= 0; --i)
            pending.append(n->GetChild(i));
    }
}

void TNvProject::ReadTexts(TNvNode *node)
{
    // While the book opens, its capture has read every text file there is
    // (those too large to keep excepted): a file it did not meet is none.
    const auto textOf = [this](const QString &relative) {
        if (std::optional<QByteArray> bytes = TakeLoadedBytes(relative))
            return NormaliseLineEndings(DecodeFileUTF8(*bytes));
        if (m_loading && !m_unkeptFiles.contains(relative))
            return QString();
        return NormaliseLineEndings(ReadFileUTF8(Folder + QLatin1Char('/') + relative));
    };
    QList<TNvNode *> pending{node};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        if (IsRegisterKind(n->Kind))
            continue;
        if (n != RootNode) {
            n->PutText(textOf(QStringLiteral("content/") + n->Id + QStringLiteral(".txt")));
            n->PutNotes(textOf(QStringLiteral("notes/") + n->Id + QStringLiteral(".txt")));
        }
        n->PutTextDirty(false);
        n->PutNotesDirty(false);
        for (int i = n->GetChildCount() - 1; i >= 0; --i)
            pending.append(n->GetChild(i));
    }
}

// ---------------------------------------------------------------------------
// Opening

void TNvProject::LoadFromFolder(const QString &folder, const TSessionRecovery &recovery)
{
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(f + QLatin1Char('/') + ProjectFile).isFile())
        throw ENvProject(QStringLiteral("No project found in \"%1\"").arg(f));
    // The new book's session comes first: when it cannot be had, the book
    // that is open now stays open.
    auto session = std::make_unique<TBookSession>(f, recovery);
    Clear();
    Session = std::move(session);
    Folder = f;
    try {
        // Watched from before the folder is read, so that the check at the
        // end reads it again only when something has changed it meanwhile;
        // and every file the opening reads is read once, by the capture.
        Watch.Checking(Folder);
        TCaptureKeep keep;
        keep.MaxBytes = MaxBookTextBytes;
        keep.Wanted = [](QByteArrayView relative) {
            for (const char *side : {"project.xml", "planning.xml", "publication.xml", "register.xml", "scenes.xml"})
                if (relative == side)
                    return true;
            return (relative.startsWith("content/") || relative.startsWith("notes/")) && relative.endsWith(".txt");
        };
        bool hardLinked = false;
        CaptureDiskState(Folder, DiskState, &StatCache, &keep, &hardLinked);
        if (hardLinked)
            Watch.Distrust();
        m_loadedFiles = std::move(keep.Bytes);
        m_unkeptFiles = std::move(keep.TooLarge);
        m_loading = true;
        if (DiskState.ValueOf(ProjectFile).isEmpty())
            throw ENvProject(QStringLiteral("Could not read the book structure safely"));
        ReadStructure();
        ReadTexts(RootNode);
        ReadTexts(ResearchNode);
        ReadTexts(UnusedNode);
        ReadPlanning();
        ReadPublication();
        ReadRegister();
        ReadSceneDetails();
        endLoading();
        if (!LastSelectedId.isEmpty() && !FindById(LastSelectedId))
            LastSelectedId.clear();
        CheckDisk();
        if (!LoadProblems.isEmpty()) {
            QString message = QStringLiteral("Book structure needs attention before editing:\n");
            for (const QString &line : std::as_const(LoadProblems))
                message += line + QLatin1Char('\n');
            throw ENvProject(message);
        }
    } catch (...) {
        endLoading();
        Clear();
        throw;
    }
    Modified = false;
}

std::optional<QByteArray> TNvProject::TakeLoadedBytes(const QString &relative)
{
    const auto it = m_loadedFiles.find(relative);
    if (it == m_loadedFiles.end())
        return std::nullopt;
    QByteArray bytes = std::move(*it);
    m_loadedFiles.erase(it);
    return bytes;
}

void TNvProject::endLoading()
{
    m_loading = false;
    m_loadedFiles.clear();
    m_unkeptFiles.clear();
}

void TNvProject::MarkFirstLines()
{
    if (WriteBlocked())
        return;
    QList<TNvNode *> pending{RootNode, UnusedNode};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        if (n->Kind == nkChapter || n->Kind == nkScene)
            n->SetText(AddFirstLineMark(n->Text()));
        for (TNvNode *child : n->Children)
            pending.append(child);
    }
    FirstLinesUnmarked = false;
    Changed(true);
}

int TNvProject::WordCount() const
{
    keepWordCounts();
    return int(m_storyWords);
}
