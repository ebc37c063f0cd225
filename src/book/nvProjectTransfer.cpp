// The byte stream that carries Overview items through copy, paste and drag,
// between books and within one: each item with its subtree, texts, flags, a
// person's or place's data and the bytes of every picture, so the receiving
// book needs nothing from the sending book's folder. The stream is outside
// input: every count and length is bounded before anything is allocated,
// pasted items get fresh identifiers, and picture names are made from those,
// so nothing read from a stream becomes a path.
#include "nvProject.h"

#include "nvDiskState.h"
#include "nvSafeFile.h"
#include "nvSession.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// The ceiling covers the whole stream when writing and pasting, and also each single field when
// reading. At 67,108,864 bytes it stays far below the top of qint32, so a length can be stored in
// the four-byte prefix without loss.
constexpr qint64 MaxStreamBytes = 64 * 1024 * 1024;
// Counts the items of the whole stream, descendants included, through the Counter of the writer or
// reader.
constexpr int MaxItems = 10000;
// The items at the top are level 1, so 64 levels pass and a 65th is refused. This also bounds how
// deep WriteItem and ReadItem recurse.
constexpr int MaxLevels = 64;
constexpr int MaxFacts = 1000;
constexpr int MaxChildren = 10000;

// The eighth byte is the version digit that PasteItemsFromStream reads back. A change to the order
// or number of fields needs a new digit and a matching branch in ReadItem.
const QByteArray Magic4 = QByteArrayLiteral("TMBITEM4");

const QString TooLarge = QStringLiteral("This item is too large to copy (64 MB limit).");
const QString TooNested = QStringLiteral("This item contains too many nested items.");
const QString SelectItem = QStringLiteral("Select an item in an open book first.");

bool IsEntryKind(TNvNodeKind kind)
{
    return kind == nkPerson || kind == nkPlace;
}

// Wider than IsEntryKind by the people folder, which carries no names, facts or picture of its
// own. Pasting any of these kinds marks the register as changed, and streams below version 3 may
// not contain them.
bool IsRegisterKind(TNvNodeKind kind)
{
    return kind == nkPerson || kind == nkPlace || kind == nkPeopleFolder;
}

// Exactly one of the seven extensions, in lower case, with its dot.
bool IsStreamPictureExtension(const QString &ext)
{
    // IsPictureExtension lowers its argument before comparing, so it alone would accept ".PNG".
    // The first test refuses that, because the extension from the stream goes unaltered into a
    // file name.
    return ext == ext.toLower() && IsPictureExtension(ext);
}

// "Map.Old.PNG" gives ".png". A name without a dot gives an empty string, which WriteItem then
// refuses as a picture extension.
QString LowerExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// A note placed in a chapter becomes an exported scene, a scene among notes
// an unexported note; a picture is exported exactly when it is in a chapter.
void ApplyPlacement(TNvNode *node, const TNvNode *parent)
{
    // The parent must be the final one, since the outcome depends on its kind. Under Unused a
    // scene or note matches neither branch and keeps its kind and export flag, while a picture
    // there becomes unexported. Children are not visited.
    if (node->Kind == nkNote && parent->Kind == nkChapter) {
        node->PutKind(nkScene);
        node->PutIncludeInExport(true);
    } else if (node->Kind == nkScene && (parent->Kind == nkResearch || parent->Kind == nkNoteFolder)) {
        node->PutKind(nkNote);
        node->PutIncludeInExport(false);
    } else if (node->Kind == nkPicture) {
        node->PutIncludeInExport(parent->Kind == nkChapter);
    }
}

// Appends little-endian 32-bit numbers and length-prefixed blocks to the caller's array. One
// writer serves the whole recursion of WriteItem, so its size limit and Counter apply to all
// selected items together.
class TransferWriter
{
public:
    explicit TransferWriter(QByteArray &out) : m_out(out) {}

    void Int(qint32 value)
    {
        Room(4);
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_out.append(bytes, 4);
    }

    void Bytes(const QByteArray &data)
    {
        // Prefix and data are checked together before either is written, so a block that does not
        // fit leaves no lone prefix behind. The check also comes before the cast of the size to
        // qint32.
        Room(4 + qint64(data.size()));
        Int(qint32(data.size()));
        m_out.append(data);
    }

    void String(const QString &s) { Bytes(s.toUtf8()); }

