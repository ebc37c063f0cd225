// The tree's rules in memory: what may hold and move into what, the kind
// changes of a move, adders, deletes, duplicates and the order of People
// and Places.
#include "nvProject.h"

#include <gtest/gtest.h>

namespace {

// The table tests loop over this list for both the moved and the target kind, so 13 entries give
// 169 pairs. A kind left out here would go untested without any failure to show it.
const TNvNodeKind AllKinds[] = {nkRoot, nkChapter, nkScene, nkResearch, nkUnused, nkNote, nkNoteFolder,
                                nkPicture, nkPart, nkPeople, nkPerson, nkPlace, nkPeopleFolder};

// The enum value is used directly as the array index, so the strings must stand in the enum's
// order and cover its whole range. A new kind without a name here would read past the end of the
// array.
const char *KindName(TNvNodeKind k)
{
    static const char *names[] = {"root", "chapter", "scene", "research", "unused", "note", "notefolder",
                                  "picture", "part", "people", "person", "place", "peoplefolder"};
    return names[k];
}

// Builds a node directly instead of going through the book's adders, so fixtures can put a node of
// a chosen kind under a chosen parent. The new node goes to the end of the parent's list, which
// takes it over.
TNvNode *Place(TNvProject &book, TNvNode *parent, TNvNodeKind kind, const char *title)
{
    auto *node = new TNvNode(&book, kind);
    node->PutTitle(QString::fromLatin1(title));
    // Only chapters, scenes and parts start as exported. A picture starts with the flag off, so
    // the true that the move table expects for a picture in a chapter has to come from the move.
    node->PutIncludeInExport(kind == nkChapter || kind == nkScene || kind == nkPart);
    parent->Children.Add(node);
    return node;
}

// One target of every kind, and one node of every movable kind to move.
struct Tree
{
    TNvProject book;
    // Both arrays are indexed by kind, so their size has to cover the highest enum value. The
    // root, Research, Unused and People nodes exist once per book and therefore stand in both
    // arrays; every other kind gets two separate nodes, so those moves never aim at the node
    // itself.
    TNvNode *targets[13] = {};
    TNvNode *moved[13] = {};

    Tree()
    {
        TNvNode *chapterT = Place(book, book.RootNode, nkChapter, "chapter T");
        targets[nkRoot] = book.RootNode;
        targets[nkChapter] = chapterT;
        targets[nkScene] = Place(book, chapterT, nkScene, "scene T");
        targets[nkResearch] = book.ResearchNode;
        targets[nkUnused] = book.UnusedNode;
        targets[nkNote] = Place(book, book.ResearchNode, nkNote, "note T");
        targets[nkNoteFolder] = Place(book, book.ResearchNode, nkNoteFolder, "folder T");
        targets[nkPicture] = Place(book, chapterT, nkPicture, "picture T");
        targets[nkPart] = Place(book, book.RootNode, nkPart, "part T");
        targets[nkPeople] = book.PeopleNode;
        targets[nkPerson] = Place(book, book.PeopleNode, nkPerson, "person T");
        targets[nkPlace] = Place(book, book.PeopleNode, nkPlace, "place T");
        targets[nkPeopleFolder] = Place(book, book.PeopleNode, nkPeopleFolder, "people folder T");

        moved[nkRoot] = book.RootNode;
        moved[nkResearch] = book.ResearchNode;
        moved[nkUnused] = book.UnusedNode;
        moved[nkPeople] = book.PeopleNode;
        moved[nkChapter] = Place(book, book.RootNode, nkChapter, "chapter M");
        // The scene sits in chapter M, not in chapter T, so moving it to the chapter target is a
        // real change of parent.
        moved[nkScene] = Place(book, moved[nkChapter], nkScene, "scene M");
        // A set flag gives the later colour check something to lose; with the flag left unset, a
        // conversion that dropped it could go unnoticed.
        moved[nkScene]->PutColourFlag(4);
        moved[nkNote] = Place(book, book.ResearchNode, nkNote, "note M");
        moved[nkNoteFolder] = Place(book, book.ResearchNode, nkNoteFolder, "folder M");
        moved[nkPicture] = Place(book, book.ResearchNode, nkPicture, "picture M");
        moved[nkPart] = Place(book, book.RootNode, nkPart, "part M");
        moved[nkPerson] = Place(book, book.PeopleNode, nkPerson, "person M");
        moved[nkPlace] = Place(book, book.PeopleNode, nkPlace, "place M");
        moved[nkPeopleFolder] = Place(book, book.PeopleNode, nkPeopleFolder, "people folder M");
        // Building the tree may mark the book as changed. Clearing the mark last lets the tests
        // read Modified as the effect of the move alone.
        book.Modified = false;
    }
};

// Gives the order of the direct children as text, so a test can compare a whole order at once.
// Grandchildren are not included.
QStringList Titles(const TNvNode *parent)
{
    QStringList titles;
    for (const TNvNode *child : parent->Children)
        titles.append(child->Title);
    return titles;
}

} // namespace

