// The People and Places register in "register.xml": the persons, places and
// people folders of People and Places and of Unused Material with all their
// texts and data, and the book's dismissed name warnings. Texts are Base64
// of their UTF-8 bytes, so nothing the writer typed is lost to XML; a value
// is accepted only in the one form the writer produces.
#include "nvRegister.h"

#include "StrictBase64.h"
#include "nvProject.h"
#include "nvSideFile.h"

#include <QSet>

#include <memory>
#include <vector>

namespace {

const QString FileName = QStringLiteral("register.xml");
// Room for people folders nested far deeper than any writer would, while
// the reader's recursion stays small.
constexpr int MaxRegisterDepth = 1024;

const QString UnknownData = QStringLiteral("Unknown People and Places data.");

// Unused Material can hold other kinds of node beside these three; the writer uses this test to
// pass over them.
bool IsRegisterKind(TNvNodeKind kind)
{
    return kind == nkPerson || kind == nkPlace || kind == nkPeopleFolder;
}

// The words must stay the same as those readItem compares with. Every kind other than person and
// place becomes "folder", so a caller has to test with IsRegisterKind first, as writeChildren
// does.
QString KindWord(TNvNodeKind kind)
{
    switch (kind) {
    case nkPerson:
        return QStringLiteral("person");
    case nkPlace:
        return QStringLiteral("place");
    default:
        return QStringLiteral("folder");
    }
}

// Looks at direct children only, as writeChildren does, so both agree on whether there is anything
// to write.
bool HasRegisterChild(const TNvNode *node)
{
    for (const TNvNode *child : node->Children)
        if (IsRegisterKind(child->Kind))
            return true;
    return false;
}

// Calls f for node and every node below it.
template <typename F>
void ForSubtree(TNvNode *node, F &&f)
{
    // A list serves as the stack instead of recursion, so deep folders cost no call depth. A node
    // comes before its children, and siblings come last to first; f must leave the node alive,
    // because its children are read after the call.
    QList<TNvNode *> pending{node};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        f(n);
        for (TNvNode *child : n->Children)
            pending.append(child);
    }
}

// Counts node itself as well as everything below it, and both of its texts: the main text and the
// notes.
bool AnyDirty(TNvNode *node)
{
    bool dirty = false;
    ForSubtree(node, [&](TNvNode *n) { dirty = dirty || n->TextDirty || n->NotesDirty; });
    return dirty;
}

// "entry-" + an identifier + one of the picture extensions, as written.
bool ValidEntryPicture(const QString &name)
{
    static const QString extensions[] = {
        QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".gif"),
        QStringLiteral(".bmp"), QStringLiteral(".tif"), QStringLiteral(".tiff"),
    };
    if (!name.startsWith(QStringLiteral("entry-")))
        return false;
    // The last dot divides the name, and the part before it, "entry-" included, must itself be a
    // valid identifier. For "entry-ab.png" the dot is at 8, "entry-ab" is checked and ".png" is
    // looked up. The comparison is case-sensitive, so ".PNG" is refused.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || !IsValidNodeId(name.left(dot)))
        return false;
    const QString ext = name.mid(dot);
    for (const QString &e : extensions)
        if (ext == e)
            return true;
    return false;
}

