// The book folder: the structure file "project.xml", the text files of the
// items in "content" and "notes", and the opening of a book. A book whose
// structure file names an item that cannot be read is refused whole, so that
// no later save writes a shortened structure over it.
#include "nvProject.h"

#include "XmlTree.h"
#include "nvSafeFile.h"
#include "nvSession.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamWriter>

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

void WriteNodeAttributes(QXmlStreamWriter &xml, const TNvNode *node)
{
    XmlWriteAttribute(xml, QStringLiteral("id"), node->Id);
    XmlWriteAttribute(xml, QStringLiteral("kind"), KindWord(node->Kind));
    XmlWriteAttribute(xml, QStringLiteral("title"), node->Title);
    if (node->ColourFlag != 0)
        XmlWriteAttribute(xml, QStringLiteral("flag"), QString::number(node->ColourFlag));
    XmlWriteAttribute(xml, QStringLiteral("export"), node->IncludeInExport ? QStringLiteral("1") : QStringLiteral("0"));
    if (!node->ImageName.isEmpty())
        XmlWriteAttribute(xml, QStringLiteral("image"), node->ImageName);
}

// The node elements of parent's children, each holding its own children's;
// persons, places and people folders live in the register instead.
void WriteNodeElement(QXmlStreamWriter &xml, const TNvNode *parent)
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
                xml.writeEndElement();
            continue;
        }
        const TNvNode *child = top.node->GetChild(top.next++);
        if (IsRegisterKind(child->Kind))
            continue;
        xml.writeStartElement(NodeElement);
        WriteNodeAttributes(xml, child);
        stack.append({child, 0});
    }
}

bool FileExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// "project.xml"

void TNvProject::WriteStructure()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(RootElement);
    XmlWriteAttribute(xml, QStringLiteral("version"), QStringLiteral("1"));
    XmlWriteAttribute(xml, QStringLiteral("title"), Title);
    XmlWriteAttribute(xml, QStringLiteral("author"), Author);
    if (!AuthorContact.isEmpty())
        XmlWriteAttribute(xml, QStringLiteral("authorcontact"), QString::fromLatin1(AuthorContact.toUtf8().toBase64()));
    if (!LastSelectedId.isEmpty() && FindById(LastSelectedId))
        XmlWriteAttribute(xml, QStringLiteral("lastselected"), LastSelectedId);
    const QString folded = LiveFoldedIds();
    if (!folded.isEmpty())
        XmlWriteAttribute(xml, QStringLiteral("folded"), folded);
    for (int i = 1; i <= 6; ++i)
        if (!FlagNames[i].isEmpty())
            XmlWriteAttribute(xml, QStringLiteral("flagname%1").arg(i), FlagNames[i]);
    if (BookLocked)
        XmlWriteAttribute(xml, QStringLiteral("locked"), QStringLiteral("1"));
    if (PictureCaptions)
        XmlWriteAttribute(xml, QStringLiteral("captions"), QStringLiteral("1"));
    if (!KeepPeopleSorted)
        XmlWriteAttribute(xml, QStringLiteral("peoplesorted"), QStringLiteral("0"));
    if (ExportColours)
        XmlWriteAttribute(xml, QStringLiteral("colours"), QStringLiteral("1"));
    if (TitlePage)
        XmlWriteAttribute(xml, QStringLiteral("titlepage"), QStringLiteral("1"));
    if (!DayStart.isEmpty()) {
        XmlWriteAttribute(xml, QStringLiteral("day"), DayStart);
        XmlWriteAttribute(xml, QStringLiteral("daywords"), QString::number(DayStartWords));
    }
    XmlWriteAttribute(xml, QStringLiteral("font"), FontName);
    XmlWriteAttribute(xml, QStringLiteral("fontsize"), QString::number(FontSize));
    for (int level = 0; level < 3; ++level)
        XmlWriteAttribute(xml, QStringLiteral("heading%1").arg(level + 1), QString::number(HeadingScales[level]));
    XmlWriteAttribute(xml, QStringLiteral("linespacing"), QString::number(LineSpacing));
    XmlWriteAttribute(xml, QStringLiteral("scenebreak"), SceneBreak.isEmpty() ? QStringLiteral("blank") : SceneBreak);
    if (SceneBreak == QStringLiteral("blank"))
        XmlWriteAttribute(xml, QStringLiteral("literalbreak"), QStringLiteral("1"));
    XmlWriteAttribute(xml, QStringLiteral("firstlines"), QStringLiteral("marked"));

    WriteNodeElement(xml, RootNode);
    xml.writeStartElement(QStringLiteral("research"));
    WriteNodeElement(xml, ResearchNode);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("unused"));
    WriteNodeElement(xml, UnusedNode);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError())
        throw EWriteError(QStringLiteral("The book structure could not be written."));
    WriteCheckedStream(Folder + QLatin1Char('/') + ProjectFile, bytes);
}