    qint64 Size() const { return m_out.size(); }
    int Counter = 0;

private:
    // With 67,108,860 bytes written, one more Int fits exactly; with 67,108,861 it is refused.
    void Room(qint64 more)
    {
        if (qint64(m_out.size()) + more > MaxStreamBytes)
            throw ENvProject(TooLarge);
    }

    QByteArray &m_out;
};

// Walks the stream once from front to back and carries the state that the recursive ReadItem calls
// share. It holds a reference to the caller's array, which must outlive the reader.
class TransferReader
{
public:
    explicit TransferReader(const QByteArray &in) : m_in(in) {}

    qint32 Int()
    {
        if (m_in.size() - m_pos < 4)
            throw ENvProject(QStringLiteral("The copied item is incomplete."));
        const qint32 value = qFromLittleEndian<qint32>(m_in.constData() + m_pos);
        m_pos += 4;
        return value;
    }

    QByteArray Bytes()
    {
        const qint32 count = Int();
        // The length is compared with what is left before mid copies anything. With 10 bytes left,
        // 10 is accepted and 11 refused; zero is valid and gives an empty array. Subtracting the
        // position avoids a sum that could overflow.
        if (count < 0 || count > MaxStreamBytes || count > m_in.size() - m_pos)
            throw ENvProject(QStringLiteral("Invalid or incomplete copied item."));
        const QByteArray data = m_in.mid(m_pos, count);
        m_pos += count;
        return data;
    }

    QString String() { return QString::fromUtf8(Bytes()); }

    bool AtEnd() const { return m_pos >= m_in.size(); }

    int Version = 4;
    // Whether colour flags survive the paste; PasteItemsFromStream decides it before the first
    // ReadItem.
    bool KeepFlags = false;
    int Counter = 0;
    bool AnyRegister = false;
    // Identifiers already handed out in this paste. Their nodes stay outside the book's trees
    // until the very end, so searching the trees would not reveal them.
    QSet<QString> UsedIds;
    // A picture waiting to be written once the whole stream has been accepted. Node is borrowed:
    // the list of items in PasteItemsFromStream, or a parent within it, owns it.
    struct Picture
    {
        TNvNode *Node;
        QByteArray Data;
    };
    std::vector<Picture> Pictures;

private:
    const QByteArray &m_in;
    qsizetype m_pos = 0;
};

// Writes one item and then its children, depth first. The sequence of fields is the format itself,
// so ReadItem has to consume them in exactly this order.
void WriteItem(TNvProject &book, TransferWriter &out, TNvNode *node, int level)
{
    if (++out.Counter > MaxItems || level > MaxLevels)
        throw ENvProject(TooNested);
    if (!IsCopyableKind(node->Kind))
        throw ENvProject(QStringLiteral("This item cannot be copied."));
    // The kind travels as its enum number, so renumbering TNvNodeKind would change the meaning of
    // existing streams.
    out.Int(qint32(node->Kind));
    out.String(node->Title);
    out.String(node->Text());
    out.String(node->Notes);
    out.Int(node->IncludeInExport ? 1 : 0);
    out.Int(node->ColourFlag);
    if (IsEntryKind(node->Kind)) {
        out.String(node->Names);
        out.String(node->Rank);
        out.String(node->ShortName);
        if (node->Facts.size() > MaxFacts)
            throw ENvProject(QStringLiteral("Too many copied facts."));
        out.Int(qint32(node->Facts.size()));
        for (const TRegisterFact &fact : std::as_const(node->Facts)) {
            out.String(fact.What);
            out.String(fact.Value);
            out.String(fact.Also);
        }
    }
    // A picture item must have a file, while a person or place may go without one. Kinds without a
    // picture still write two empty strings, so the reader finds both fields for every item.
    if (node->Kind == nkPicture || (IsEntryKind(node->Kind) && !node->ImageName.isEmpty())) {
        const QString ext = LowerExtension(node->ImageName);
        if (!IsPictureExtension(ext) || node->ImageName.contains(QLatin1Char('/')))
            throw ENvProject(QStringLiteral("Unsupported or missing picture."));
        const QString path = node->ImageFile();
        book.CheckExpectedFile(path);
        QByteArray data;
        try {
            TPlainFileStream file = TPlainFileStream::OpenToRead(path);
            const qint64 size = file.Size();
            // The size is held against the room left in the stream before the buffer is allocated.
            // An empty file is refused here because ReadItem accepts no picture without data.
            if (size <= 0 || size > MaxStreamBytes - out.Size())
                throw ENvProject(QStringLiteral("Missing or oversized picture."));
            data.resize(size);
            file.ReadBuffer(data.data(), size);
        } catch (const EInOutError &) {
            throw ENvProject(QStringLiteral("Missing or oversized picture."));
        }
        const QString recorded = book.DiskState.ValueOf(QStringLiteral("pictures/") + node->ImageName);
        // A picture item has to match its recorded signature. For a person or place the comparison
        // is skipped when the book has no record of the file.
        if ((node->Kind == nkPicture || !recorded.isEmpty()) && StringSignature(data) != recorded)
            throw ENvProject(QStringLiteral("A picture changed during copying. Please reopen the source book."));
        out.String(ext);
        out.Bytes(data);
    } else {
        out.String(QString());
        out.String(QString());
    }
    out.Int(node->GetChildCount());
    for (TNvNode *child : node->Children) {
        // ReadItem applies the same rule, so a structure it would reject is already stopped while
        // copying.
        if (!CanHoldKind(child->Kind, node->Kind))
            throw ENvProject(QStringLiteral("An item has an unexpected child."));
        WriteItem(book, out, child, level + 1);
    }
}