// Holder kind x moved kind: whether the move is allowed, and the kind and
// export flag the moved item has afterwards. Every pair not listed refuses.
TEST(NvProjectTree, MoveTableAndKindChanges)
{
    // These 27 rows are the permitted pairs out of 169; the loops below derive the other 142 as
    // refusals. A scene turns into a note in Research or a note folder, and a note turns into a
    // scene in a chapter, with the export flag following the new kind. Unused Material converts
    // nothing, so a scene stays a scene there and keeps its flag.
    const struct {
        TNvNodeKind moved;
        TNvNodeKind target;
        TNvNodeKind result;
        bool exported;
    } allowed[] = {
        {nkChapter, nkRoot, nkChapter, true},
        {nkChapter, nkUnused, nkChapter, true},
        {nkScene, nkChapter, nkScene, true},
        {nkScene, nkResearch, nkNote, false},
        {nkScene, nkUnused, nkScene, true},
        {nkScene, nkNoteFolder, nkNote, false},
        {nkNote, nkChapter, nkScene, true},
        {nkNote, nkResearch, nkNote, false},
        {nkNote, nkUnused, nkNote, false},
        {nkNote, nkNoteFolder, nkNote, false},
        {nkPicture, nkChapter, nkPicture, true},
        {nkPicture, nkResearch, nkPicture, false},
        {nkPicture, nkUnused, nkPicture, false},
        {nkPicture, nkNoteFolder, nkPicture, false},
        {nkNoteFolder, nkResearch, nkNoteFolder, false},
        {nkNoteFolder, nkUnused, nkNoteFolder, false},
        {nkNoteFolder, nkNoteFolder, nkNoteFolder, false},
        {nkPart, nkRoot, nkPart, true},
        {nkPerson, nkUnused, nkPerson, false},
        {nkPerson, nkPeople, nkPerson, false},
        {nkPerson, nkPeopleFolder, nkPerson, false},
        {nkPlace, nkUnused, nkPlace, false},
        {nkPlace, nkPeople, nkPlace, false},
        {nkPlace, nkPeopleFolder, nkPlace, false},
        {nkPeopleFolder, nkUnused, nkPeopleFolder, false},
        {nkPeopleFolder, nkPeople, nkPeopleFolder, false},
        {nkPeopleFolder, nkPeopleFolder, nkPeopleFolder, false},
    };
    for (TNvNodeKind movedKind : AllKinds) {
        for (TNvNodeKind targetKind : AllKinds) {
            SCOPED_TRACE(std::string(KindName(movedKind)) + " into " + KindName(targetKind));
            // Looks the pair up in the table. The pointer equals the end of the array for a
            // refused pair, so it may be read only after the refusal branch has been left.
            const auto *row = std::find_if(std::begin(allowed), std::end(allowed), [&](const auto &r) {
                return r.moved == movedKind && r.target == targetKind;
            });
            const bool expected = row != std::end(allowed);
            // A move changes parents, kinds and order, so each pair gets a fresh tree and no
            // result depends on the pairs tried before it.
            Tree tree;
            TNvNode *node = tree.moved[movedKind];
            TNvNode *target = tree.targets[targetKind];
            const QString id = node->Id;
            const QString title = node->Title;
            const int flag = node->ColourFlag;
            // The answer of CanMoveTo is checked first, and a mismatch ends the whole test, so
            // MoveNode is tried only where both the table and CanMoveTo agree on what it should
            // do.
            ASSERT_EQ(tree.book.CanMoveTo(node, target), expected);
            if (!expected) {
                // A node without a parent has no position to compare before and after, so for it
                // only the answer of CanMoveTo is tested.
                if (node->Parent()) {
                    TNvNode *parent = node->Parent();
                    const int at = node->IndexInParent();
                    try {
                        tree.book.MoveNode(node, target, 0);
                        ADD_FAILURE() << "move was not refused";
                    } catch (const ENvProject &e) {
                        EXPECT_EQ(e.message(), QStringLiteral("That item cannot be moved there"));
                    }
                    // A refusal has to come before any change: parent, position, kind and the
                    // Modified mark must all be as they were.
                    EXPECT_EQ(node->Parent(), parent);
                    EXPECT_EQ(node->IndexInParent(), at);
                    EXPECT_EQ(node->Kind, movedKind);
                    EXPECT_FALSE(tree.book.Modified);
                }
                continue;
            }
            // Several targets already hold children, and some moved nodes already lie in the
            // target, such as note M behind note T in Research. Index 0 must bring the node to the
            // front in those cases too, and the reordering still counts as a change.
            tree.book.MoveNode(node, target, 0);
            EXPECT_EQ(node->Parent(), target);
            EXPECT_EQ(target->GetChild(0), node);
            EXPECT_EQ(node->Kind, row->result);
            EXPECT_EQ(node->IncludeInExport, row->exported);
            EXPECT_EQ(node->Id, id);
            EXPECT_EQ(node->Title, title);
            EXPECT_EQ(node->ColourFlag, flag) << "a conversion keeps the colour flag";
            EXPECT_TRUE(tree.book.Modified);
            // Finding the same pointer under the old identifier shows that a conversion changes
            // the node in place and does not replace it with a new one.
            EXPECT_EQ(tree.book.FindById(id), node);
        }
    }
}

