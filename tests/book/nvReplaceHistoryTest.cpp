// The book-level undo history: the two lists as scripts of pushes, undos
// and redos, and what undoing and redoing replacements, moves and drops from
// another book do to a real book.
#include "nvReplaceHistory.h"

#include "BookFolderSupport.h"
#include "nvProject.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A step that writes what it does into a log, and counts its own deletion.
class LoggingStep : public TBookUndoStep
{
public:
    // The log and the counter are held by reference, so both must outlive the step. The tests
    // declare them before the history, because a step that is deleted late still counts itself
    // there.
    LoggingStep(int n, QStringList &log, int &freed, bool structural = false)
        : m_n(n), m_log(log), m_freed(freed), m_structural(structural)
    {
    }
    ~LoggingStep() override { ++m_freed; }
    void Apply(TNvProject *, bool undo, TReplaceUndoResult &result) override
    {
        // An undo of step 2 logs "-2" and a redo "+2"; joined with spaces, the entries give the
        // strings that the table of scripts expects.
        m_log.append((undo ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(m_n));
        result.Count = m_n;
    }
    bool Structural() const override { return m_structural; }
    // Step 0 reports no changes. Push deletes such a step instead of keeping it, which is why "p1
    // p0 u" ends with one step freed and undoes step 1.
    int Count() const override { return m_n == 0 ? 0 : 1; }

private:
    int m_n;
    QStringList &m_log;
    int &m_freed;
    bool m_structural;
};

// Scripts: "pN" pushes step N (p0 has no changes), "qN" pushes step N for
// another book, "u" undoes, "r" redoes, "L"/"l" lock and unlock the book.
TEST(ReplaceHistory, Scripts)
{
    struct Case
    {
        const char *script;
        const char *log; // what the steps did, in order
        // The lengths of the two lists when the script ends, before Clear empties them.
        int undo;
        int redo;
        // Steps deleted while the script ran; those still in a list are counted separately after
        // it.
        int freed;
    };
    // In "p1 p2 u p3 r u u u" the first undo puts step 2 on the redo list and pushing 3 deletes
    // it, so r is refused; 3 and 1 are then undone and the last u is refused. In "p1 p2 u q3 u u
    // r" the push for another book deletes both 1 and 2. The long script pushes 21 steps: the
    // oldest is deleted, as 20 is the limit, so the 21st undo finds nothing.
    const Case cases[] = {
        {"p1 p2 u u u", "-2 -1", 0, 2, 0},
        {"p1 p2 u r r", "-2 +2", 2, 0, 0},
        {"p1 p2 u p3 r u u u", "-2 -3 -1", 0, 2, 1},
        {"p1 p0 u", "-1", 0, 1, 1},
        {"p1 p2 u q3 u u r", "-2 -3 +3", 1, 0, 2},
        {"p1 L u r l u", "-1", 0, 1, 0},
        {"p1 p2 p3 p4 p5 p6 p7 p8 p9 p10 p11 p12 p13 p14 p15 p16 p17 p18 p19 p20 p21"
         " u u u u u u u u u u u u u u u u u u u u u",
         "-21 -20 -19 -18 -17 -16 -15 -14 -13 -12 -11 -10 -9 -8 -7 -6 -5 -4 -3 -2", 0, 20, 1},
    };
    for (const Case &c : cases) {
        QStringList log;
        int freed = 0;
        TNvProject book;
        TNvProject other;
        // The folders are only strings that tell the two books apart; this test opens nothing
        // under them.
        book.Folder = QStringLiteral("/books/A.tmblproj");
        other.Folder = QStringLiteral("/books/B.tmblproj");
        // The book of the latest push. Undo and redo are asked for on its behalf, so after "q3"
        // they address the other book.
        TNvProject *current = &book;
        {
            TReplaceHistory history;
            for (const QString &op : QString::fromLatin1(c.script).split(QLatin1Char(' '))) {
                TReplaceUndoResult result;
                // No step writes -1, so a count of 0 after a refused call proves that the call
                // itself reset the result.
                result.Count = -1;
                if (op.startsWith(QLatin1Char('p'))) {
                    history.Push(&book, new LoggingStep(op.mid(1).toInt(), log, freed));
                    current = &book;
                } else if (op.startsWith(QLatin1Char('q'))) {
                    history.Push(&other, new LoggingStep(op.mid(1).toInt(), log, freed));
                    current = &other;
                } else if (op == QStringLiteral("u")) {
                    // Asked before the call, since UndoLast changes the lists. The answer and the
                    // return value must agree in every state a script reaches.
                    const bool can = history.CanUndo(current);
                    EXPECT_EQ(history.UndoLast(current, result), can) << c.script;
                    if (!can) {
                        EXPECT_EQ(result.Count, 0) << c.script << ": refused undo resets the result";
                    }
                } else if (op == QStringLiteral("r")) {
                    const bool can = history.CanRedo(current);
                    EXPECT_EQ(history.RedoLast(current, result), can) << c.script;
                    if (!can) {
                        EXPECT_EQ(result.Count, 0) << c.script;
                    }
                } else if (op == QStringLiteral("L")) {
                    book.BookLocked = true;
                    // A locked book refuses both directions but keeps its steps: in "p1 L u r l u"
                    // the first u and the r do nothing, and the u after unlocking still undoes
                    // step 1.
                    EXPECT_FALSE(history.CanUndo(&book) || history.CanRedo(&book)) << c.script;
                } else if (op == QStringLiteral("l")) {
                    book.BookLocked = false;
                }
            }
            EXPECT_EQ(log.join(QLatin1Char(' ')).toStdString(), std::string(c.log)) << c.script;
            EXPECT_EQ(int(history.UndoSteps.size()), c.undo) << c.script;
            EXPECT_EQ(int(history.RedoSteps.size()), c.redo) << c.script;
            EXPECT_EQ(freed, c.freed) << c.script;
            // Clear must delete each held step exactly once, so the counter has to rise by this
            // number, no more and no less. It must also forget the folder the history was bound
            // to.
            const int held = int(history.UndoSteps.size() + history.RedoSteps.size());
            history.Clear();
            EXPECT_EQ(freed, c.freed + held) << c.script;
            EXPECT_TRUE(history.BookFolder.isEmpty());
        }
    }
}

// A history belongs to the folder of the book it was last pushed for. The same TNvProject object
// under another Folder counts as another book.
TEST(ReplaceHistory, BoundToTheBookFolder)
{
    QStringList log;
    int freed = 0;
    TNvProject book;
    book.Folder = QStringLiteral("/books/A.tmblproj");
    TReplaceHistory history;
    EXPECT_FALSE(history.CanUndo(nullptr));
    // Push takes ownership even when it refuses the step: without a book the step is deleted at
    // once, so a caller never has to free it.
    history.Push(nullptr, new LoggingStep(1, log, freed));
    EXPECT_EQ(freed, 1);
    history.Push(&book, new LoggingStep(2, log, freed, true));
    // The argument picks the side: false asks about the step an undo would take, true about the
    // one a redo would take. Nothing has been undone yet, so the redo side answers false.
    EXPECT_TRUE(history.NextIsStructural(false));
    EXPECT_FALSE(history.NextIsStructural(true));
    // Saved elsewhere: the old steps no longer apply, and the next push clears them.
    book.Folder = QStringLiteral("/books/A copy.tmblproj");
    EXPECT_FALSE(history.CanUndo(&book));
    history.Push(&book, new LoggingStep(3, log, freed));
    // One step was freed by the push without a book and one, step 2, by this push under the new
    // folder.
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(history.BookFolder, book.Folder);
    EXPECT_TRUE(history.CanUndo(&book));
}

// A chapter with three scenes, and a note in Research Notes.
class UndoBook : public ::testing::Test
{
protected:
    // An index of -1 appends, so the scenes stand as S1, S2, S3 and hold "the cat 1" to "the cat
    // 3". A note added without a folder lands directly under ResearchNode.
    void SetUp() override
    {
        book.Folder = QStringLiteral("/books/Undo.tmblproj");
        chapter = book.AddChapter(QStringLiteral("One"), -1);
        second = book.AddChapter(QStringLiteral("Two"), -1);
        for (int i = 0; i < 3; ++i) {
            scenes[i] = chapter->AddScene(QStringLiteral("S%1").arg(i + 1), -1);
            scenes[i]->SetText(QStringLiteral("the cat %1").arg(i + 1));
        }
        note = book.AddNote(QStringLiteral("Idea"), -1, nullptr);
        note->SetNotes(QStringLiteral("a cat"));
    }

