// The item transfer stream: what a copied item carries into another book or
// back into its own, where pasted items go, and streams that are damaged,
// cut short or crafted to exhaust the reader.
#include "BookFolderSupport.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

using namespace booktest;

namespace {

// Builds streams by hand, field by field.
class Bytes
{
public:
    // Appends the four bytes of the value in little-endian order whatever the host is, so 1
    // becomes 01 00 00 00. Returning the object lets a record be written as one chain of calls in
    // field order.
    Bytes &Int(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
        return *this;
    }
    // A string is its byte length as a four-byte integer, then the bytes with no terminator.
    // "Pasted" therefore takes 10 bytes and an empty string is just four zero bytes.
    Bytes &Str(const QByteArray &s)
    {
        Int(qint32(s.size()));
        data.append(s);
        return *this;
    }
    Bytes &Raw(const QByteArray &s)
    {
        data.append(s);
        return *this;
    }
    QByteArray data;
};

// One item record as the stream holds it. The defaults describe a valid scene, so a test changes a
// single field and knows that this field alone decides the outcome. Numeric fields are plain
// integers so that out-of-range kinds, flags and counts can be written too.
struct Item
{
    int kind = nkScene;
    QByteArray title = "Pasted";
    QByteArray text = "<- Text";
    QByteArray notes;
    int exported = 1;
    int flag = 0;
    int facts = -1;  // persons and places: the fact count written
    QByteArray ext;
    QByteArray picture;
    QList<Item> children;
    // The sentinel has to be a value no case wants to write: -1 and 10001 are both used as false
    // counts, so neither could stand for "not set".
    qint32 childCount = INT32_MIN;  // INT32_MIN: the number of children
};

// Writes an item and then its children depth first, each child complete before the next. Field
// order is the format itself: moving one call shifts the bytes that follow, and the reader would
// take them for other fields.
void WriteItem(Bytes &b, const Item &item, int version)
{
    b.Int(item.kind).Str(item.title).Str(item.text).Str(item.notes).Int(item.exported).Int(item.flag);
    // The block depends on the fact count and not on the kind, so a person or place must set facts
    // to 0 or more. With 0 the three name strings and a zero count are still written; with -1
    // nothing is.
    if (item.facts >= 0) {
        b.Str("Other").Str("Rank").Str("Short").Int(item.facts);
        for (int i = 0; i < item.facts; ++i) {
            b.Str("What").Str("Value");
            // Version 4 added a third string to a fact. Under version 3 a fact is only "What" and
            // "Value".
            if (version >= 4)
                b.Str("Also");
        }
    }
    b.Str(item.ext).Str(item.picture);
    // The declared count may differ from the children that follow, which lets a stream claim 10001
    // children while carrying none.
    b.Int(item.childCount != INT32_MIN ? item.childCount : qint32(item.children.size()));
    for (const Item &child : item.children)
        WriteItem(b, child, version);
}

// Builds a whole stream whose header grows with the version: version 1 has only the magic string,
// version 2 adds the session, version 3 the item count. Versions 1 and 2 carry no count, so they
// suit a single item. Passing a count overrides the true one in the header, while the items
// written stay the same.
QByteArray Stream(const QList<Item> &items, int version = 4, const QByteArray &session = QByteArray(),
                  qint32 count = INT32_MIN)
{
    Bytes b;
    b.Str("TMBITEM" + QByteArray::number(version));
    if (version >= 2)
        b.Str(session);
    if (version >= 3)
        b.Int(count != INT32_MIN ? count : qint32(items.size()));
    for (const Item &item : items)
        WriteItem(b, item, version);
    return b.data;
}

// Makes a real, small PNG in memory. Solid colours give different bytes, so comparing files tells
// one picture from another.
QByteArray PngBytes(Qt::GlobalColor colour)
{
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes PNG bytes whatever extension the path has, and returns the path so the call can sit
// inside AddPicture or SetEntryPicture.
QString PictureFile(const QString &path, Qt::GlobalColor colour)
{
    WriteBytes(path, PngBytes(colour));
    return path;
}

// The shape of a tree, for telling that a refused paste changed nothing.
QString Shape(const TNvNode *node)
{
    // Builds a nested string from kind, Id and children in order: a node of kind 2 with Id "abc"
    // and no children gives "2abc()". Adding, removing, moving or converting a node changes it,
    // but an edited title or text does not.
    QString out = QString::number(node->Kind) + node->Id + QLatin1Char('(');
    for (const TNvNode *child : node->Children)
        out += Shape(child);
    return out + QLatin1Char(')');
}

// Holds two saved books, so one test can paste both within a book and across books. The node
// pointers belong to the trees of book and other; after a book is cleared or reopened, nodes must
// be looked up again.
class TransferTest : public BookFolderTest
{
protected:
    void SetUp() override
    {
        BookFolderTest::SetUp();
        MakeBook();
        chapter = book.GetChapter(0);
        scene = chapter->GetChild(0);
        // The second book gets its folder before it has content, and the later Save writes the
        // chapter and scene into it.
        other.SaveAs(Path(QStringLiteral("Other.tmblproj")));
        otherChapter = other.AddChapter(QStringLiteral("Theirs"), -1);
        otherScene = otherChapter->AddScene(QStringLiteral("Their scene"), -1);
        other.Save();
    }

    void TearDown() override
    {
        other.Clear();
        BookFolderTest::TearDown();
    }

    // Covers all four top trees, so an item that landed in the wrong one would show as well.
    QString AllShapes(const TNvProject &b) const
    {
        return Shape(b.RootNode) + Shape(b.ResearchNode) + Shape(b.UnusedNode) + Shape(b.PeopleNode);
    }

    TNvProject other;
    TNvNode *chapter = nullptr;
    TNvNode *scene = nullptr;
    TNvNode *otherChapter = nullptr;
    TNvNode *otherScene = nullptr;
};

} // namespace

TEST_F(TransferTest, AChapterTravelsWithItsScenesTextsAndPictures)
{
    // Added at the end of the chapter, behind its two scenes, which is why the pasted picture is
    // looked for at index 2.
    TNvNode *picture = book.AddPicture(QStringLiteral("Map"), PictureFile(Path(QStringLiteral("m.png")), Qt::red), -1, chapter);
    scene->SetIncludeInExport(false);
    scene->SceneDetails.Day = QStringLiteral("Day 2");
    QByteArray stream;
    book.CopyItemToStream(chapter, stream);

    QList<TNvNode *> added;
    // nkRoot as the expected kind accepts whatever the stream holds; a specific kind must match
    // the contents, as PastedItemsGoAtOrAfterTheTarget shows.
    TNvNode *pasted = other.PasteItemsFromStream(stream, other.RootNode, nkRoot, false, &added);
    ASSERT_EQ(added, QList<TNvNode *>{pasted});
    EXPECT_EQ(pasted->Parent(), other.RootNode);
    EXPECT_EQ(other.GetChapter(1), pasted);
    // A paste makes new nodes with Ids of their own, so an item can return to its own book without
    // clashing with the original.
    EXPECT_NE(pasted->Id, chapter->Id);
    ASSERT_EQ(pasted->GetChildCount(), 3);
    const TNvNode *s = pasted->GetChild(0);
    EXPECT_EQ(s->Title, scene->Title);
    EXPECT_EQ(s->Text(), scene->Text());
    EXPECT_EQ(s->Notes, scene->Notes);
    EXPECT_FALSE(s->IncludeInExport);
    EXPECT_TRUE(s->SceneDetails.Day.isEmpty()) << "scene details are not carried";
    const TNvNode *p = pasted->GetChild(2);
    // The picture file is named after the new Id, not the source's, so the copy has its own file
    // with the same bytes.
    EXPECT_EQ(p->ImageName, p->Id + QStringLiteral(".png"));
    EXPECT_EQ(ReadBytes(p->ImageFile()), ReadBytes(picture->ImageFile()));
    EXPECT_TRUE(other.Modified);

    other.Save();
    // The text is taken out before Clear, because s points into the tree that Clear empties.
    // Reloading then shows that the pasted content reached the disk and not just memory.
    const QString text = s->Text();
    other.Clear();
    other.LoadFromFolder(Path(QStringLiteral("Other.tmblproj")), {});
    EXPECT_EQ(other.GetChapter(1)->GetChild(0)->Text(), text);
    EXPECT_FALSE(other.GetChapter(1)->GetChild(2)->ImageFile().isEmpty());
}

TEST_F(TransferTest, APersonTravelsWithNamesFactsAndPictureButNotLinks)
{
    TNvNode *ann = book.AddPerson(QStringLiteral("Ann"), -1, nullptr);
    TNvNode *bob = book.AddPerson(QStringLiteral("Bob"), -1, nullptr);
    ann->Names = QStringLiteral("Annie");
    ann->Rank = QStringLiteral("Lady");
    ann->ShortName = QStringLiteral("A.");
    ann->Facts = {{QStringLiteral("Born"), QStringLiteral("1801"), QStringLiteral("Bath")},
                  {QStringLiteral("Eyes"), QStringLiteral("grey"), QString()}};
    // Links and title changes refer by Id to other nodes of this book, here Bob and the scene.
    // Neither is part of the copied item, and the pasted person is expected to hold neither.
    ann->Links.append({bob->Id, QStringLiteral("sister")});
    ann->TitleChanges.append({scene->Id, QStringLiteral("Duchess")});
    book.SetEntryPicture(ann, PictureFile(Path(QStringLiteral("a.jpg")), Qt::blue));
    QByteArray stream;
    book.CopyItemToStream(ann, stream);

    TNvNode *pasted = other.PasteItemFromStream(stream, other.PeopleNode, nkPerson, true);
    EXPECT_EQ(pasted->Parent(), other.PeopleNode);
    EXPECT_EQ(pasted->Names, QStringLiteral("Annie"));
    EXPECT_EQ(pasted->Rank, QStringLiteral("Lady"));
    EXPECT_EQ(pasted->ShortName, QStringLiteral("A."));
    ASSERT_EQ(pasted->Facts.size(), 2);
    EXPECT_EQ(pasted->Facts[0].Also, QStringLiteral("Bath"));
    EXPECT_TRUE(pasted->Links.isEmpty());
    EXPECT_TRUE(pasted->TitleChanges.isEmpty());
    // Unlike a picture node, a person's picture file has a name starting with "entry-". The
    // extension is kept from the source, and the rest must differ from the source's name.
    EXPECT_TRUE(pasted->ImageName.startsWith(QStringLiteral("entry-")));
    EXPECT_TRUE(pasted->ImageName.endsWith(QStringLiteral(".jpg")));
    EXPECT_NE(pasted->ImageName, ann->ImageName);
    EXPECT_EQ(ReadBytes(pasted->ImageFile()), ReadBytes(ann->ImageFile()));
    EXPECT_TRUE(other.RegisterDirty);
}

// Colour flags survive only a paste back into the book they came from, in
// the same session, from the pasteboard.
TEST_F(TransferTest, ColourFlagsSurviveOnlyWithinOneSession)
{
    scene->SetColourFlag(5);
    QByteArray stream;
    book.CopyItemToStream(scene, stream);
    // The pastes are stored as functions and run in table order by the loop below. The case that
    // reopens the book comes last, since it ends the session that the earlier cases rely on.
    const struct {
        const char *name;
        std::function<TNvNode *()> paste;
        int flag;
    } cases[] = {
        {"same book, pasteboard", [&] { return book.PasteItemFromStream(stream, scene, nkRoot, false); }, 5},
        {"same book, flags reset", [&] { return book.PasteItemFromStream(stream, scene, nkRoot, true); }, 0},
        {"another book", [&] { return other.PasteItemFromStream(stream, otherScene, nkRoot, false); }, 0},
        {"a stream of version 1",
         [&] {
             // A version 1 stream has no session field, so its flag of 5 cannot be tied to this
             // session and is dropped.
             Item item;
             item.flag = 5;
             return book.PasteItemFromStream(Stream({item}, 1), scene, nkRoot, false);
         },
         0},
        {"the same book in a new session",
         [&] {
             // The folder is copied out first because the book is about to be reopened. The target
             // is then fetched anew through GetChapter, as scene may no longer point to a live
             // node.
             const QString folder = book.Folder;
             book.Save();
             Reopen(folder);
             return book.PasteItemFromStream(stream, book.GetChapter(0), nkRoot, false);
         },
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.paste()->ColourFlag, c.flag);
    }
}

TEST_F(TransferTest, PastedItemsGoAtOrAfterTheTarget)
{
    QByteArray sceneStream, chapterStream, noteStream, pairStream;
    book.CopyItemToStream(scene, sceneStream);
    book.CopyItemToStream(book.GetChapter(1), chapterStream);
    book.CopyItemToStream(book.ResearchNode->GetChild(0), noteStream);
    book.CopyItemsToStream({scene, book.GetChapter(1)}, pairStream);
    // Targets are functions because accepted pastes stay in the other book and change it for later
    // cases. An empty refusal means that the paste must succeed and check then examines the
    // result.
    const struct {
        const char *name;
        const QByteArray &stream;
        std::function<TNvNode *()> target;
        std::function<void(TNvNode *)> check;
        QString refusal;
    } cases[] = {
        {"a scene onto a scene goes right after it", sceneStream, [&] { return other.GetChapter(0)->GetChild(0); },
         [&](TNvNode *n) { EXPECT_EQ(n->IndexInParent(), 1); EXPECT_EQ(n->Parent(), other.GetChapter(0)); }, {}},
        {"a scene onto a chapter is appended", sceneStream, [&] { return other.GetChapter(0); },
         [&](TNvNode *n) { EXPECT_EQ(n->IndexInParent(), other.GetChapter(0)->GetChildCount() - 1); }, {}},
        {"a note onto a chapter becomes an exported scene", noteStream, [&] { return other.GetChapter(0); },
         [&](TNvNode *n) { EXPECT_EQ(n->Kind, nkScene); EXPECT_TRUE(n->IncludeInExport); }, {}},
        {"a scene onto Research Notes becomes a note", sceneStream, [&] { return other.ResearchNode; },
         [&](TNvNode *n) { EXPECT_EQ(n->Kind, nkNote); EXPECT_FALSE(n->IncludeInExport); }, {}},
        {"a chapter onto a scene", chapterStream, [&] { return other.GetChapter(0)->GetChild(0); }, {},
         QStringLiteral("This item cannot be placed here. Select a suitable chapter or folder.")},
        {"a scene and a chapter onto a chapter", pairStream, [&] { return other.GetChapter(0); }, {},
         QStringLiteral("These items cannot all be placed here.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since earlier accepted pastes have already altered the tree.
        const QString before = AllShapes(other);
        if (c.refusal.isEmpty()) {
            c.check(other.PasteItemFromStream(c.stream, c.target(), nkRoot, false));
        } else {
            EXPECT_EQ(MessageOf([&] { other.PasteItemFromStream(c.stream, c.target(), nkRoot, false); }), c.refusal);
            EXPECT_EQ(AllShapes(other), before);
        }
    }
    // The same note is accepted on a chapter when nkRoot is given, so the refusal here comes from
    // the kind named by the caller and not from the placement.
    EXPECT_EQ(MessageOf([&] { other.PasteItemFromStream(noteStream, otherChapter, nkScene, false); }),
              QStringLiteral("The dragged item kind does not match its contents."));
    // The pair is a scene and a chapter: one item that does not match the named kind is enough to
    // refuse them all.
    EXPECT_EQ(MessageOf([&] { other.PasteItemFromStream(pairStream, otherChapter, nkScene, false); }),
              QStringLiteral("The dragged item kind does not match its contents."));
}

// Each damaged or crafted stream is refused with its message, and the book
// stays exactly as it was.
TEST_F(TransferTest, BadStreamsAreRefusedAndChangeNothing)
{
    Item scene0;
    Item picture;
    picture.kind = nkPicture;
    picture.ext = ".png";
    picture.picture = PngBytes(Qt::red);
    Item person;
    person.kind = nkPerson;
    // Zero and not -1, so that the name strings and fact count a person record needs are present
    // and only the intended damage is met.
    person.facts = 0;
    // Takes the item by value, so the change stays in the copy and the shared valid items serve
    // the next case unspoiled.
    auto with = [](Item item, const std::function<void(Item &)> &change) {
        change(item);
        return item;
    };
    // Wraps a note in 64 folders. The first pass gives a folder holding a note, two levels; each
    // further pass adds one around it, ending at 65, one more than is allowed.
    Item deep = scene0;
    for (int level = 0; level < 64; ++level) {
        Item parent;
        parent.kind = nkNoteFolder;
        deep.kind = level == 0 ? nkNote : nkNoteFolder;
        parent.children = {deep};
        deep = parent;
    }
    Item chapterItem;
    chapterItem.kind = nkChapter;
    // The chapter's 10000 children pass the limit on children, but with the chapter itself the
    // stream holds 10001 items, so it is the total over the whole tree that refuses it.
    Item wide;
    wide.kind = nkChapter;
    wide.children = QList<Item>(10000, scene0);

    // Messages are compared in full, so a case also shows which check answered. For "plain text",
    // the letters "Hell" are read as a length of 1819043144, far beyond the 18 bytes there, so it
    // fails as a string before the magic is compared.
    const struct {
        const char *name;
        QByteArray stream;
        QString message;
    } cases[] = {
        {"empty", QByteArray(), QStringLiteral("The copied item is empty or exceeds 64 MB.")},
        {"other magic", Bytes().Str("TMBITEM5").Int(1).data, QStringLiteral("This is not an Amblet item.")},
        {"plain text", QByteArray("Hello there, world"), QStringLiteral("Invalid or incomplete copied item.")},
        {"one byte more", Stream({scene0}) + '\0', QStringLiteral("Unexpected data after the copied item.")},
        {"one byte less", Stream({scene0}).chopped(1), QStringLiteral("The copied item is incomplete.")},
        {"no items", Stream({}, 4, {}, 0), QStringLiteral("Invalid number of copied items.")},
        {"too many items", Stream({scene0}, 4, {}, 10001), QStringLiteral("Invalid number of copied items.")},
        {"negative count", Stream({scene0}, 4, {}, -5), QStringLiteral("Invalid number of copied items.")},
        {"huge string", Bytes().Str("TMBITEM4").Int(0x7fffffff).data, QStringLiteral("Invalid or incomplete copied item.")},
        {"negative string", Bytes().Str("TMBITEM4").Int(-1).data, QStringLiteral("Invalid or incomplete copied item.")},
        {"export 2", Stream({with(scene0, [](Item &i) { i.exported = 2; })}), QStringLiteral("Invalid item attributes.")},
        {"flag 7", Stream({with(scene0, [](Item &i) { i.flag = 7; })}), QStringLiteral("Invalid item attributes.")},
        {"a part", Stream({with(scene0, [](Item &i) { i.kind = nkPart; })}), QStringLiteral("Invalid copied item kind.")},
        {"kind 13", Stream({with(scene0, [](Item &i) { i.kind = 13; })}), QStringLiteral("Unknown copied item kind.")},
        {"kind -1", Stream({with(scene0, [](Item &i) { i.kind = -1; })}), QStringLiteral("Unknown copied item kind.")},
        {"person in version 2", Stream({person}, 2), QStringLiteral("Invalid copied item kind.")},
        {"65 levels", Stream({deep}), QStringLiteral("This item contains too many nested items.")},
        {"10001 items", Stream({wide}), QStringLiteral("This item contains too many nested items.")},
        {"1001 facts", Stream({with(person, [](Item &i) { i.facts = 1001; })}), QStringLiteral("Too many copied facts.")},
        {"picture without data", Stream({with(picture, [](Item &i) { i.picture.clear(); })}), QStringLiteral("Invalid copied picture.")},
        {"picture in capitals", Stream({with(picture, [](Item &i) { i.ext = ".PNG"; })}), QStringLiteral("Invalid copied picture.")},
        {"an SVG picture", Stream({with(picture, [](Item &i) { i.ext = ".svg"; })}), QStringLiteral("Invalid copied picture.")},
        {"a path as extension", Stream({with(picture, [](Item &i) { i.ext = "/../../x.png"; })}), QStringLiteral("Invalid copied picture.")},
        {"a person's picture as a path", Stream({with(person, [](Item &i) { i.ext = "/x.png"; i.picture = "data"; })}),
         QStringLiteral("Invalid copied picture.")},
        {"a person with an extension alone", Stream({with(person, [](Item &i) { i.ext = ".png"; })}),
         QStringLiteral("Unexpected picture data.")},
        {"a chapter with picture data", Stream({with(scene0, [](Item &i) { i.kind = nkChapter; i.ext = ".png"; i.picture = "x"; })}),
         QStringLiteral("Unexpected picture data.")},
        {"negative children", Stream({with(scene0, [](Item &i) { i.childCount = -1; })}),
         QStringLiteral("Too many copied children.")},
        {"too many children", Stream({with(scene0, [](Item &i) { i.kind = nkChapter; i.childCount = 10001; })}),
         QStringLiteral("Too many copied children.")},
        {"a chapter inside a scene", Stream({with(scene0, [&](Item &i) { i.children = {chapterItem}; })}),
         QStringLiteral("Invalid copied item structure.")},
        // A second picture refused after the first was read: nothing is written.
        {"second item bad", Stream({picture, with(picture, [](Item &i) { i.ext = ".exe"; })}), QStringLiteral("Invalid copied picture.")},
    };
    // One snapshot serves the whole table, because no case may change the book.
    const QString before = AllShapes(book);
    const QStringList pictures = QDir(book.Folder + QStringLiteral("/pictures")).entryList(QDir::Files);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageOf([&] { book.PasteItemsFromStream(c.stream, chapter, nkRoot, false, nullptr); }).toStdString(),
                  c.message.toStdString());
        EXPECT_EQ(AllShapes(book), before);
        // A bad stream is no sign that the book's own files are damaged, so saving must stay
        // possible.
        EXPECT_FALSE(book.SavingSuspended);
    }
    // Comparing the file names catches a picture written before a later item was refused, which
    // the tree shapes would not show.
    EXPECT_EQ(QDir(book.Folder + QStringLiteral("/pictures")).entryList(QDir::Files), pictures);
    EXPECT_TRUE(InStep(book));
}

TEST_F(TransferTest, AStreamCutAtAnyByteIsRefused)
{
    TNvNode *ann = book.AddPerson(QStringLiteral("Ann"), -1, nullptr);
    ann->Facts.append({QStringLiteral("Born"), QStringLiteral("1801"), QStringLiteral("Bath")});
    book.SetEntryPicture(ann, PictureFile(Path(QStringLiteral("a.png")), Qt::blue));
    book.AddPicture(QStringLiteral("Map"), PictureFile(Path(QStringLiteral("m.png")), Qt::red), -1, chapter);
    QByteArray stream;
    // A chapter with scenes and a picture, plus a person with a fact and a picture, puts many
    // kinds of field in the stream, so the cuts fall inside all of them.
    book.CopyItemsToStream({chapter, ann}, stream);
    const QString before = AllShapes(other);
    // Stops one short of the full size, as the whole stream is well formed. No shorter piece can
    // pass as a smaller valid stream, because the counts ahead of the items promise more than is
    // left.
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        const QString message = MessageOf([&] { other.PasteItemsFromStream(stream.left(cut), otherChapter, nkRoot, false, nullptr); });
        // Either message may come, depending on whether the cut falls in a number or in a string.
        // The assertion ends the test at the first bad cut rather than reporting thousands.
        ASSERT_TRUE(message == QStringLiteral("The copied item is incomplete.")
                    || message == QStringLiteral("Invalid or incomplete copied item.")
                    || (cut == 0 && message == QStringLiteral("The copied item is empty or exceeds 64 MB.")))
            << cut << ": " << message.toStdString();
    }
    EXPECT_EQ(AllShapes(other), before);
    // The other book never had a picture, so even an empty pictures folder would show that a
    // refused paste had begun to write.
    EXPECT_FALSE(QDir(other.Folder + QStringLiteral("/pictures")).exists());
    // Whole, it is refused only for its placement, before any picture is written.
    EXPECT_EQ(MessageOf([&] { other.PasteItemsFromStream(stream, otherChapter, nkRoot, false, nullptr); }),
              QStringLiteral("These items cannot all be placed here."));
    EXPECT_FALSE(QDir(other.Folder + QStringLiteral("/pictures")).exists());
}