TEST(NvProjectTree, MovesRefuseCyclesAndStrangers)
{
    Tree tree;
    TNvProject &book = tree.book;
    TNvNode *chapter = tree.moved[nkChapter];
    TNvNode *scene = tree.moved[nkScene];
    EXPECT_FALSE(book.CanMoveTo(chapter, scene));
    EXPECT_FALSE(book.CanMoveTo(chapter, chapter));
    TNvNode *outer = tree.moved[nkNoteFolder];
    TNvNode *inner = Place(book, outer, nkNoteFolder, "inner");
    // The kinds alone would allow this, since a note folder may lie in a note folder. The refusal
    // has to come from seeing that the target lies inside the moved node. The opposite direction,
    // taking the inner folder out to Research, stays allowed.
    EXPECT_FALSE(book.CanMoveTo(outer, inner));
    EXPECT_TRUE(book.CanMoveTo(inner, book.ResearchNode));
    EXPECT_FALSE(book.CanMoveTo(nullptr, book.UnusedNode));
    EXPECT_FALSE(book.CanMoveTo(scene, nullptr));

    // A chapter lying in Unused Material still takes scenes.
    book.MoveNode(chapter, book.UnusedNode, 0);
    // The chapter itself decides what it takes, not the place where it lies. The moved node is a
    // note, so the conversion to a scene is open to it here as well.
    EXPECT_TRUE(book.CanMoveTo(tree.moved[nkNote], chapter));

    // Scene into chapter and chapter into root are both permitted pairs, so these refusals rest
    // only on the two nodes belonging to different books.
    TNvProject other;
    TNvNode *foreign = other.AddChapter(QStringLiteral("F"), -1);
    EXPECT_FALSE(book.CanMoveTo(scene, foreign));
    EXPECT_FALSE(book.CanMoveTo(foreign, book.RootNode));
    // This scene was made for the right book but never added to a parent, and that alone bars the
    // move. As no child list owns it, the test has to delete it.
    auto *detached = new TNvNode(&book, nkScene);
    EXPECT_FALSE(book.CanMoveTo(detached, chapter));
    delete detached;
}

TEST(NvProjectTree, MoveIndexCountsWithoutTheMovedNode)
{
    // The index refers to the list after the moved node has been taken out. Moving A to 1 in A B C
    // first leaves B C and then inserts at 1, giving B A C. An index beyond the end, such as 5,
    // puts the node last, and a negative one puts it first.
    const struct {
        int index;
        const char *order;
    } cases[] = {
        {0, "A B C"}, {1, "B A C"}, {2, "B C A"}, {5, "B C A"}, {-3, "A B C"},
    };
    for (const auto &c : cases) {
        TNvProject book;
        TNvNode *chapter = book.AddChapter(QStringLiteral("Ch"), -1);
        TNvNode *a = chapter->AddScene(QStringLiteral("A"), -1);
        chapter->AddScene(QStringLiteral("B"), -1);
        chapter->AddScene(QStringLiteral("C"), -1);
        book.MoveNode(a, chapter, c.index);
        EXPECT_EQ(Titles(chapter).join(QLatin1Char(' ')), QString::fromLatin1(c.order)) << c.index;
    }
}