// Decimal digits only; anything else, negative values included, is -1.
int ReadPosition(const QString &value)
{
    // Nine digits give at most 999999999, which fits an int; a tenth could overflow the sum below.
    // The empty case also covers a missing attribute.
    if (value.isEmpty() || value.size() > 9)
        return -1;
    int n = 0;
    for (QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // For "12" n goes from 0 to 1 and then to 1 * 10 + 2 = 12.
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

// A missing attribute and an empty one both give an empty string. Text that decodes but is not in
// canonical form is refused, with the attribute named in the message.
QString OptionalBase64(const XmlNode &element, const QString &name)
{
    const QString value = element.attribute(name);
    if (value.isEmpty())
        return QString();
    bool canonical = false;
    const QString text = DecodeBase64Text(value, canonical);
    if (!canonical)
        throw ENvProject(QStringLiteral("Invalid People and Places data: ") + name);
    return text;
}

// Only the attribute's presence is required; its value may be empty. This tells a text that is
// empty from one that was lost from the file.
QString RequiredBase64(const XmlNode &element, const QString &name)
{
    if (!element.hasAttribute(name))
        throw ENvProject(QStringLiteral("Missing People and Places data: ") + name);
    return OptionalBase64(element, name);
}

// Builds the register's items apart from the book, so that a refused file
// leaves the book as it was; the items go into the book only once the whole
// file has been read.
class TRegisterReader
{
public:
    explicit TRegisterReader(TNvProject &book) : m_book(book) {}

    // An item waiting to enter the book. The pointer owns the node until ReadRegister releases it,
    // so items still waiting when reading fails are freed with the reader.
    struct TPlaced {
        std::unique_ptr<TNvNode> Node;
        int Position;  // -1: append
    };

    std::vector<TPlaced> People;
    std::vector<TPlaced> Unused;
    TNameDismissals Dismissals;

    // The three sections may come in any order, and a repeated one adds to what was read before.
    // An element with any other name refuses the whole file, instead of being dropped unnoticed at
    // the next write.
    void readRoot(const XmlNode &root)
    {
        ForEachChildElement(root, [&](const XmlNode &element) {
            if (element.qualifiedName == QStringLiteral("items")) {
                readItems(element, nullptr, &People, false);
            } else if (element.qualifiedName == QStringLiteral("unused")) {
                readItems(element, nullptr, &Unused, true);
            } else if (element.qualifiedName == QStringLiteral("dismissed")) {
                TNameDismissal d;
                d.Item = element.attribute(u"item");
                // Only the form of the identifier is checked here, not whether such a node exists.
                if (!IsValidNodeId(d.Item))
                    throw ENvProject(QStringLiteral("Invalid dismissed warning."));
                d.Found = RequiredBase64(element, QStringLiteral("found"));
                Dismissals.append(d);
            } else {
                throw ENvProject(UnknownData);
            }
        });
    }

private:
    // Items of a container: into parent (a folder being read) or, at the
    // top, into the list of items waiting for the book.
    void readItems(const XmlNode &container, TNvNode *parent, std::vector<TPlaced> *top, bool positioned)
    {
        // Exactly one of parent and top is in use: readRoot passes a list and no parent, readItem
        // passes the folder and no list. Together with readItem this forms the recursion that
        // MaxRegisterDepth keeps within bounds.
        ForEachChildElement(container, [&](const XmlNode &element) {
            if (element.qualifiedName != QStringLiteral("item"))
                throw ENvProject(UnknownData);
            std::unique_ptr<TNvNode> node = readItem(element);
            if (parent) {
                parent->Children.Add(node.release());
            } else {
                // Only items of Unused Material carry a place of their own; for the others the
                // order in the file is the order in the tree. A missing or malformed position is
                // no error and means append.
                const int position = positioned ? ReadPosition(element.attribute(u"position")) : -1;
                top->push_back({std::move(node), position});
            }
        });
    }

    // Reads one item with all it contains. The checks on identifier and kind come before the node
    // is made, and any failure throws, which ends the reading of the whole file.
    std::unique_ptr<TNvNode> readItem(const XmlNode &element)
    {
        const QString id = element.attribute(u"id");
        // FindById refuses an identifier the book already uses, and m_ids one that came earlier in
        // this file, whether under "items" or "unused".
        if (!IsValidNodeId(id) || m_book.FindById(id) || m_ids.contains(id))
            throw ENvProject(QStringLiteral("Invalid or repeated People and Places item: ") + id);
        const QString word = element.attribute(u"kind");
        TNvNodeKind kind;
        if (word == QStringLiteral("person"))
            kind = nkPerson;
        else if (word == QStringLiteral("place"))
            kind = nkPlace;
        else if (word == QStringLiteral("folder"))
            kind = nkPeopleFolder;
        else
            throw ENvProject(QStringLiteral("Unknown People and Places kind: ") + word);
        // Entered before the contents are read, so that an item inside a folder cannot repeat the
        // folder's own identifier.
        m_ids.insert(id);

        auto node = std::make_unique<TNvNode>(&m_book, kind, id);
        // The file has no field for this flag, so every item read gets the same value.
        node->PutIncludeInExport(false);
        node->PutTitle(LimitTitle(RequiredBase64(element, QStringLiteral("title"))));
        node->PutText(NormaliseLineEndings(RequiredBase64(element, QStringLiteral("text"))));
        node->PutNotes(NormaliseLineEndings(RequiredBase64(element, QStringLiteral("notes"))));

        if (kind == nkPeopleFolder) {
            // A folder has only items below it. Names, picture and facts belong to persons and
            // places, so the folder is complete here.
            readItems(element, node.get(), nullptr, false);
            return node;
        }

        // The picture name is stored as plain text, not Base64. The writer leaves the attribute
        // out when there is no picture, so one that is present but empty fails the check and
        // refuses the file.
        if (element.hasAttribute(u"image")) {
            node->PutImageName(element.attribute(u"image"));
            if (!ValidEntryPicture(node->ImageName))
                throw ENvProject(QStringLiteral("Invalid copied picture."));
        }
        node->Names = RequiredBase64(element, QStringLiteral("names"));
        if (kind == nkPerson) {
            node->Rank = RequiredBase64(element, QStringLiteral("rank"));
            // Optional because the writer leaves out an empty short name, whereas it writes the
            // rank of every person, even an empty one.
            node->ShortName = OptionalBase64(element, QStringLiteral("short"));
        }
        // Facts are allowed for persons and places, links and changes of title for persons only; a
        // link below a place ends in the last branch and refuses the file. Each list keeps the
        // order of the file.
        ForEachChildElement(element, [&](const XmlNode &child) {
            if (child.qualifiedName == QStringLiteral("fact")) {
                TRegisterFact fact;
                fact.What = RequiredBase64(child, QStringLiteral("what"));
                fact.Value = RequiredBase64(child, QStringLiteral("value"));
                fact.Also = OptionalBase64(child, QStringLiteral("also"));
                node->Facts.append(fact);
            } else if (child.qualifiedName == QStringLiteral("link") && kind == nkPerson) {
                TRegisterLink link;
                link.To = child.attribute(u"to");
                // Whether the target exists cannot be decided yet, because that person may come
                // later in the file. The writer sorts out links without a target.
                if (!IsValidNodeId(link.To))
                    throw ENvProject(QStringLiteral("Invalid link between people."));
                link.Relation = RequiredBase64(child, QStringLiteral("relation"));
                node->Links.append(link);
            } else if (child.qualifiedName == QStringLiteral("change") && kind == nkPerson) {
                TRegisterTitleChange change;
                change.From = child.attribute(u"from");
                if (!IsValidNodeId(change.From))
                    throw ENvProject(QStringLiteral("Invalid change of title position."));
                change.Rank = RequiredBase64(child, QStringLiteral("rank"));
                node->TitleChanges.append(change);
            } else {
                throw ENvProject(UnknownData);
            }
        });
        return node;
    }

    TNvProject &m_book;
    // Identifiers of all items read so far from this file, at every depth.
    QSet<QString> m_ids;
};

// Turns the register of a book into the bytes of the file, in the form TRegisterReader accepts; a
// change to one needs the matching change to the other. The output gathers in m_out, so each write
// takes a new writer.
class TRegisterWriter
{
public:
    explicit TRegisterWriter(const TNvProject &book) : m_book(book) {}

    QByteArray build()
    {
        m_out.xml().writeStartElement(QStringLiteral("people-and-places"));
        m_out.attribute(QStringLiteral("version"), QStringLiteral("1"));
        m_out.xml().writeStartElement(QStringLiteral("items"));
        writeChildren(m_book.PeopleNode, false);
        m_out.xml().writeEndElement();
        // The section is left out when it would be empty, while "items" is written even without
        // contents.
        if (HasRegisterChild(m_book.UnusedNode)) {
            m_out.xml().writeStartElement(QStringLiteral("unused"));
            writeChildren(m_book.UnusedNode, true);
            m_out.xml().writeEndElement();
        }
        for (const TNameDismissal &d : m_book.NameDismissals) {
            m_out.xml().writeEmptyElement(QStringLiteral("dismissed"));
            m_out.attribute(QStringLiteral("item"), d.Item);
            m_out.base64Attribute(QStringLiteral("found"), d.Found);
        }
        m_out.xml().writeEndElement();
        return m_out.finish();
    }

private:
    void writeChildren(const TNvNode *container, bool positioned)
    {
        // The index counts every child, including those passed over, so a position is the true
        // place in the container. With other kinds at 0 and 2, a person at 1 and a place at 3, the
        // positions written are 1 and 3.
        for (int i = 0; i < container->GetChildCount(); ++i) {
            const TNvNode *node = container->GetChild(i);
            if (IsRegisterKind(node->Kind))
                writeItem(node, positioned ? i : -1);
        }
    }

    void writeItem(const TNvNode *node, int position)
    {
        QXmlStreamWriter &xml = m_out.xml();
        const bool person = node->Kind == nkPerson;
        const bool folder = node->Kind == nkPeopleFolder;
        xml.writeStartElement(QStringLiteral("item"));
        m_out.attribute(QStringLiteral("id"), node->Id);
        m_out.attribute(QStringLiteral("kind"), KindWord(node->Kind));
        // Nested items and those of People and Places come with -1 and get no position.
        if (position >= 0)
            m_out.attribute(QStringLiteral("position"), QString::number(position));
        m_out.base64Attribute(QStringLiteral("title"), node->Title);
        m_out.base64Attribute(QStringLiteral("text"), node->Text());
        m_out.base64Attribute(QStringLiteral("notes"), node->Notes);
        if (folder) {
            // Contents of a folder need no positions even in Unused Material, since their order in
            // the file is enough.
            writeChildren(node, false);
        } else {
            if (!node->ImageName.isEmpty())
                m_out.attribute(QStringLiteral("image"), node->ImageName);
            m_out.base64Attribute(QStringLiteral("names"), node->Names);
            if (person) {
                m_out.base64Attribute(QStringLiteral("rank"), node->Rank);
                if (!node->ShortName.isEmpty())
                    m_out.base64Attribute(QStringLiteral("short"), node->ShortName);
                for (const TRegisterTitleChange &change : node->TitleChanges) {
                    xml.writeEmptyElement(QStringLiteral("change"));
                    m_out.attribute(QStringLiteral("from"), change.From);
                    m_out.base64Attribute(QStringLiteral("rank"), change.Rank);
                }
                for (const TRegisterLink &link : node->Links) {
                    // A link whose target is gone or is no longer a person is left out of the file
                    // only. The list in memory keeps it, so it disappears when the book is next
                    // read.
                    const TNvNode *target = m_book.FindById(link.To);
                    if (!target || target->Kind != nkPerson)
                        continue;
                    xml.writeEmptyElement(QStringLiteral("link"));
                    m_out.attribute(QStringLiteral("to"), link.To);
                    m_out.base64Attribute(QStringLiteral("relation"), link.Relation);
                }
            }
            for (const TRegisterFact &fact : node->Facts) {
                xml.writeEmptyElement(QStringLiteral("fact"));
                m_out.base64Attribute(QStringLiteral("what"), fact.What);
                m_out.base64Attribute(QStringLiteral("value"), fact.Value);
                // Left out when empty, which the reader takes as an empty remark.
                if (!fact.Also.isEmpty())
                    m_out.base64Attribute(QStringLiteral("also"), fact.Also);
            }
        }
        xml.writeEndElement();
    }

    const TNvProject &m_book;
    TSideFileWriter m_out;
};

} // namespace

// Loads the register into a book whose other items are already there: repeated identifiers are
// looked for among them, and positions in Unused Material count them. Nothing enters the tree
// until readRoot has returned without an exception.
void TNvProject::ReadRegister()
{
    NameDismissals.clear();
    RegisterDirty = false;
    const std::optional<XmlDocument> document = ReadSideFile(*this, FileName, MaxRegisterDepth);
    // No document means an empty register, not an error; the dismissals were cleared above for
    // this case.
    if (!document)
        return;
    const XmlNode &root = document->root;
    if (root.qualifiedName != QStringLiteral("people-and-places") || root.attribute(u"version") != QStringLiteral("1"))
        throw ENvProject(QStringLiteral("Unsupported People and Places file."));
    TRegisterReader reader(*this);
    reader.readRoot(root);

    for (TRegisterReader::TPlaced &item : reader.People)
        PeopleNode->Children.Add(item.Node.release());
    for (TRegisterReader::TPlaced &item : reader.Unused) {
        // Counted anew for every item because the list grows. Items come in rising positions, so
        // each finds those before it in place: with two other items present, positions 1 and 3
        // insert between them and then at the end (count is 3 by then). A position beyond the end
        // appends.
        const int count = UnusedNode->GetChildCount();
        const int index = item.Position >= 0 && item.Position <= count ? item.Position : count;
        UnusedNode->Children.Insert(index, item.Node.release());
    }
    NameDismissals = reader.Dismissals;
    // Set again after the insertions, so that a register just read does not count as changed.
    RegisterDirty = false;
}

void TNvProject::WriteRegister()
{
    const bool unusedRegister = HasRegisterChild(UnusedNode);
    // Any one reason is enough to write the whole file again. The texts of Unused Material matter
    // only if a register item lies there, though a changed text of another kind beside it then
    // also leads to a write.
    if (!RegisterDirty && !Modified && !AnyDirty(PeopleNode) && !(unusedRegister && AnyDirty(UnusedNode)))
        return;
    // A book that never had a register gets no file. If DiskState knows the file, an empty
    // register is still written, or the items removed from the book would come back at the next
    // reading.
    if (PeopleNode->GetChildCount() == 0 && !unusedRegister && NameDismissals.isEmpty()
        && DiskState.IndexOfName(FileName) < 0) {
        SavedFlag(RegisterDirty);
        return;
    }
    // The flags are dealt with only after this call, so if it throws, the changes still count as
    // unsaved and the next attempt writes them.
    WriteCheckedStream(SideFilePath(*this, FileName), TRegisterWriter(*this).build());
    SavedFlag(RegisterDirty);
    const auto saved = [this](TNvNode *node) {
        SavedFlag(node->m_textDirty);
        SavedFlag(node->m_notesDirty);
    };
    ForSubtree(PeopleNode, saved);
    // Other kinds in Unused Material were not written here, so their flags must stay as they are,
    // or their changes would be taken for saved.
    for (TNvNode *child : UnusedNode->Children)
        if (IsRegisterKind(child->Kind))
            ForSubtree(child, saved);
}
