// The menu items made in code (people commands, the compare command, focus
// mode, emptying Unused Material), the fixed order of the Overview popup and
// the Book menu, and the rules that keep the three panes usable: each keeps
// a minimum width and the scene column takes room back from the side panes
// when the window grows too narrow.
#include "MainUnit.h"

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int MinOverview = 120;
constexpr int MinNotes = 245;
constexpr int MinWriting = 320;

// Puts the menu's items into the order of Groups, with one separator
// between groups that hold anything. Items made later by other commands
// and not listed stay, after the listed ones.
void Arrange(QMenu *menu, const QList<QList<QAction *>> &groups)
{
    QList<QAction *> listed;
    for (const QList<QAction *> &group : groups)
        for (QAction *a : group)
            if (a)
                listed.append(a);
    QList<QAction *> rest;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            delete a;
        else if (!listed.contains(a))
            rest.append(a);
    }
    for (QAction *a : menu->actions())
        menu->removeAction(a);
    bool any = false;
    for (const QList<QAction *> &group : groups) {
        bool first = true;
        for (QAction *a : group) {
            if (!a)
                continue;
            if (first && any)
                menu->addSeparator();
            first = false;
            any = true;
            menu->addAction(a);
        }
    }
    for (QAction *a : rest)
        menu->addAction(a);
}

} // namespace

void TMainForm::MakePeopleMenus()
{
    if (BookAddPersonItem)
        return;
    BookAddPersonItem = InsertItemAfter(BookMenu, AddPictureItem, QStringLiteral("Add Person"), &TMainForm::AddPersonClick);
    BookAddPlaceItem = InsertItemAfter(BookMenu, BookAddPersonItem, QStringLiteral("Add Place"), &TMainForm::AddPlaceClick);
    BookAddPeopleFolderItem = InsertItemAfter(BookMenu, BookAddPlaceItem, QStringLiteral("Add People Folder"),
                                              &TMainForm::AddPeopleFolderClick);
    PopAddPerson = InsertItemAfter(TreePopup, PopAddPicture, QStringLiteral("Add Person"), &TMainForm::AddPersonClick);
    PopAddPlace = InsertItemAfter(TreePopup, PopAddPerson, QStringLiteral("Add Place"), &TMainForm::AddPlaceClick);
    PopAddPeopleFolder = InsertItemAfter(TreePopup, PopAddPlace, QStringLiteral("Add People Folder"),
                                         &TMainForm::AddPeopleFolderClick);
    DeleteAllUnusedItem = AddItem(TreePopup, QStringLiteral("Delete All Unused Material..."), &TMainForm::DeleteAllUnusedClick);
    DeleteAllUnusedItem->setVisible(false);
    for (QAction *a : {BookAddPersonItem, BookAddPlaceItem, BookAddPeopleFolderItem, PopAddPerson, PopAddPlace,
                       PopAddPeopleFolder, DeleteAllUnusedItem})
        a->setEnabled(false);
    CompareBackupItem = InsertItemAfter(FileMenu, BackupNowItem, QStringLiteral("Compare Scene with Backup..."),
                                        &TMainForm::CompareBackupClick);
    FocusModeItem = InsertItemAfter(ViewMenu, ShowNotesItem, QStringLiteral("Focus Mode"), &TMainForm::FocusModeClick);
    FocusModeItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    FocusModeItem->setCheckable(true);

    // The focus-mode bar over the scene paper.
    FocusBar = new QWidget(ScenePaper);
    FocusBar->setFixedHeight(34);
    FocusBar->hide();
    if (auto *column = qobject_cast<QVBoxLayout *>(ScenePaper->layout()))
        column->insertWidget(0, FocusBar);
    auto *row = new QHBoxLayout(FocusBar);
    row->setContentsMargins(3, 3, 3, 3);
    // The gaps between the bar's buttons are set where the buttons are made.
    row->setSpacing(0);
    row->addStretch(1);
    LeaveFocusButton = new QPushButton(QStringLiteral("Leave Focus Mode"), FocusBar);
    LeaveFocusButton->setFixedWidth(170);
    LeaveFocusButton->setFocusPolicy(Qt::NoFocus);
    LeaveFocusButton->setToolTip(FocusLeaveHint(FocusModeItem->shortcut()));
    connect(LeaveFocusButton, &QPushButton::clicked, this, [this] { FocusModeClick(); });
    row->addWidget(LeaveFocusButton);
}