TEST(NvProjectTree, NestingAndPlacementTables)
{
    // CanHoldKind answers for a kind as it is, while CanPlaceKind also accepts kinds that would be
    // converted on arrival, such as a note in a chapter. A part is listed under no parent, not
    // even the root, although the move table lets it move there, so these two functions alone do
    // not settle where a part may go.
    const struct {
        TNvNodeKind parent;
        std::initializer_list<TNvNodeKind> holds;
        std::initializer_list<TNvNodeKind> placesByConversion;
    } rows[] = {
        {nkRoot, {nkChapter}, {}},
        {nkChapter, {nkScene, nkPicture}, {nkNote}},
        {nkResearch, {nkNote, nkNoteFolder, nkPicture}, {nkScene}},
        {nkNoteFolder, {nkNote, nkNoteFolder, nkPicture}, {nkScene}},
        {nkUnused, {nkChapter, nkScene, nkNote, nkNoteFolder, nkPicture, nkPerson, nkPlace, nkPeopleFolder}, {}},
        {nkPeople, {nkPerson, nkPlace, nkPeopleFolder}, {}},
        {nkPeopleFolder, {nkPerson, nkPlace, nkPeopleFolder}, {}},
        {nkScene, {}, {}}, {nkNote, {}, {}}, {nkPicture, {}, {}},
        {nkPart, {}, {}}, {nkPerson, {}, {}}, {nkPlace, {}, {}},
    };
    // Each row is tested against all kinds, so a kind missing from both lists is checked as a
    // refusal and not skipped.
    for (const auto &row : rows) {
        for (TNvNodeKind child : AllKinds) {
            const bool holds = std::find(row.holds.begin(), row.holds.end(), child) != row.holds.end();
            const bool converts = std::find(row.placesByConversion.begin(), row.placesByConversion.end(), child)
                                  != row.placesByConversion.end();
            EXPECT_EQ(CanHoldKind(child, row.parent), holds) << KindName(child) << " in " << KindName(row.parent);
            EXPECT_EQ(CanPlaceKind(child, row.parent), holds || converts)
                << KindName(child) << " in " << KindName(row.parent);
        }
    }
    // What can be copied is exactly what Unused Material can hold. That leaves out parts and the
    // four fixed nodes. DuplicateNode is narrower still, as it turns down people and note folders.
    for (TNvNodeKind k : AllKinds)
        EXPECT_EQ(IsCopyableKind(k), CanHoldKind(k, nkUnused)) << KindName(k);
}

