// Commands kept in line with the shown item and the write state, and the
// book lock.
#include "MainFormFixture.h"

#include <QMenu>

namespace {

// Both lists are read from a form that never opened a book. Undo, Redo and Spelling stay enabled
// here, so their state can't be used to tell whether a book is open.
TEST_F(MainFormTest, WithoutABookOnlyCommandsThatNeedNoneAreEnabled)
{
    TMainForm *f = MakeForm();
    for (QAction *a : {f->UndoItem, f->RedoItem, f->SpellingItem, f->FindItem, f->CheckDoubleItem})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // The formatting commands have no text to act on.
    for (QAction *a : {f->SaveItem, f->BackupNowItem, f->AddChapterItem, f->AddSceneItem, f->AddPictureItem,
                       f->PopAddChapter, f->BookAddPersonItem, f->PopAddPeopleFolder, f->SaveAsItem, f->LockBookItem,
                       f->TidyItem, f->IndentItem, f->ItalicItem, f->BoldItem, f->CentreItem, f->AlignLeftItem})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(f->LockButton->isEnabled());
    EXPECT_FALSE(f->SaveButton->isEnabled());
}

TEST_F(MainFormTest, FixedItemsCannotBeRenamedOrDeleted)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    TNvNode *chapter = Child(f->Project->RootNode, 0);
    // The null row checks IsFixed() alone, because the loop skips it before anything touches the
    // node. The other rows also check the menu items.
    const struct {
        TNvNode *node;
        bool fixed;
    } table[] = {
        {nullptr, false},
        {f->Project->RootNode, true},
        {f->Project->ResearchNode, true},
        {f->Project->UnusedNode, true},
        {f->Project->PeopleNode, true},
        {chapter, false},
        {Child(chapter, 0), false},
    };
    for (const auto &row : table) {
        EXPECT_EQ(f->IsFixed(row.node), row.fixed);
        if (!row.node)
            continue;
        // Passing the node here makes it the shown item. The enabled states below belong to that
        // item, so this has to come first in each round.
        f->RebuildTree(row.node);
        EXPECT_EQ(f->RenameItem->isEnabled(), !row.fixed) << row.node->Title.toStdString();
        EXPECT_EQ(f->PopDelete->isEnabled(), !row.fixed) << row.node->Title.toStdString();
        // Duplicate is compared with the node's kind and not with the fixed column, since it is
        // offered for chapters and scenes alone.
        EXPECT_EQ(f->DuplicateItem->isEnabled(), row.node->Kind == nkChapter || row.node->Kind == nkScene);
    }
}

TEST_F(MainFormTest, ALockedBookIsReadOnlyButStillZoomsAndReads)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    {
        // The lock is set through a separate project object that is gone before the form opens the
        // folder. The form can therefore learn of the lock only from what was stored with the
        // book.
        TNvProject p;
        p.LoadFromFolder(book, {});
        p.SetBookLocked(true);
    }
    TMainForm *f = OpenForm(book);
    f->RebuildTree(Child(Child(f->Project->RootNode, 0), 0));
    EXPECT_TRUE(f->SceneMemo->isReadOnly());
    EXPECT_TRUE(f->NotesMemo->isReadOnly());
    EXPECT_FALSE(f->Tree->dragEnabled());
    EXPECT_TRUE(f->ZoomInButton->isEnabled());
    EXPECT_TRUE(f->ZoomOutButton->isEnabled());
    // The button can be null, so its state is checked only where it exists.
    if (f->ReadAloudButton) {
        EXPECT_TRUE(f->ReadAloudButton->isEnabled());
    }
    // The book commands of the bar's first row serve a locked book too.
    EXPECT_TRUE(f->NewBookButton->isEnabled());
    // UndoItem is enabled with no book at all, yet a locked book must disable it.
    for (QAction *a : {f->ItalicItem, f->UndoItem, f->SaveItem, f->AddChapterItem, f->PopAddScene, f->BookAddPlaceItem})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(f->SaveAsItem->isEnabled());
    // The lock button has to stay enabled in a locked book, because clicking it is how the book is
    // unlocked.
    EXPECT_TRUE(f->LockButton->isEnabled());
    EXPECT_TRUE(f->LockButton->Down());
    EXPECT_EQ(f->LockButton->toolTip(), QStringLiteral("Book locked (read-only). Click to unlock."));
    // The menu text names what a click will do, while the pressed button and its tooltip tell the
    // present state.
    EXPECT_EQ(f->LockBookItem->text(), QStringLiteral("Unlock Book"));
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Read-only"));
}

TEST_F(MainFormTest, LockingSavesFirstAndUnlockingAsks)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    // This edit gives the lock something to save. IsModified() being false after the click shows
    // that the text was written before the book became read-only.
    scene->SetText(QStringLiteral("Saved before the lock."));
    f->BookLockClick();
    EXPECT_TRUE(f->Project->BookLocked);
    // The folder is asked as well as the project object, so the lock must hold on disk and not
    // just in memory.
    EXPECT_TRUE(BookFolderLocked(book));
    EXPECT_FALSE(f->Project->IsModified());
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Book locked (read-only)"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Amblet - Novel (Locked)"));
    EXPECT_FALSE(f->AutosaveTimer->isActive());

    // No answer is queued, so the question is declined and the lock must survive it.
    f->BookLockClick(); // answered No
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    EXPECT_EQ(Dialogs->Questions[0], QStringLiteral("Unlock this book and allow changes?"));
    EXPECT_TRUE(f->Project->BookLocked);

    // One queued Yes lets the next click through. The folder's lock must go together with the
    // project's.
    Dialogs->Answers = {true};
    f->BookLockClick();
    EXPECT_FALSE(f->Project->BookLocked);
    EXPECT_FALSE(BookFolderLocked(book));
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Book unlocked"));
    EXPECT_EQ(f->LockBookItem->text(), QStringLiteral("Lock Book"));
    EXPECT_EQ(f->LockButton->toolTip(), QStringLiteral("Lock this book to prevent changes"));
}

TEST_F(MainFormTest, TheLockIsOutOfReachWhileSavingIsPaused)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    // The scene's text file is changed behind the form's back, so that the save below runs into it
    // and saving is paused.
    TouchOutside(book + QStringLiteral("/content/") + Child(Child(f->Project->RootNode, 0), 0)->Id +
                 QStringLiteral(".txt"));
    f->SaveNow(false);
    // Messages from the save are dropped, so the empty list below speaks for the lock click alone.
    Dialogs->Messages.clear();
    // The handler is called directly, past the disabled menu item, so it must refuse by itself,
    // without a message or a question.
    f->BookLockClick();
    EXPECT_FALSE(f->Project->BookLocked);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
    EXPECT_FALSE(f->LockBookItem->isEnabled());
}

} // namespace