void TMainForm::ArrangeTreePopup()
{
    Arrange(TreePopup, {{PopAddChapter, PopAddScene, PopAddPart},
                        {PopAddPerson, PopAddPlace, PopAddPeopleFolder},
                        {PopAddNote, PopAddFolder, PopAddPicture},
                        {CopyOverviewItem, PasteOverviewItem, PopDuplicate},
                        {PopRename, PopDelete, DeleteAllUnusedItem},
                        {PopColourFlag},
                        {PopExpandAll, PopCollapseAll}});
    Arrange(BookMenu, {{AddChapterItem, AddSceneItem, AddPartItem},
                       {BookAddPersonItem, BookAddPlaceItem, BookAddPeopleFolderItem},
                       {AddNoteItem, AddFolderItem, AddPictureItem},
                       {DuplicateItem},
                       {RenameItem, DeleteItem}});
}

void TMainForm::SplitterCanResize(TPaneSplitter *sender, int &newSize, bool &accept)
{
    const int client = WorkArea->width();
    const bool left = sender == LeftSplitter;
    if (NotesExpanded) {
        if (!left) {
            accept = false;
            return;
        }
        newSize = std::min(newSize, client - LeftSplitter->width() - MinNotes);
        newSize = std::max(newSize, MinOverview);
        accept = true;
        return;
    }
    int fixed = LeftSplitter->width();
    if (!left)
        fixed += WorkArea->TreeWidth + RightSplitter->width();
    else if (NotesPanel->isVisibleTo(this))
        fixed += WorkArea->NotesWidth + RightSplitter->width();
    int max = client - fixed - MinWriting;
    const int min = left ? MinOverview : MinNotes;
    max = std::max(max, min);
    newSize = std::max(newSize, min);
    newSize = std::min(newSize, max);
    accept = true;
}

void TMainForm::LeftSplitterMoved()
{
    Settings->OverviewWidth = WorkArea->TreeWidth;
    try {
        Settings->Save();
    } catch (...) {
    }
}

int TMainForm::WritingRoom() const
{
    int room = WorkArea->width();
    if (TreePanel->isVisibleTo(this))
        room -= WorkArea->TreeWidth;
    if (LeftSplitter->isVisibleTo(this))
        room -= LeftSplitter->width();
    if (NotesPanel->isVisibleTo(this))
        room -= WorkArea->NotesWidth + RightSplitter->width();
    return room;
}

void TMainForm::MainFormResize()
{
    if (!WorkArea)
        return;
    if (FocusMode) {
        ApplyFocusMargins();
        return;
    }
    // A window not yet shown (the splash holds it back) has no real size:
    // fitting then would shrink both side panes to nothing. It fits once
    // it is shown.
    if (!isVisible() || NotesExpanded || !ScenePaper || WritingRoom() >= MinWriting || FitPending)
        return;
    FitPending = true;
    QMetaObject::invokeMethod(this, [this] { FitWritingArea(); }, Qt::QueuedConnection);
}

void TMainForm::FitWritingArea()
{
    FitPending = false;
    if (NotesExpanded || !isVisible())
        return;
    int need = MinWriting - WritingRoom();
    if (need <= 0)
        return;
    if (NotesPanel->isVisibleTo(this)) {
        const int give = std::max(0, std::min(need, WorkArea->NotesWidth - MinNotes));
        WorkArea->NotesWidth -= give;
        need -= give;
    }
    if (need > 0) {
        const int give = std::max(0, std::min(need, WorkArea->TreeWidth - MinOverview));
        WorkArea->TreeWidth -= give;
    }
    WorkArea->Relayout();
}