// A fresh identifier that no item of the book, of this paste, or of a text
// file the book still records has.
QString FreshId(const TNvProject &book, TransferReader &in)
{
    for (;;) {
        const QString id = NewNodeId();
        // The records are searched as well as the items, so a pasted item cannot take over the
        // name of a text file already recorded. If "notes/" plus the identifier plus ".txt" is
        // listed, another identifier is drawn.
        if (book.FindById(id) || in.UsedIds.contains(id)
            || book.DiskState.IndexOfName(QStringLiteral("content/") + id + QStringLiteral(".txt")) >= 0
            || book.DiskState.IndexOfName(QStringLiteral("notes/") + id + QStringLiteral(".txt")) >= 0)
            continue;
        in.UsedIds.insert(id);
        return id;
    }
}

// Builds one item with its subtree and passes ownership to the caller. It changes the reader but
// inserts nothing into the book's trees. Until the return the node is held by a unique_ptr, so a
// throw at any depth releases it.
TNvNode *ReadItem(TNvProject &book, TransferReader &in, int level)
{
    if (++in.Counter > MaxItems || level > MaxLevels)
        throw ENvProject(TooNested);
    const qint32 kindNumber = in.Int();
    // The range is tested before the cast to the enum. Kinds inside the range that may not travel,
    // such as the root, are refused just below by IsCopyableKind.
    if (kindNumber < 0 || kindNumber > nkPeopleFolder)
        throw ENvProject(QStringLiteral("Unknown copied item kind."));
    const auto kind = TNvNodeKind(kindNumber);
    if (!IsCopyableKind(kind) || (IsRegisterKind(kind) && in.Version < 3))
        throw ENvProject(QStringLiteral("Invalid copied item kind."));
    std::unique_ptr<TNvNode> node(new TNvNode(&book, kind, FreshId(book, in)));
    node->PutTitle(LimitTitle(in.String()));
    node->PutText(in.String());
    node->PutNotes(in.String());
    const qint32 exported = in.Int();
    const qint32 flag = in.Int();
    if ((exported != 0 && exported != 1) || flag < 0 || flag > 6)
        throw ENvProject(QStringLiteral("Invalid item attributes."));
    node->PutIncludeInExport(exported == 1);
    // The flag is range-checked even when it is about to be dropped, so a malformed stream fails
    // in either case.
    node->PutColourFlag(in.KeepFlags ? flag : 0);
    // FreshId made sure that no text file is recorded under this identifier, so both texts count
    // as not yet saved.
    node->PutTextDirty(true);
    node->PutNotesDirty(true);
    if (IsRegisterKind(kind))
        in.AnyRegister = true;
    if (IsEntryKind(kind)) {
        node->Names = in.String();
        node->Rank = in.String();
        node->ShortName = in.String();
        const qint32 facts = in.Int();
        if (facts < 0 || facts > MaxFacts)
            throw ENvProject(QStringLiteral("Too many copied facts."));
        for (qint32 i = 0; i < facts; ++i) {
            TRegisterFact fact;
            fact.What = in.String();
            fact.Value = in.String();
            // Older facts have two strings. Reading a third from them would swallow the start of
            // the next field and shift all that follows.
            if (in.Version >= 4)
                fact.Also = in.String();
            node->Facts.append(fact);
        }
    }
    const QString ext = in.String();
    QByteArray data = in.Bytes();
    // A person or place without a picture has both fields empty and passes through all three
    // branches. An extension without data, or data without a valid extension, is refused.
    if (IsEntryKind(kind) && !data.isEmpty()) {
        if (!IsStreamPictureExtension(ext))
            throw ENvProject(QStringLiteral("Invalid copied picture."));
        node->PutImageName(QStringLiteral("entry-") + NewNodeId() + ext);
        in.Pictures.push_back({node.get(), std::move(data)});
    } else if (kind == nkPicture) {
        if (!IsStreamPictureExtension(ext) || data.isEmpty())
            throw ENvProject(QStringLiteral("Invalid copied picture."));
        // The file name follows the item's own fresh identifier, so only the checked extension
        // comes from the stream.
        node->PutImageName(node->Id + ext);
        in.Pictures.push_back({node.get(), std::move(data)});
    } else if (!ext.isEmpty() || !data.isEmpty()) {
        throw ENvProject(QStringLiteral("Unexpected picture data."));
    }
    const qint32 children = in.Int();
    if (children < 0 || children > MaxChildren)
        throw ENvProject(QStringLiteral("Too many copied children."));
    for (qint32 i = 0; i < children; ++i) {
        std::unique_ptr<TNvNode> child(ReadItem(book, in, level + 1));
        if (!CanHoldKind(child->Kind, kind))
            throw ENvProject(QStringLiteral("Invalid copied item structure."));
        node->Children.Add(child.release());
    }
    return node.release();
}

} // namespace