TEST(NvProjectTree, AddersSetKindTextFlagsAndParent)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("Chapter"), -1);
    TNvNode *folder = book.AddNoteFolder(QStringLiteral("Folder"), -1, nullptr);
    TNvNode *peopleFolder = book.AddPeopleFolder(QStringLiteral("Group"), -1, nullptr);
    // The cases run in order on one book, and each add runs only when the loop reaches it. The
    // note given a scene reads the chapter's first child, which exists only because the scene case
    // ran earlier, so that order must be kept.
    const struct {
        const char *name;
        std::function<TNvNode *()> add;
        TNvNode *parent;
        TNvNodeKind kind;
        const char *text;
        bool exported;
        bool dirty;
    } cases[] = {
        {"chapter", [&] { return book.AddChapter(QStringLiteral(" T "), -1); }, book.RootNode, nkChapter, "", true, true},
        {"part", [&] { return book.AddPart(QStringLiteral(" T "), -1); }, book.RootNode, nkPart, "", true, false},
        {"scene", [&] { return chapter->AddScene(QStringLiteral(" T "), -1); }, chapter, nkScene, "<- ", true, true},
        {"scene set aside", [&] { return book.UnusedNode->AddScene(QStringLiteral("T"), -1); }, book.UnusedNode,
         nkScene, "<- ", true, true},
        {"note without parent", [&] { return book.AddNote(QStringLiteral("T"), -1, nullptr); }, book.ResearchNode,
         nkNote, "<- ", false, true},
        {"note given a chapter", [&] { return book.AddNote(QStringLiteral("T"), -1, chapter); }, book.ResearchNode,
         nkNote, "<- ", false, true},
        {"note given a scene", [&] { return book.AddNote(QStringLiteral("T"), -1, chapter->GetChild(0)); },
         book.ResearchNode, nkNote, "<- ", false, true},
        {"note in a folder", [&] { return book.AddNote(QStringLiteral("T"), -1, folder); }, folder, nkNote, "<- ",
         false, true},
        {"note folder in a folder", [&] { return book.AddNoteFolder(QStringLiteral("T"), -1, folder); }, folder,
         nkNoteFolder, "", false, true},
        {"person", [&] { return book.AddPerson(QStringLiteral("T"), -1, nullptr); }, book.PeopleNode, nkPerson, "",
         false, false},
        {"place in a folder", [&] { return book.AddPlace(QStringLiteral("T"), -1, peopleFolder); }, peopleFolder,
         nkPlace, "", false, false},
        {"people folder", [&] { return book.AddPeopleFolder(QStringLiteral("T"), -1, peopleFolder); }, peopleFolder,
         nkPeopleFolder, "", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case, so that each adder has to mark the book as changed by itself.
        book.Modified = false;
        TNvNode *node = c.add();
        EXPECT_EQ(node->Parent(), c.parent);
        // Every case passes -1, which appends, so the new node must be the last child of the
        // expected parent. For a note given a chapter or a scene that parent is Research: AddNote
        // falls back there instead of refusing.
        EXPECT_EQ(c.parent->Children[c.parent->GetChildCount() - 1], node);
        EXPECT_EQ(node->Kind, c.kind);
        EXPECT_EQ(node->Text(), QString::fromLatin1(c.text));
        // Some cases pass the title with a space on each side, and all expect plain T, so the
        // adders trim titles.
        EXPECT_EQ(node->Title, QStringLiteral("T"));
        EXPECT_EQ(node->IncludeInExport, c.exported);
        EXPECT_EQ(node->TextDirty, c.dirty);
        EXPECT_EQ(node->NotesDirty, c.dirty);
        EXPECT_TRUE(IsValidNodeId(node->Id));
        EXPECT_EQ(book.FindById(node->Id), node);
        EXPECT_TRUE(book.Modified);
    }
}

TEST(NvProjectTree, AddersRefuseTheWrongParent)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    TNvNode *part = book.AddPart(QStringLiteral("P"), -1);
    TNvNode *scene = chapter->AddScene(QStringLiteral("S"), -1);
    TNvProject other;
    // Unlike AddNote, these adders throw when the parent does not fit. They are also stricter than
    // a move: a people folder may be moved into Unused Material but not created there. The last
    // case has a parent of the right kind in another book, which is refused with the same message.
    const struct {
        const char *name;
        std::function<void()> add;
        const char *message;
    } cases[] = {
        {"scene in a part", [&] { part->AddScene(QStringLiteral("x"), -1); }, "Scenes can only be added to a chapter"},
        {"scene in a scene", [&] { scene->AddScene(QStringLiteral("x"), -1); }, "Scenes can only be added to a chapter"},
        {"scene in research", [&] { book.ResearchNode->AddScene(QStringLiteral("x"), -1); },
         "Scenes can only be added to a chapter"},
        {"person in a chapter", [&] { book.AddPerson(QStringLiteral("x"), -1, chapter); },
         "A person goes in People and Places"},
        {"place in research", [&] { book.AddPlace(QStringLiteral("x"), -1, book.ResearchNode); },
         "A place goes in People and Places"},
        {"folder in unused", [&] { book.AddPeopleFolder(QStringLiteral("x"), -1, book.UnusedNode); },
         "This folder goes in People and Places"},
        {"person in another book", [&] { book.AddPerson(QStringLiteral("x"), -1, other.PeopleNode); },
         "A person goes in People and Places"},
    };
    // Counts the children that the refused adders could have left behind, here one scene and no
    // people. The same sum afterwards shows that nothing was added before the exception.
    const int before = chapter->GetChildCount() + book.PeopleNode->GetChildCount();
    for (const auto &c : cases) {
        try {
            c.add();
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const ENvProject &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.name;
        }
    }
    EXPECT_EQ(chapter->GetChildCount() + book.PeopleNode->GetChildCount(), before);
    EXPECT_EQ(other.PeopleNode->GetChildCount(), 0);
}