TEST_F(TransferTest, OlderStreamsAreRead)
{
    Item note;
    note.kind = nkNote;
    note.title = "Old note";
    TNvNode *v1 = book.PasteItemFromStream(Stream({note}, 1), book.ResearchNode, nkRoot, false);
    EXPECT_EQ(v1->Title, QStringLiteral("Old note"));
    Item place;
    place.kind = nkPlace;
    place.facts = 2;
    // A version 3 fact has two strings. Were a third expected, the second fact's "What" would be
    // taken for the first one's Also and everything after it would shift, so checking the second
    // fact shows that the reader kept in step.
    TNvNode *v3 = book.PasteItemFromStream(Stream({place}, 3), book.PeopleNode, nkRoot, false);
    ASSERT_EQ(v3->Facts.size(), 2);
    EXPECT_EQ(v3->Facts[1].Value, QStringLiteral("Value"));
    EXPECT_TRUE(v3->Facts[1].Also.isEmpty());
    EXPECT_EQ(v3->Names, QStringLiteral("Other"));
}

TEST_F(TransferTest, CopyingRefusesWhatCannotTravel)
{
    TNvNode *picture = book.AddPicture(QStringLiteral("Map"), PictureFile(Path(QStringLiteral("m.png")), Qt::red), -1, chapter);
    // F0 with F1 to F64 nested inside makes 65 levels, the same limit that a pasted stream meets.
    // The variable top keeps the outermost folder while nested moves inwards.
    TNvNode *nested = book.AddNoteFolder(QStringLiteral("F0"), -1, nullptr);
    TNvNode *top = nested;
    for (int i = 1; i < 65; ++i)
        nested = book.AddNoteFolder(QStringLiteral("F%1").arg(i), -1, nested);
    QByteArray stream;
    const struct {
        const char *name;
        std::function<void()> copy;
        QString message;
    } cases[] = {
        {"nothing", [&] { book.CopyItemsToStream({}, stream); }, QStringLiteral("Select an item in an open book first.")},
        {"another book's item", [&] { book.CopyItemToStream(otherScene, stream); }, QStringLiteral("Select an item in an open book first.")},
        {"a top folder", [&] { book.CopyItemToStream(book.ResearchNode, stream); },
         QStringLiteral("Select a chapter, scene, research folder, note, picture, person or place.")},
        {"too many", [&] { book.CopyItemsToStream(QList<TNvNode *>(10001, scene), stream); }, QStringLiteral("Too many items.")},
        {"65 levels", [&] { book.CopyItemToStream(top, stream); }, QStringLiteral("This item contains too many nested items.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageOf(c.copy), c.message);
    }

    // A locked book still lets items out; one whose picture changed on
    // disk does not, and its saving is suspended.
    book.Save();
    // The chapter holds the picture, so this copy has to succeed before the file is overwritten
    // below.
    book.SetBookLocked(true);
    EXPECT_NO_THROW(book.CopyItemToStream(chapter, stream));
    // Writes straight over the book's own picture file, behind the book's back, with different
    // bytes from those it saved.
    PictureFile(picture->ImageFile(), Qt::green);
    EXPECT_TRUE(MessageOf([&] { book.CopyItemToStream(picture, stream); })
                    .startsWith(QStringLiteral("Outside change: modified file pictures/") + picture->ImageName));
    EXPECT_TRUE(book.SavingSuspended);
    // Suspension outlasts the copy that caused it: even the scene, which has no picture, can no
    // longer be copied. These checks therefore come at the end.
    EXPECT_TRUE(MessageOf([&] { book.CopyItemToStream(scene, stream); }).startsWith(QStringLiteral("Saving is suspended: ")));
}

TEST_F(TransferTest, WhetherAPasteIsPossible)
{
    // The kind is judged together with the target: a scene fits on a scene, since it goes after
    // it, but a chapter does not. A node of another book and a null target are both answered with
    // false.
    const struct {
        TNvNodeKind kind;
        std::function<TNvNode *()> target;
        bool can;
    } cases[] = {
        {nkRoot, [&] { return scene; }, true},
        {nkScene, [&] { return scene; }, true},
        {nkScene, [&] { return book.ResearchNode; }, true},
        {nkChapter, [&] { return scene; }, false},
        {nkChapter, [&] { return chapter; }, true},
        {nkPerson, [&] { return book.PeopleNode; }, true},
        {nkPerson, [&] { return chapter; }, false},
        {nkPart, [&] { return book.RootNode; }, false},
        {nkScene, [&] { return otherChapter; }, false},
        {nkRoot, [&] { return nullptr; }, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(book.CanPasteItemKind(c.kind, c.target()), c.can) << c.kind;
    book.BookLocked = true;
    EXPECT_FALSE(book.CanPasteItemKind(nkRoot, scene));
    QByteArray stream;
    book.CopyItemToStream(scene, stream);
    EXPECT_EQ(MessageOf([&] { book.PasteItemFromStream(stream, chapter, nkRoot, false); }),
              QStringLiteral("The destination book is read-only."));
    // The lock is checked before the destination, so a null target in a locked book still gets the
    // read-only message.
    EXPECT_EQ(MessageOf([&] { book.PasteItemFromStream(stream, nullptr, nkRoot, false); }),
              QStringLiteral("The destination book is read-only."));
    // Once unlocked, a chapter of the other book is refused as a destination although it is a
    // valid node, because it does not belong to this book.
    book.BookLocked = false;
    EXPECT_EQ(MessageOf([&] { book.PasteItemFromStream(stream, otherChapter, nkRoot, false); }),
              QStringLiteral("Select a destination in an open book first."));
    EXPECT_EQ(book.TransferSessionId(), book.Session->SessionId());
    // A project that was never saved or loaded has no session, and the id comes back empty.
    TNvProject none;
    EXPECT_TRUE(none.TransferSessionId().isEmpty());
}