    // Gives the children in their order, so a comparison checks positions as well as which items
    // are there.
    QStringList titles(TNvNode *parent) const
    {
        QStringList out;
        for (TNvNode *n : parent->Children)
            out.append(n->Title);
        return out;
    }

    TNvProject book;
    // Declared after the book and therefore destroyed before it.
    TReplaceHistory history;
    TNvNode *chapter = nullptr;
    TNvNode *second = nullptr;
    // Plain pointers to nodes of the book. After book.DeleteNode the pointer to that node must not
    // be used again.
    TNvNode *scenes[3] = {};
    TNvNode *note = nullptr;
};

// Undo puts a text back only where it still reads as the replacement left it. Of four recorded
// changes, S1 and the note return, S2 was edited and is reported as skipped, and S3 was deleted
// and is passed over without being named.
TEST_F(UndoBook, ReplaceAllPassesOverTextsChangedSince)
{
    auto *step = new TReplaceStep;
    step->ReplaceAll = true;
    for (TNvNode *s : scenes) {
        const QString before = s->Text();
        // QString::replace changes the string it is called on, so it works on a copy and the old
        // text stays whole for the record.
        s->SetText(QString(before).replace(QStringLiteral("cat"), QStringLiteral("dog")));
        step->Add(s, false, before, s->Text());
    }
    // The second argument tells notes (true) from scene text (false). This line has to come before
    // SetNotes, as it reads the old notes from the node.
    step->Add(note, true, note->Notes, QStringLiteral("a dog"));
    note->SetNotes(QStringLiteral("a dog"));
    // A missing node and a change from "same" to "same" are both left out, so the count stays at
    // three scenes plus one note.
    step->Add(nullptr, false, QStringLiteral("x"), QStringLiteral("y"));
    step->Add(note, false, QStringLiteral("same"), QStringLiteral("same"));
    ASSERT_EQ(step->Count(), 4);
    history.Push(&book, step);

    scenes[1]->SetText(QStringLiteral("the dog 2, edited"));
    book.DeleteNode(scenes[2]);
    scenes[2] = nullptr;

    TReplaceUndoResult result;
    ASSERT_TRUE(history.UndoLast(&book, result));
    // S1 and the note; the skipped and the deleted scene do not count.
    EXPECT_EQ(result.Count, 2);
    EXPECT_EQ(result.Skipped, QStringList({QStringLiteral("One / S2")}));
    EXPECT_EQ(result.FirstNode, scenes[0]);
    EXPECT_FALSE(result.FirstIsNotes);
    EXPECT_TRUE(result.ReplaceAll);
    EXPECT_FALSE(result.Structural);
    EXPECT_EQ(result.SelStart, 0);
    EXPECT_EQ(scenes[0]->Text(), QStringLiteral("the cat 1"));
    EXPECT_EQ(scenes[1]->Text(), QStringLiteral("the dog 2, edited"));
    EXPECT_EQ(note->Notes, QStringLiteral("a cat"));

    // Redo follows the same rule the other way round: S1 and the note hold the old text and are
    // replaced again, S2 matches neither text. The result object is used a second time, and a
    // count of 2, not 4, shows that each call starts it afresh.
    ASSERT_TRUE(history.RedoLast(&book, result));
    EXPECT_EQ(result.Count, 2);
    EXPECT_EQ(scenes[0]->Text(), QStringLiteral("the dog 1"));
    EXPECT_EQ(note->Notes, QStringLiteral("a dog"));
}

// A step carries the selection of its hit, here 5 and 3. Undo hands it back only for a single
// replacement that really restored something; otherwise both values are 0.
TEST_F(UndoBook, WhatOneReplacementSelectsAgain)
{
    struct Case
    {
        const char *name;
        bool replaceAll;
        bool restoreFirst; // the writer typed the old text back before undoing
        int count;
        int selStart;
        int selLength;
    };
    const Case cases[] = {
        {"one hit", false, false, 1, 5, 3},
        {"Replace All of one text", true, false, 1, 0, 0},
        {"text already back", false, true, 0, 0, 0},
    };
    for (const Case &c : cases) {
        scenes[0]->SetText(QStringLiteral("the cat 1"));
        auto *step = new TReplaceStep;
        step->ReplaceAll = c.replaceAll;
        step->SelStart = 5;
        step->SelLength = 3;
        // Recorded while the scene still holds the old text, then the new text is written, in the
        // order a real replacement needs.
        step->Add(scenes[0], false, scenes[0]->Text(), QStringLiteral("the dog 1"));
        scenes[0]->SetText(QStringLiteral("the dog 1"));
        history.Push(&book, step);
        if (c.restoreFirst)
            scenes[0]->SetText(QStringLiteral("the cat 1"));
        TReplaceUndoResult result;
        // The undo succeeds even when the old text is already back. That scene is neither counted
        // nor reported as skipped, since there was nothing left to restore.
        ASSERT_TRUE(history.UndoLast(&book, result)) << c.name;
        EXPECT_EQ(result.Count, c.count) << c.name;
        EXPECT_TRUE(result.Skipped.isEmpty()) << c.name;
        EXPECT_EQ(result.SelStart, c.selStart) << c.name;
        EXPECT_EQ(result.SelLength, c.selLength) << c.name;
        EXPECT_EQ(scenes[0]->Text(), QStringLiteral("the cat 1")) << c.name;
    }
}

// Each move is recorded with an index that fits the tree only as it stood at that moment. Undo
// must therefore start with the last record and redo with the first.
TEST_F(UndoBook, MovesUndoneLastFirstAndRedoneInOrder)
{
    auto *step = new TOverviewMoveStep;
    // Before has to see the node at its old place and After at its new one, so the pair encloses
    // the move.
    const auto move = [&](TNvNode *n, TNvNode *target, int index) {
        step->Before(n);
        book.MoveNode(n, target, index);
        step->After(n);
    };
    move(scenes[0], second, 0);  // S1 to Two
    move(scenes[2], chapter, 0); // S3 to the front of One
    move(note, chapter, 1);      // the note becomes a scene of One
    move(scenes[1], chapter, 2); // to where it already is: not kept
    // A pair that begins without a node leaves no record. With the move that changed nothing also
    // dropped, three of the five pairs remain.
    step->Before(nullptr);
    step->After(scenes[1]);
    ASSERT_EQ(step->Count(), 3);
    EXPECT_EQ(note->Kind, nkScene);
    // One goes from S1, S2, S3 to S2, S3, then S3, S2, then S3, Idea, S2. The last move puts S2 at
    // index 2, where it already stands.
    EXPECT_EQ(titles(chapter), QStringList({QStringLiteral("S3"), QStringLiteral("Idea"), QStringLiteral("S2")}));
    history.Push(&book, step);

    TReplaceUndoResult result;
    ASSERT_TRUE(history.UndoLast(&book, result));
    EXPECT_EQ(result.Count, 3);
    EXPECT_TRUE(result.Structural);
    EXPECT_EQ(result.SelectId, note->Id) << "the last item moved goes back first";
    // Traced backwards: the note leaves (S3, S2), S3 returns to the end (S2, S3), and S1 returns
    // to the front.
    EXPECT_EQ(titles(chapter), QStringList({QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")}));
    EXPECT_TRUE(second->Children.Count() == 0);
    EXPECT_EQ(note->Parent(), book.ResearchNode);
    // Moving the note into a chapter had turned it into a scene, so undoing must restore the kind
    // along with the place.
    EXPECT_EQ(note->Kind, nkNote);
    EXPECT_FALSE(note->IncludeInExport);

    ASSERT_TRUE(history.RedoLast(&book, result));
    EXPECT_EQ(result.Count, 3);
    // Redo begins with the first record, so S1 is selected now and not the note.
    EXPECT_EQ(result.SelectId, scenes[0]->Id);
    EXPECT_EQ(titles(chapter), QStringList({QStringLiteral("S3"), QStringLiteral("Idea"), QStringLiteral("S2")}));
    EXPECT_EQ(titles(second), QStringList({QStringLiteral("S1")}));

    // A record whose node is gone is passed over; the others still apply.
    book.DeleteNode(scenes[0]);
    ASSERT_TRUE(history.UndoLast(&book, result));
    EXPECT_EQ(result.Count, 2);
    // The record of S1 finds no node. The other two still take One from S3, Idea, S2 to S2, S3.
    EXPECT_EQ(titles(chapter), QStringList({QStringLiteral("S2"), QStringLiteral("S3")}));
}

// Undoing a drop deletes what the drop added, but an item that was changed since stays in the book
// and is named in Skipped. A folder is judged together with its contents: one edited note inside
// it spares the whole folder.
TEST_F(UndoBook, UndoingADropSparesItemsWorkedOnSince)
{
    struct Dropped
    {
        TNvNode *a, *b, *folder;
    };
    struct Case
    {
        const char *name;
        // The items arrive as an argument because each pass of the loop creates new ones.
        std::function<void(const Dropped &)> work; // done by the writer after the drop
        QStringList skipped;
    };
    const Case cases[] = {
        {"nothing changed", [](const Dropped &) {}, {}},
        {"typed into a dropped scene", [](const Dropped &d) { d.a->SetText(QStringLiteral("text a, and more")); },
         {QStringLiteral("One / Dropped A")}},
        {"renamed a dropped scene", [](const Dropped &d) { d.b->SetTitle(QStringLiteral("Renamed")); },
         {QStringLiteral("One / Renamed")}},
        {"moved a note into the dropped folder", [this](const Dropped &d) { book.MoveNode(note, d.folder, 0); },
         {QStringLiteral("Dropped folder")}},
        {"typed into a note inside the dropped folder",
         [](const Dropped &d) { d.folder->GetChild(0)->SetText(QStringLiteral("new")); },
         {QStringLiteral("Dropped folder")}},
    };
    // Spared items stay in the book for the following cases, so several nodes may be titled
    // "Dropped A". The checks go by identifier for that reason.
    for (const Case &c : cases) {
        // The items as a drop onto the chapter would have added them.
        Dropped d;
        d.a = chapter->AddScene(QStringLiteral("Dropped A"), -1);
        d.a->SetText(QStringLiteral("text a"));
        d.b = chapter->AddScene(QStringLiteral("Dropped B"), -1);
        d.folder = book.AddNoteFolder(QStringLiteral("Dropped folder"), -1, nullptr);
        book.AddNote(QStringLiteral("Inside"), -1, d.folder);
        auto *step = new TOverviewCopyStep;
        // Any bytes do here, as this test never redoes the step and so never pastes them.
        step->Payload = "stream";
        step->TargetId = chapter->Id;
        // Called once the items are complete and before the writer's work, because later changes
        // are measured against their state at this point.
        step->SetPasted({d.a, d.b, d.folder});
        // Copied now, so that the check after the undo does not depend on what the undo does to
        // the step's own list.
        const QStringList ids = step->PastedIds;
        history.Push(&book, step);
        c.work(d);

        TReplaceUndoResult result;
        ASSERT_TRUE(history.UndoLast(&book, result)) << c.name;
        EXPECT_TRUE(result.Structural) << c.name;
        EXPECT_EQ(result.Skipped, c.skipped) << c.name;
        // Only the three top-level items count, not the note inside the folder. With one of them
        // skipped the count is 2.
        EXPECT_EQ(result.Count, 3 - int(c.skipped.size())) << c.name;
        QStringList left;
        // Looked up by identifier, since the pointers in d may belong to nodes that the undo has
        // deleted.
        for (const QString &id : ids)
            if (TNvNode *n = book.FindById(id))
                left.append(ReplaceItemCaption(n));
        EXPECT_EQ(left, c.skipped) << c.name;
        // The parent of the last item deleted is selected.
        EXPECT_EQ(result.SelectId, c.skipped.contains(QStringLiteral("Dropped folder")) ? chapter->Id
                                                                                        : book.ResearchNode->Id)
            << c.name;
    }
}

// Drops between two real books through the item transfer stream.
class DropBetweenBooks : public booktest::BookFolderTest
{
};

// Redoing a drop cannot bring back the deleted nodes; it pastes the kept stream again into the
// target. The new nodes have new identifiers, and the step must take these over or its next undo
// would find nothing to delete.
TEST_F(DropBetweenBooks, RedoPastesAgainWithNewIdentifiers)
{
    MakeBook();
    TNvProject source;
    TNvNode *far = source.AddChapter(QStringLiteral("Far"), -1)->AddScene(QStringLiteral("Far scene"), -1);
    far->SetText(QStringLiteral("<- From elsewhere."));
    far->SetColourFlag(3);
    source.SaveAs(Path(QStringLiteral("Other.tmblproj")));
    QByteArray stream;
    source.CopyItemsToStream({far}, stream);

    TNvNode *one = book.GetChapter(0);
    QList<TNvNode *> added;
    book.PasteItemsFromStream(stream, one, nkScene, true, &added);
    ASSERT_EQ(added.size(), 1);
    // Copied as a string because the undo deletes the node that added[0] points to.
    const QString firstId = added[0]->Id;
    auto *step = new TOverviewCopyStep;
    step->Payload = stream;
    step->TargetId = one->Id;
    step->SetPasted(added);
    TReplaceHistory history;
    // The history owns the step from here on. The test may still read it through the pointer, as
    // the step only moves between the two lists.
    history.Push(&book, step);

    TReplaceUndoResult result;
    ASSERT_TRUE(history.UndoLast(&book, result));
    EXPECT_EQ(result.Count, 1);
    EXPECT_EQ(result.SelectId, one->Id);
    EXPECT_EQ(book.FindById(firstId), nullptr);

    ASSERT_TRUE(history.RedoLast(&book, result));
    EXPECT_EQ(result.Count, 1);
    EXPECT_TRUE(result.Structural);
    ASSERT_EQ(step->PastedIds.size(), 1);
    EXPECT_NE(step->PastedIds[0], firstId);
    EXPECT_EQ(result.SelectId, step->PastedIds[0]);
    const TNvNode *again = book.FindById(step->PastedIds[0]);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Parent(), one);
    // The text arrives unchanged, but the colour flag set to 3 in the source book does not come
    // along.
    EXPECT_EQ(again->Text(), far->Text());
    EXPECT_EQ(again->ColourFlag, 0);

    // A stream that no longer reads: the redo does nothing and keeps the step.
    ASSERT_TRUE(history.UndoLast(&book, result));
    const QStringList before = step->PastedIds;
    step->Payload = "TMBITEM9";
    // RedoLast still returns true and the step goes back to the undo list, though nothing was
    // pasted. A count of 0 and an empty SelectId tell the caller so.
    ASSERT_TRUE(history.RedoLast(&book, result));
    EXPECT_EQ(result.Count, 0);
    EXPECT_TRUE(result.SelectId.isEmpty());
    EXPECT_EQ(step->PastedIds, before);
    EXPECT_EQ(history.UndoSteps.size(), 1u);
    // The chapter's own two children; nothing from the drops is left in it.
    EXPECT_EQ(one->GetChildCount(), 2);
    source.Clear();
}

} // namespace