void TNvProject::ReadStructure()
{
    XmlLimits limits;
    limits.maxDepth = MaxStructureDepth;
    const XmlDocument document =
        ParseXmlTree(ReadFileToMemory(Folder + QLatin1Char('/') + ProjectFile), limits);
    const XmlNode &root = document.root;
    if (root.qualifiedName != RootElement)
        throw ENvProject(QStringLiteral("This is not a zadadazeru project"));
    if (IsNewerVersion(root.attribute(u"version")))
        throw ENvProject(QStringLiteral("This project was saved by a newer version"));

    BookLocked = root.attribute(u"locked") == QStringLiteral("1");
    Title = root.attribute(u"title");
    Author = root.attribute(u"author");
    if (root.hasAttribute(u"authorcontact")) {
        auto decoded = QByteArray::fromBase64Encoding(root.attribute(u"authorcontact").toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw ENvProject(QStringLiteral("The author contact in project.xml is not valid Base64"));
        AuthorContact = NormaliseLineEndings(QString::fromUtf8(*decoded));
    }
    LastSelectedId = root.attribute(u"lastselected");
    FoldedIds = root.attribute(u"folded");
    for (int i = 1; i <= 6; ++i)
        FlagNames[i] = LimitTitle(root.attribute(QStringLiteral("flagname%1").arg(i)));
    PictureCaptions = root.attribute(u"captions") == QStringLiteral("1");
    KeepPeopleSorted = root.attribute(u"peoplesorted") != QStringLiteral("0");
    ExportColours = root.attribute(u"colours") == QStringLiteral("1");
    TitlePage = root.attribute(u"titlepage") == QStringLiteral("1");
    DayStart = root.attribute(u"day");
    DayStartWords = DecimalOr(root.attribute(u"daywords"), 0);
    FontName = Trimmed(root.attribute(u"font"));
    if (FontName.isEmpty())
        FontName = QStringLiteral("Times New Roman");
    FontSize = RangedOr(root.attribute(u"fontsize"), 12, 6, 72);
    for (int level = 0; level < 3; ++level)
        HeadingScales[level] = RangedOr(root.attribute(QStringLiteral("heading%1").arg(level + 1)),
                                        DefaultHeadingScales[level], 75, 250);
    LineSpacing = RangedOr(root.attribute(u"linespacing"), 115, 100, 300);
    if (root.hasAttribute(u"scenebreak")) {
        SceneBreak = Trimmed(root.attribute(u"scenebreak"));
        if (SceneBreak == QStringLiteral("blank") && root.attribute(u"literalbreak") != QStringLiteral("1"))
            SceneBreak.clear();
    } else {
        SceneBreak = QStringLiteral("***");
    }
    FirstLinesUnmarked = root.attribute(u"firstlines") != QStringLiteral("marked");

    // The fixed identifiers count as seen: an item may not take the name of
    // a top node. Identifiers name files, and files may differ only in case
    // on the writer's disk, so case is ignored.
    QSet<QString> seen{QStringLiteral("root"), QStringLiteral("people"), QStringLiteral("research"),
                       QStringLiteral("unused")};
    // Depth first, in file order, as the elements stand in the file: an
    // identifier counts as used from its first appearance on.
    struct Frame
    {
        const XmlNode *element;
        TNvNode *parent;
        size_t next;
    };
    const XmlNode *research = root.firstChild(u"research");
    const XmlNode *unused = root.firstChild(u"unused");
    const QList<std::pair<const XmlNode *, TNvNode *>> tops{{&root, RootNode}, {research, ResearchNode}, {unused, UnusedNode}};
    for (const auto &[topElement, topNode] : tops) {
        if (!topElement)
            continue;
        QList<Frame> stack{{topElement, topNode, 0}};
        while (!stack.isEmpty()) {
            Frame &frame = stack.last();
            if (frame.next >= frame.element->children.size()) {
                stack.removeLast();
                continue;
            }
            const XmlNode &element = frame.element->children[frame.next++];
            TNvNode *parent = frame.parent;
            if (!element.isElement() || element.qualifiedName != NodeElement)
                continue;
            const QString id = element.attribute(u"id");
            TNvNodeKind kind = nkRoot;
            const bool known = KindFromWord(element.attribute(u"kind"), kind);
            if (!IsValidNodeId(id)) {
                LoadProblems.append(QStringLiteral("Skipped an item with an invalid id \"%1\"").arg(id));
                continue;
            }
            if (seen.contains(id.toLower())) {
                LoadProblems.append(QStringLiteral("Skipped a duplicate item \"%1\"").arg(id));
                continue;
            }
            if (!known || !AllowedUnder(kind, parent->Kind)) {
                LoadProblems.append(
                    QStringLiteral("Skipped \"%1\": it is in the wrong place").arg(element.attribute(u"title")));
                continue;
            }
            seen.insert(id.toLower());
            auto *node = new TNvNode(this, kind, id);
            node->Title = LimitTitle(element.attribute(u"title"));
            if (kind == nkChapter || kind == nkScene || kind == nkNote)
                node->ColourFlag = RangedOr(element.attribute(u"flag"), 0, 0, 6);
            node->IncludeInExport = element.attribute(u"export") != QStringLiteral("0");
            if (kind == nkNote || kind == nkNoteFolder || (kind == nkPicture && parent->Kind != nkChapter))
                node->IncludeInExport = false;
            if (kind == nkPicture) {
                QString image = element.attribute(u"image");
                image = image.mid(image.lastIndexOf(QLatin1Char('/')) + 1);
                const qsizetype dot = image.lastIndexOf(QLatin1Char('.'));
                if ((dot < 0 ? image : image.left(dot)) != id)
                    image.clear();
                node->ImageName = image;
            }
            parent->Children.Add(node);
            stack.append({&element, node, 0});
        }
    }
}

// ---------------------------------------------------------------------------
// Texts

void TNvProject::WriteNodes(TNvNode *node, bool force)
{
    QList<TNvNode *> pending{node};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        if (IsRegisterKind(n->Kind))
            continue;
        if (n != RootNode) {
            if (force || n->TextDirty) {
                const QString path = Folder + QStringLiteral("/content/") + n->Id + QStringLiteral(".txt");
                if (!n->Text.isEmpty() || FileExists(path))
                    WriteCheckedText(path, n->Text.toUtf8());
                SavedFlag(n->TextDirty);
            }
            if (force || n->NotesDirty) {
                const QString path = Folder + QStringLiteral("/notes/") + n->Id + QStringLiteral(".txt");
                if (!n->Notes.isEmpty() || FileExists(path))
                    WriteCheckedText(path, n->Notes.toUtf8());
                SavedFlag(n->NotesDirty);
            }
        }
        for (int i = n->GetChildCount() - 1; i >= 0; --i)
            pending.append(n->GetChild(i));
    }
}

void TNvProject::ReadTexts(TNvNode *node)
{
    QList<TNvNode *> pending{node};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        if (IsRegisterKind(n->Kind))
            continue;
        if (n != RootNode) {
            n->Text = NormaliseLineEndings(ReadFileUTF8(Folder + QStringLiteral("/content/") + n->Id + QStringLiteral(".txt")));
            n->Notes = NormaliseLineEndings(ReadFileUTF8(Folder + QStringLiteral("/notes/") + n->Id + QStringLiteral(".txt")));
        }
        n->TextDirty = false;
        n->NotesDirty = false;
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
        CaptureDiskState(Folder, DiskState, &StatCache);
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
        Clear();
        throw;
    }
    Modified = false;
}

void TNvProject::MarkFirstLines()
{
    if (WriteBlocked())
        return;
    QList<TNvNode *> pending{RootNode, UnusedNode};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        if (n->Kind == nkChapter || n->Kind == nkScene)
            n->SetText(AddFirstLineMark(n->Text));
        for (TNvNode *child : n->Children)
            pending.append(child);
    }
    FirstLinesUnmarked = false;
    Changed(true);
}

int TNvProject::WordCount() const
{
    return RootNode->WordCount();
}
