// Undo and Redo choosing between the book-level history and the focused
// editor's own.
#include "MainFormFixture.h"

namespace {

// Each test calls Open first, which fills the three node pointers from the form's own project, so
// ReplaceOne and the assertions work on the live book. A book-level step is then handed to
// ReplacementMade, and UndoItemClick or RedoItemClick has to pick the right history.
class UndoTest : public MainFormTest
{
protected:
    TNvNode *Chapter = nullptr, *First = nullptr, *Second = nullptr;

    TMainForm *Open()
    {
        TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            TNvNode *c = b.AddChapter(QStringLiteral("C"), -1);
            c->AddScene(QStringLiteral("One"), -1)->SetText(QStringLiteral("The cat sat."));
            c->AddScene(QStringLiteral("Two"), -1)->SetText(QStringLiteral("A cat ran."));
            b.AddChapter(QStringLiteral("D"), -1);
        }));
        Chapter = Child(f->Project->RootNode, 0);
        First = Child(Chapter, 0);
        Second = Child(Chapter, 1);
        f->show();
        Spin(30);
        return f;
    }

    // Replaces "cat" by "dog" in the first scene, as one hit of the Find
    // window would.
    void ReplaceOne(TMainForm *f)
    {
        auto *step = new TReplaceStep;
        // Add takes the old text from the scene, so it has to run before SetText; afterwards both
        // sides of the step would read "The dog sat."
        step->Add(First, false, First->Text(), QStringLiteral("The dog sat."));
        // The step counts characters from 1: "cat" starts at offset 4 in "The cat sat.", so
        // SelStart is 5, while the editor's own SelStart() reports 4 after the undo.
        step->SelStart = 5;
        step->SelLength = 3;
        First->SetText(QStringLiteral("The dog sat."));
        f->ReplacementMade(step);
        // SetText changed the node behind the editor's back, so the item is shown again to bring
        // the new text into SceneMemo.
        f->ShowNode(f->ShownNode);
    }
};

TEST_F(UndoTest, UndoingAReplacementSelectsTheRestoredPassageAndRedoKeepsTheCaret)
{
    TMainForm *f = Open();
    f->RebuildTree(First);
    ReplaceOne(f);
    EXPECT_TRUE(f->BookStepIsLatest);
    EXPECT_TRUE(f->WillUndoReplace());
    f->UndoItemClick();
    EXPECT_EQ(First->Text(), QStringLiteral("The cat sat."));
    EXPECT_EQ(f->SceneMemo->Text(), QStringLiteral("The cat sat."));
    EXPECT_TRUE(f->SceneMemo->FoundShown());
    EXPECT_EQ(f->SceneMemo->SelStart(), 4);
    // The flag stays set after an undo, so the redo that follows is still taken from the
    // book-level history.
    EXPECT_TRUE(f->BookStepIsLatest);

    // Moving the caret drops the selection the undo made. Position 2 lies before the changed word,
    // so it means the same place in both texts and redo can keep it.
    QTextCursor c = f->SceneMemo->textCursor();
    c.setPosition(2);
    f->SceneMemo->setTextCursor(c);
    ASSERT_TRUE(f->WillRedoReplace());
    f->RedoItemClick();
    EXPECT_EQ(First->Text(), QStringLiteral("The dog sat."));
    EXPECT_EQ(f->SceneMemo->textCursor().position(), 2);
}

TEST_F(UndoTest, TypingAfterAReplacementIsUndoneFirst)
{
    TMainForm *f = Open();
    f->RebuildTree(First);
    ReplaceOne(f);
    f->SceneMemo->setFocus();
    f->SceneMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" Yes"));
    Spin();
    // Typing makes the editor's history the newer one, which is why the replacement is not next in
    // line although it is still recorded.
    EXPECT_FALSE(f->BookStepIsLatest);
    EXPECT_EQ(First->Text(), QStringLiteral("The dog sat. Yes"));
    EXPECT_FALSE(f->WillUndoReplace());
    f->UndoItemClick();
    Spin();
    EXPECT_EQ(First->Text(), QStringLiteral("The dog sat."));
    // One undo took back all four typed characters. With them gone the book-level replacement is
    // next again.
    ASSERT_TRUE(f->WillUndoReplace());
    f->UndoItemClick();
    EXPECT_EQ(First->Text(), QStringLiteral("The cat sat."));
}