TEST(NvProjectTree, AdderIndexInsertsOrAppends)
{
    // Adding treats a negative index differently from moving: -1 appends here, while a negative
    // index in MoveNode puts the node first. An index past the end, such as 9 with two chapters,
    // also appends.
    const struct {
        int index;
        const char *order;
    } cases[] = {{0, "N A B"}, {1, "A N B"}, {2, "A B N"}, {-1, "A B N"}, {9, "A B N"}};
    for (const auto &c : cases) {
        TNvProject book;
        book.AddChapter(QStringLiteral("A"), -1);
        book.AddChapter(QStringLiteral("B"), -1);
        book.AddChapter(QStringLiteral("N"), c.index);
        EXPECT_EQ(Titles(book.RootNode).join(QLatin1Char(' ')), QString::fromLatin1(c.order)) << c.index;
    }
}

TEST(NvProjectTree, DeletesFreeTheWholeSubtree)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    // The identifier is copied because the scene is freed together with its chapter; reading it
    // from the node afterwards would touch freed memory.
    const QString sceneId = chapter->AddScene(QStringLiteral("S"), -1)->Id;
    // The four fixed nodes cannot be deleted. The call is ignored without an exception, the node
    // can still be found and the book stays unmodified.
    for (TNvNode *fixed : {book.RootNode, book.ResearchNode, book.PeopleNode, book.UnusedNode}) {
        book.Modified = false;
        book.DeleteNode(fixed);
        EXPECT_EQ(book.FindById(fixed->Id), fixed);
        EXPECT_FALSE(book.Modified);
    }
    book.DeleteNode(nullptr);
    book.DeleteNode(chapter);
    EXPECT_EQ(book.GetChapterCount(), 0);
    EXPECT_EQ(book.FindById(sceneId), nullptr);
    EXPECT_TRUE(book.Modified);
}

TEST(NvProjectTree, DeleteAllUnusedMovesTheSelectionToTheFolder)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    TNvNode *kept = chapter->AddScene(QStringLiteral("kept"), -1);
    TNvNode *aside = book.UnusedNode->AddScene(QStringLiteral("aside"), -1);
    book.AddPerson(QStringLiteral("P"), -1, nullptr);
    // The selected node is about to be freed, so its identifier would then lead nowhere.
    // DeleteAllUnused has to replace it with that of the Unused Material folder.
    book.SetLastSelectedId(aside->Id);
    book.DeleteAllUnused();
    EXPECT_EQ(book.UnusedNode->GetChildCount(), 0);
    EXPECT_EQ(book.LastSelectedId, QStringLiteral("unused"));

    book.UnusedNode->AddScene(QStringLiteral("again"), -1);
    // The second round selects a scene outside the folder. That selection survives the delete and
    // must be left alone.
    book.SetLastSelectedId(kept->Id);
    book.Modified = false;
    book.DeleteAllUnused();
    EXPECT_EQ(book.LastSelectedId, kept->Id);
    EXPECT_TRUE(book.Modified);

    book.Modified = false;
    book.DeleteAllUnused();
    EXPECT_FALSE(book.Modified) << "an empty folder changes nothing";
}