// The selection is checked before the stream is cleared, so a refused selection leaves the
// caller's array as it was. The header is the magic, the session identifier and the item count,
// followed by the items in list order.
void TNvProject::CopyItemsToStream(const QList<TNvNode *> &list, QByteArray &stream)
{
    if (list.isEmpty() || Folder.isEmpty())
        throw ENvProject(SelectItem);
    for (const TNvNode *node : list) {
        if (!node || !inTrees(node))
            throw ENvProject(SelectItem);
        if (!IsCopyableKind(node->Kind))
            throw ENvProject(QStringLiteral("Select a chapter, scene, research folder, note, picture, person or place."));
    }
    if (list.size() > MaxItems)
        throw ENvProject(QStringLiteral("Too many items."));
    CheckDisk();
    stream.clear();
    TransferWriter out(stream);
    out.Bytes(Magic4);
    out.String(TransferSessionId());
    out.Int(qint32(list.size()));
    for (TNvNode *node : list)
        WriteItem(*this, out, node, 1);
    CheckDisk();
}

void TNvProject::CopyItemToStream(TNvNode *node, QByteArray &stream)
{
    CopyItemsToStream(QList<TNvNode *>{node}, stream);
}

// Works in stages: read everything, choose the parent, write the pictures, and only then insert. A
// refusal at any earlier stage therefore leaves the tree unchanged. It returns the first pasted
// item; added may be null, and nkRoot as expectedKind means that no particular kind is expected.
TNvNode *TNvProject::PasteItemsFromStream(const QByteArray &stream, TNvNode *target, TNvNodeKind expectedKind,
                                          bool resetFlags, QList<TNvNode *> *added)
{
    if (WriteBlocked())
        throw ENvProject(QStringLiteral("The destination book is read-only."));
    if (Folder.isEmpty() || !target || !inTrees(target))
        throw ENvProject(QStringLiteral("Select a destination in an open book first."));
    if (stream.isEmpty() || stream.size() > MaxStreamBytes)
        throw ENvProject(QStringLiteral("The copied item is empty or exceeds 64 MB."));
    CheckDisk();

    TransferReader in(stream);
    const QByteArray magic = in.Bytes();
    if (magic.size() != 8 || !magic.startsWith("TMBITEM") || magic.at(7) < '1' || magic.at(7) > '4')
        throw ENvProject(QStringLiteral("This is not an Amblet item."));
    in.Version = magic.at(7) - '0';
    // Version 1 goes straight from the magic to a single item, version 2 adds the session
    // identifier, and version 3 adds the item count.
    const QString source = in.Version >= 2 ? in.String() : QString();
    // The empty test matters because a book without a session also has an empty identifier, and
    // two empty ones would otherwise compare as the same session.
    in.KeepFlags = in.Version >= 2 && !resetFlags && !source.isEmpty() && source == TransferSessionId();
    const qint32 count = in.Version >= 3 ? in.Int() : 1;
    if (count <= 0 || count > MaxItems)
        throw ENvProject(QStringLiteral("Invalid number of copied items."));

    std::vector<std::unique_ptr<TNvNode>> items;
    for (qint32 i = 0; i < count; ++i)
        items.emplace_back(ReadItem(*this, in, 1));
    if (expectedKind != nkRoot && (items.size() != 1 || items.front()->Kind != expectedKind))
        throw ENvProject(QStringLiteral("The dragged item kind does not match its contents."));
    if (!in.AtEnd())
        throw ENvProject(QStringLiteral("Unexpected data after the copied item."));

    // The first item decides the parent. It goes to the end of the target if the target can take
    // it, otherwise beside the target: a scene pasted onto the scene at index 2 of a chapter gets
    // position 3.
    TNvNode *parent = nullptr;
    int position = 0;
    const TNvNodeKind first = items.front()->Kind;
    if (CanPlaceKind(first, target->Kind)) {
        parent = target;
        position = target->GetChildCount();
    } else if (target->Parent() && CanPlaceKind(first, target->Parent()->Kind)) {
        parent = target->Parent();
        position = target->IndexInParent() + 1;
    } else {
        throw ENvProject(QStringLiteral("This item cannot be placed here. Select a suitable chapter or folder."));
    }
    for (const auto &item : items)
        if (!CanPlaceKind(item->Kind, parent->Kind))
            throw ENvProject(QStringLiteral("These items cannot all be placed here."));
    // This has to follow the test against expectedKind, which concerns the kind in the stream. A
    // note dragged to a chapter is compared as a note and becomes a scene here.
    for (const auto &item : items)
        ApplyPlacement(item.get(), parent);

    CheckDisk();
    if (!in.Pictures.empty()) {
        const QString pictures = Folder + QStringLiteral("/pictures");
        EnsureDir(pictures);
        for (const TransferReader::Picture &picture : in.Pictures) {
            const QString path = pictures + QLatin1Char('/') + picture.Node->ImageName;
            struct stat st;
            // lstat looks at the name itself, so a symbolic link counts as existing even when its
            // target is missing.
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
                throw ENvProject(QStringLiteral("A destination picture already exists. Copy cancelled."));
            WriteCheckedText(path, picture.Data);
        }
    }
    CheckDisk();

    // Taken before the loop, because release leaves the unique_ptr at the front empty.
    TNvNode *answer = items.front().get();
    for (auto &item : items) {
        TNvNode *node = item.release();
        // Advancing the position keeps the stream's order: three items starting at 3 land at 3, 4
        // and 5.
        parent->Children.Insert(position++, node);
        if (added)
            added->append(node);
    }
    if (in.AnyRegister)
        RegisterDirty = true;
    Changed(true);
    return answer;
}

TNvNode *TNvProject::PasteItemFromStream(const QByteArray &stream, TNvNode *target, TNvNodeKind expectedKind,
                                         bool resetFlags)
{
    return PasteItemsFromStream(stream, target, expectedKind, resetFlags, nullptr);
}

// Answers from the kind alone, without looking at a stream. nkRoot stands for a kind not known yet
// and gets true for any valid target; PasteItemsFromStream then decides from the contents.
bool TNvProject::CanPasteItemKind(TNvNodeKind kind, const TNvNode *target) const
{
    if (WriteBlocked() || Folder.isEmpty() || !target || !inTrees(target))
        return false;
    if (kind == nkRoot)
        return true;
    if (!IsCopyableKind(kind))
        return false;
    return CanPlaceKind(kind, target->Kind) || (target->Parent() && CanPlaceKind(kind, target->Parent()->Kind));
}

QString TNvProject::TransferSessionId() const
{
    return Session ? Session->SessionId() : QString();
}