TEST_F(UndoTest, AMoveUndoneRebuildsTheOverviewAroundTheItem)
{
    TMainForm *f = Open();
    TNvNode *other = Child(f->Project->RootNode, 1);
    f->RebuildTree(Second);
    auto *step = new TOverviewMoveStep;
    // Before and After must bracket the move, because each is called on the node at its place at
    // that moment.
    step->Before(Second);
    f->Project->MoveNode(Second, other, -1);
    step->After(Second);
    f->ReplacementMade(step);
    f->RebuildTree(Second);
    ASSERT_EQ(Second->Parent(), other);
    f->UndoItemClick();
    EXPECT_EQ(Second->Parent(), Chapter);
    // The rows are checked as well as the nodes: the chapter's row must have both scenes again,
    // not just the node its parent.
    EXPECT_EQ(f->TreeNodeOf(Chapter)->childCount(), 2);
    EXPECT_EQ(f->SelectedNode(), Second);
    EXPECT_EQ(f->ShownNode, Second);
    EXPECT_TRUE(f->BookStepIsLatest);
}

TEST_F(UndoTest, NothingIsUndoneInALockedBook)
{
    TMainForm *f = Open();
    f->RebuildTree(First);
    ReplaceOne(f);
    f->Project->BookLocked = true;
    f->UndoItemClick();
    f->RedoItemClick();
    EXPECT_EQ(First->Text(), QStringLiteral("The dog sat."));
    // The lock is lifted first, so that the answers below come from ForgetReplacements and not
    // from the lock.
    f->Project->BookLocked = false;
    f->ForgetReplacements();
    EXPECT_FALSE(f->WillUndoReplace());
    EXPECT_FALSE(f->BookStepIsLatest);
}

TEST_F(UndoTest, ShowingAnItemForgetsTheEditorsUndo)
{
    TMainForm *f = Open();
    f->RebuildTree(First);
    f->SceneMemo->setFocus();
    QTest::keyClicks(f->SceneMemo, QStringLiteral("x"));
    Spin();
    // Without an undo entry to begin with, the checks after the switch to the other scene would
    // prove nothing.
    ASSERT_TRUE(MacCanUndo(f->SceneMemo));
    f->RebuildTree(Second);
    EXPECT_FALSE(MacCanUndo(f->SceneMemo));
    EXPECT_FALSE(f->FocusedCanUndo(false));
}

} // namespace

#include "FindUnit.h"
#include "ModalScript.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

TEST_F(UndoTest, ReplaceAllFromTheFindWindowBacksUpAndIsUndoneBookWide)
{
    TMainForm *f = Open();
    auto *find = new TFindForm(f);
    f->AttachFindWindow(find);
    f->RebuildTree(f->Project->RootNode);
    f->MenuFindClick();
    ASSERT_TRUE(find->isVisible());
    find->FindEdit->setText(QStringLiteral("cat"));
    find->ReplaceEdit->setText(QStringLiteral("dog"));
    // Backups are counted beforehand, so the test asks only for one more and does not depend on
    // how many were there already.
    const int backups = int(BackupsIn(BackupFolder()).size());
    // The Find window asks before replacing: the writer says Yes.
    TModalScript script;
    // The answer has to be queued before the click, since the click does not return until the
    // question has been closed.
    script.Press(QStringLiteral("Yes"));
    find->ReplaceAllButtonClick();
    EXPECT_EQ(script.Unexpected, 0);
    EXPECT_EQ(First->Text(), QStringLiteral("The dog sat."));
    EXPECT_EQ(Second->Text(), QStringLiteral("A dog ran."));
    EXPECT_EQ(int(BackupsIn(BackupFolder()).size()), backups + 1);
    EXPECT_TRUE(f->BookStepIsLatest);
    // Both scenes come back with a single undo, so Replace All is recorded as one step.
    f->UndoItemClick();
    EXPECT_EQ(First->Text(), QStringLiteral("The cat sat."));
    EXPECT_EQ(Second->Text(), QStringLiteral("A cat ran."));

    // The window follows the book's state and goes with the book.
    f->Project->BookLocked = true;
    // Setting BookLocked directly tells no window about it; this call carries the new state to the
    // Find window's buttons.
    f->UpdateBookCommands();
    EXPECT_FALSE(find->ReplaceAllButton->isEnabled());
    f->Project->BookLocked = false;
    f->CloseBookItemClick();
    EXPECT_FALSE(find->isVisible());
}

} // namespace