TEST(NvProjectTree, DuplicatesCopyTheSubtreeBehindTheOriginal)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("Chapter"), -1);
    TNvNode *after = book.AddChapter(QStringLiteral("After"), -1);
    chapter->SetText(QStringLiteral("chapter text"));
    chapter->SetColourFlag(2);
    // The three scenes have different titles, notes and details, so the copy can be checked for
    // order and content child by child.
    for (const char *t : {"One", "Two", "Three"}) {
        TNvNode *s = chapter->AddScene(QString::fromLatin1(t), -1);
        s->SetNotes(QStringLiteral("notes of ") + s->Title);
        s->SceneDetails.Day = QStringLiteral("Monday");
    }
    // Cleared so that the mark found set after the copy can only come from DuplicateNode, which
    // copies scene details as well.
    book.SceneDetailsDirty = false;
    TNvNode *copy = book.DuplicateNode(chapter);
    ASSERT_NE(copy, nullptr);
    // The copy goes directly behind the original, not to the end, so After moves from second to
    // third place. Only the copied node's own title gets the suffix; the scenes inside keep
    // theirs.
    EXPECT_EQ(Titles(book.RootNode), (QStringList{"Chapter", "Chapter copy", "After"}));
    EXPECT_EQ(Titles(copy), (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(copy->Text(), chapter->Text());
    EXPECT_EQ(copy->ColourFlag, 2);
    EXPECT_TRUE(copy->TextDirty && copy->NotesDirty);
    for (int i = 0; i < 3; ++i) {
        TNvNode *s = copy->GetChild(i);
        // Every node in the copied subtree needs its own identifier. With a shared one, FindById
        // could not tell the copy from the original.
        EXPECT_NE(s->Id, chapter->GetChild(i)->Id);
        EXPECT_EQ(s->Notes, chapter->GetChild(i)->Notes);
        EXPECT_EQ(s->SceneDetails.Day, QStringLiteral("Monday"));
        EXPECT_EQ(book.FindById(s->Id), s);
    }
    EXPECT_TRUE(book.SceneDetailsDirty);
    (void)after;

    TNvNode *longTitled = chapter->GetChild(0);
    // The title has 60 characters, and the suffix has 5 more. The expected result is 54 letters
    // plus the suffix, 59 in all, so the last word is dropped to make room and no second space is
    // left before the suffix.
    longTitled->PutTitle(QString(54, QLatin1Char('a')) + QStringLiteral(" bcdef"));
    EXPECT_EQ(book.DuplicateNode(longTitled)->Title, QString(54, QLatin1Char('a')) + QStringLiteral(" copy"));
}

TEST(NvProjectTree, DuplicatesOnlyChaptersScenesNotesAndPictures)
{
    TNvProject book;
    TNvNode *part = book.AddPart(QStringLiteral("P"), -1);
    TNvNode *person = book.AddPerson(QStringLiteral("Ann"), -1, nullptr);
    TNvNode *folder = book.AddNoteFolder(QStringLiteral("F"), -1, nullptr);
    book.Modified = false;
    // A kind that cannot be duplicated gives a null result, not an exception, so callers must test
    // for null. The cast is needed because a bare nullptr in the list would keep the compiler from
    // deducing a single element type.
    for (TNvNode *n : {part, person, folder, book.ResearchNode, static_cast<TNvNode *>(nullptr)})
        EXPECT_EQ(book.DuplicateNode(n), nullptr);
    // The only node under the root is the part, so GetChapterCount counts parts too.
    EXPECT_EQ(book.GetChapterCount(), 1);
    EXPECT_EQ(book.PeopleNode->GetChildCount(), 1);
    EXPECT_FALSE(book.Modified);
}

TEST(NvProjectTree, PicturesOfAnUnsavedBookAreNotDuplicated)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    // The picture lies inside the chapter, so the refusal arises from the subtree and not from the
    // node passed to DuplicateNode. The chapter count of 1 afterwards shows that no partial copy
    // stays in the book.
    TNvNode *picture = Place(book, chapter, nkPicture, "Map");
    picture->PutImageName(picture->Id + QStringLiteral(".png"));
    book.Modified = false;
    try {
        book.DuplicateNode(chapter);
        ADD_FAILURE() << "duplicate was not refused";
    } catch (const ENvProject &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Save the book before adding pictures"));
    }
    EXPECT_EQ(book.GetChapterCount(), 1);
    EXPECT_FALSE(book.Modified);
}

