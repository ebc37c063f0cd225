// The window's commands kept in line with the shown item and the book's
// write state, and the Lock Book command.
#include "MainUnit.h"

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>

bool TMainForm::IsFixed(const TNvNode *node) const
{
    return node && (node->Kind == nkRoot || Project->IsFolder(node));
}

void TMainForm::UpdateBookCommands()
{
    const bool blocked = Project->WriteBlocked();
    const bool editable = ShownNode && !IsFixed(ShownNode) && !blocked;
    // Rows, not items: a folder selected with a row inside it is two rows,
    // and Rename acts on one row only.
    const bool rename = editable && Tree->selectedItems().size() <= 1;
    for (QAction *a : {RenameItem, PopRename})
        if (a)
            a->setEnabled(rename);
    for (QAction *a : {DeleteItem, PopDelete})
        if (a)
            a->setEnabled(editable);
    const bool duplicable = !blocked && ShownNode &&
                            (ShownNode->Kind == nkChapter || ShownNode->Kind == nkScene || ShownNode->Kind == nkNote ||
                             ShownNode->Kind == nkPicture);
    for (QAction *a : {DuplicateItem, PopDuplicate})
        if (a)
            a->setEnabled(duplicable);
    UpdateBookLockUI();
    UpdateFlagMenu();
}

void TMainForm::UpdateBookLockUI()
{
    const bool open = !Project->Folder.isEmpty();
    const bool blocked = Project->WriteBlocked();
    const bool writable = open && !blocked;
    const bool suspended = Project->SavingSuspended;
    const bool locked = Project->BookLocked;

    // Entry pictures of the people bar.
    const bool hasPicture = ShownNode && !ShownNode->ImageName.isEmpty();
    if (AddPictureButton)
        AddPictureButton->setEnabled(writable && AddPictureButton->isVisibleTo(this) && ShownNode && !hasPicture);
    for (QPushButton *b : {ReplacePictureButton, RemovePictureButton})
        if (b)
            b->setEnabled(writable && b->isVisibleTo(this) && ShownNode && hasPicture);

    // The people bar's add buttons and sort switch, shown or not.
    for (QWidget *w : std::initializer_list<QWidget *>{AddPersonButton, AddPlaceButton, AddPeopleFolderButton,
                                                         PeopleSortCheck})
        if (w)
            w->setEnabled(writable);

    // The padlock and its menu item.
    if (LockButton) {
        LockButton->setEnabled(open && !suspended);
        LockButton->SetDown(locked);
        if (suspended)
            LockButton->setToolTip(QStringLiteral("Outside changes detected. Use File > Save As to keep your work."));
        else if (locked)
            LockButton->setToolTip(QStringLiteral("Book locked (read-only). Click to unlock."));
        else
            LockButton->setToolTip(QStringLiteral("Lock this book to prevent changes"));
    }
    if (LockBookItem) {
        LockBookItem->setEnabled(open && !suspended);
        LockBookItem->setText(locked ? QStringLiteral("Unlock Book") : QStringLiteral("Lock Book"));
    }

    // Editors are read-only while disabled or write-blocked.
    SceneMemo->setReadOnly(!SceneMemo->isEnabled() || blocked);
    NotesMemo->setReadOnly(!NotesMemo->isEnabled() || blocked);
    for (TZadadazeruMemo *memo : PlanningMemos)
        if (memo)
            memo->setReadOnly(!memo->isEnabled() || blocked);

    // Overview items are dragged only in a writable book.
    Tree->setDragEnabled(!blocked);

    for (QAction *a : {SaveItem, BackupNowItem, TidyItem, AddChapterItem, AddPartItem, AddSceneItem, AddNoteItem,
                       AddFolderItem, AddPictureItem, BookAddPersonItem, BookAddPlaceItem, BookAddPeopleFolderItem,
                       PopAddChapter, PopAddPart, PopAddScene, PopAddNote, PopAddFolder, PopAddPicture, PopAddPerson,
                       PopAddPlace, PopAddPeopleFolder})
        if (a)
            a->setEnabled(writable);
    if (SaveButton)
        SaveButton->setEnabled(writable);
    if (SaveAsItem)
        SaveAsItem->setEnabled(open && !SaveAsRunning);
    // Focus mode is a room for writing in a book; leaving it is always open.
    if (FocusModeItem)
        FocusModeItem->setEnabled(open || FocusMode);

    for (QAction *a : {UndoItem, RedoItem, SpellingItem})
        if (a)
            a->setEnabled(!blocked);
    // The formatting commands change a book's text: without a writable book
    // they have nothing to act on. The Format menu's items follow the menu.
    for (QAction *a : {IndentItem, OutdentItem, IndentFirstItem, NoIndentItem})
        if (a)
            a->setEnabled(writable);
    for (QAction *a : FormatMenu->actions()) {
        a->setEnabled(writable);
        // A submenu's items keep their keys (Red, Yellow) of their own.
        if (a->menu())
            for (QAction *item : a->menu()->actions())
                item->setEnabled(writable);
    }

    // Only the formatting row does: the book commands of the first row, the
    // zoom and reading aloud serve a locked book too.
    if (IconRow2) {
        for (TBarButton *b : IconRow2->findChildren<TBarButton *>()) {
            if (b == ZoomOutButton || b == ZoomInButton || b == ReadAloudButton || b->Icon() == biSeparator)
                continue;
            b->setEnabled(writable);
        }
    }

    if (FindHooks.SetBookReadOnly)
        FindHooks.SetBookReadOnly(blocked);
}

void TMainForm::BookLockClick()
{
    if (!NeedBook() || Project->SavingSuspended)
        return;
    if (Project->BookLocked) {
        if (!Dialogs->Question(this, bkConfirm, QStringLiteral("Unlock this book and allow changes?"), true))
            return;
    } else {
        ShowToday();
        if (!SaveNow(false))
            return;
    }
    try {
        Project->SetBookLocked(!Project->BookLocked);
    } catch (const std::exception &e) {
        if (Project->SavingSuspended)
            ShowConflictState();
        Dialogs->Message(this, bkError, QStringLiteral("Could not change the book lock:\n") + MessageOf(e));
        return;
    }
    StopSaveTimers();
    if (StoryKeeper)
        StoryKeeper->DropPendingNumbering();
    ForgetUndo();
    UpdateBookCommands();
    ApplyWritingAids();
    UpdateCaption();
    ShowToday();
    SetStatusText(StatusMessage, Project->WriteBlocked() ? QStringLiteral("Book locked (read-only)")
                                                         : QStringLiteral("Book unlocked"));
}