TEST(NvProjectTree, SortsPeopleAndPlaces)
{
    TNvProject book;
    // The field is set directly so that the nodes keep the order in which they are added, which
    // gives the later sort something to change.
    book.KeepPeopleSorted = false;
    book.AddPerson(QStringLiteral("Ann Lee"), -1, nullptr);
    book.AddPerson(QStringLiteral("Bob Adams"), -1, nullptr);
    book.AddPlace(QStringLiteral("Athens"), -1, nullptr);
    TNvNode *zoo = book.AddPeopleFolder(QStringLiteral("Zoo"), -1, nullptr);
    book.AddPerson(QStringLiteral("Jane Q. Smith"), -1, zoo);
    book.AddPerson(QStringLiteral("Cher"), -1, zoo);
    book.AddPerson(QStringLiteral("  Tom   Zed "), -1, zoo);
    TNvNode *asideFolder = book.UnusedNode;
    // Zed and Abe are moved to Unused Material against the alphabet, so any sorting there would
    // show. Each is at index 4 when moved, behind the four entries that stay.
    book.AddPerson(QStringLiteral("Zed"), -1, nullptr);
    book.MoveNode(book.PeopleNode->GetChild(4), asideFolder, 0);
    book.AddPerson(QStringLiteral("Abe"), -1, nullptr);
    book.MoveNode(book.PeopleNode->GetChild(4), asideFolder, 1);

    EXPECT_FALSE(book.SortPeopleAndPlaces()) << "off: the writer's order stays";
    EXPECT_EQ(Titles(book.PeopleNode), (QStringList{"Ann Lee", "Bob Adams", "Athens", "Zoo"}));

    book.Modified = false;
    int events = 0;
    // The handler is installed only after the setup, so the count covers nothing but the call that
    // follows.
    book.OnChange = [&](TNvProject *) { ++events; };
    book.SetKeepPeopleSorted(true);
    // Folders come first, then persons, then places. Persons go by their last word: Adams before
    // Lee puts Bob ahead of Ann. Athens would fall between those two by letter but comes last
    // because it is a place.
    EXPECT_EQ(Titles(book.PeopleNode), (QStringList{"Zoo", "Bob Adams", "Ann Lee", "Athens"}));
    // The sort reaches into folders. Cher has a single word, which serves as the key, and the
    // others go by Smith and Zed. The spaces around Tom's title were trimmed when he was added,
    // while those inside it remain.
    EXPECT_EQ(Titles(zoo), (QStringList{"Cher", "Jane Q. Smith", "Tom   Zed"}));
    EXPECT_EQ(Titles(book.UnusedNode), (QStringList{"Zed", "Abe"})) << "Unused Material is not sorted";
    EXPECT_EQ(events, 2) << "one for the setting, one for the new order";
    // The return value tells whether the order changed, not whether sorting is switched on.
    EXPECT_FALSE(book.SortPeopleAndPlaces()) << "already in order";
}

TEST(NvProjectTree, EqualSortKeysFallBackToTheIdentifier)
{
    TNvProject book;
    book.KeepPeopleSorted = false;
    // The nodes are built by hand to give them known identifiers. The titles differ only in case
    // and count as equal, and the node with the later identifier is added first, so only the
    // identifier can bring about the swap.
    auto *upper = new TNvNode(&book, nkPerson, QStringLiteral("b-id"));
    upper->PutTitle(QStringLiteral("Ann Lee"));
    auto *lower = new TNvNode(&book, nkPerson, QStringLiteral("a-id"));
    lower->PutTitle(QStringLiteral("ann lee"));
    book.PeopleNode->Children.Add(upper);
    book.PeopleNode->Children.Add(lower);
    // Setting the field does not sort, whereas SetKeepPeopleSorted does. The explicit call below
    // therefore has work to do and can return true.
    book.KeepPeopleSorted = true;
    EXPECT_TRUE(book.SortPeopleAndPlaces());
    EXPECT_EQ(book.PeopleNode->GetChild(0), lower);
    EXPECT_EQ(book.PeopleNode->GetChild(1), upper);
}

TEST(NvProjectTree, ChildListGuardsItsShape)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    TNvNode *scene = chapter->AddScene(QStringLiteral("S"), -1);
    // The child list makes its own checks, apart from those of CanMoveTo. The chapter is the
    // scene's parent, so adding it below the scene would close a loop in the tree.
    EXPECT_THROW(scene->Children.Add(chapter), ENvProject) << "a node cannot go inside itself";
    EXPECT_THROW(chapter->Children.Add(book.UnusedNode), ENvProject) << "top nodes stay on top";
    TNvProject other;
    auto *foreign = new TNvNode(&other, nkScene);
    EXPECT_THROW(chapter->Children.Add(foreign), ENvProject);
    // Add threw before taking the node over, so it still belongs to the caller and has to be freed
    // here.
    delete foreign;
    // With one child only index 0 is valid. Unlike the index of an adder or a move, an index out
    // of range is an error here and is not adjusted.
    EXPECT_THROW(chapter->GetChild(1), Exception);
    EXPECT_THROW(chapter->GetChild(-1), Exception);
    EXPECT_EQ(chapter->GetChildCount(), 1);
    EXPECT_EQ(scene->IndexInParent(), 0);
    // A node without a parent reports -1, so the result must be checked before it is used as a
    // position.
    EXPECT_EQ(book.RootNode->IndexInParent(), -1);
}
