// The window's side of the commands on Overview items: the handlers of the
// Book menu, the Overview popup and the people bar forward to the item
// commands; the Colour Flag submenu with Copy Item and Paste Item, the
// popup's opening, and the in-place rename of a row live here.
#include "MainUnit.h"

#include "ColourFlags.h"
#include "ItemCommands.h"

#include <QMenu>
#include <QPushButton>

// Gives the item commands their reach into the window: what they need from the tree, the editors
// or the status bar goes through these hooks. Each hook captures this form, so none may be called
// after the form is gone. The handlers below use ItemCommands without a null test, so this has to
// run before any of them can fire.
void TMainForm::MakeItemCommands()
{
    ItemCommands = std::make_unique<TItemCommands>(*Project, *Dialogs, this);
    TItemHooks &h = ItemCommands->Hooks;
    h.SelectedNode = [this] { return SelectedNode(); };
    h.SelectedNodes = [this] {
        QList<TNvNode *> list;
        GetSelectedNodes(list);
        return list;
    };
    h.SelectedRowCount = [this] { return int(Tree->selectedItems().size()); };
    h.RebuildTree = [this](TNvNode *node) { RebuildTree(node); };
    h.SelectNodes = [this](const QList<TNvNode *> &nodes) { SelectNodes(nodes); };
    h.BeginRename = [this](TNvNode *node) { BeginTreeEdit(TreeNodeOf(node)); };
    h.EndRename = [this] { Tree->EndEdit(); };
    // Setting a row's text makes the tree report a changed item, so TreeRebuilding is raised
    // around the call to mark the change as the program's own. The earlier value is put back
    // rather than false, so a refresh during a rebuild does not end that state early. A node
    // without a row is passed over.
    h.RefreshCaption = [this](TNvNode *node) {
        if (QTreeWidgetItem *row = TreeNodeOf(node)) {
            const bool kept = TreeRebuilding;
            TreeRebuilding = true;
            row->setText(0, NodeCaption(node));
            TreeRebuilding = kept;
        }
    };
    h.ShownNode = [this] { return ShownNode; };
    h.ShowNode = [this](TNvNode *node) { ShowNode(node); };
    h.ShowEntryPicture = [this](TNvNode *node) { ShowEntryPicture(node); };
    h.ForgetShown = [this] {
        ShownNode = nullptr;
        CombinedShown = false;
        CombinedView->Clear();
    };
    // SceneMemo becomes the active editor even when it cannot take the keyboard focus; only the
    // focus itself depends on its being enabled and visible.
    h.FocusSceneEditor = [this] {
        ActiveEditor = SceneMemo;
        if (SceneMemo->isEnabled() && SceneMemo->isVisibleTo(this))
            SceneMemo->setFocus();
    };
    h.Status = [this](const QString &text) { SetStatusText(StatusMessage, text); };
    h.NeedBook = [this] { return NeedBook(); };
    h.SaveNow = [this](bool leaving) { return SaveNow(leaving); };
    h.ShowConflictState = [this] { ShowConflictState(); };
    h.StructureChanged = [this] { TellFindStructureChanged(); };
    h.TransferPending = [this] { return PendingDropStream != nullptr; };
    h.StartFolder = [this] { return DialogStartFolder(); };
    h.RememberFolder = [this](const QString &path) { RememberDialogFolder(path); };
    Tree->OnMouseMove = [this](const QPoint &pos) { TreeHintMove(pos); };
}

// ---- Book menu, popup and people bar -------------------------------------------

void TMainForm::AddPartClick()
{
    ItemCommands->AddPart();
}

void TMainForm::AddSceneClick()
{
    ItemCommands->AddScene();
}

void TMainForm::AddNoteClick()
{
    ItemCommands->AddNote();
}

void TMainForm::AddFolderClick()
{
    ItemCommands->AddFolder();
}

void TMainForm::AddPictureClick()
{
    ItemCommands->AddPicture();
}

void TMainForm::AddPictures(const QStringList &files)
{
    ItemCommands->AddPictures(files);
}

void TMainForm::AddPersonClick()
{
    ItemCommands->AddPerson();
}

void TMainForm::AddPlaceClick()
{
    ItemCommands->AddPlace();
}

void TMainForm::AddPeopleFolderClick()
{
    ItemCommands->AddPeopleFolder();
}

void TMainForm::RenameClick()
{
    ItemCommands->Rename();
}

void TMainForm::DeleteClick()
{
    ItemCommands->Delete();
}

void TMainForm::DeleteAllUnusedClick()
{
    ItemCommands->DeleteAllUnused();
}

void TMainForm::CopyOverviewItemClick()
{
    ItemCommands->CopyItem();
}

void TMainForm::PasteOverviewItemClick()
{
    ItemCommands->PasteItem();
}

// The numbers follow the order in which CreatePeopleBar connects the buttons: 0 adds, 1 replaces,
// and any other value counts as remove. The button's own caption goes along with the number, or an
// empty text if the button has not been made.
void TMainForm::EditEntryPicture(int which)
{
    const QPushButton *button = which == 0 ? AddPictureButton : which == 1 ? ReplacePictureButton : RemovePictureButton;
    ItemCommands->EditEntryPicture(which, button ? button->text() : QString());
}

// ---- Renaming in place -------------------------------------------------------------

void TMainForm::TreeDblClick()
{
    // The press of the double-click found the row under the mouse.
    QTreeWidgetItem *row = Tree->NodeAtMouseDown;
    // Both tests matter: a double-click on empty space has no row, and a row that is not the
    // selected one must not go into editing.
    if (row && row == SelectedRow())
        BeginTreeEdit(row);
}

void TMainForm::RefreshAfterRename()
{
    ItemCommands->RefreshAfterRename();
}

// ---- Colour flags, Copy Item and Paste Item ---------------------------------------------

void TMainForm::MakeFlagMenu()
{
    // Flags are numbered from 1 because 0 means no flag in ColourFlagClick. The colour names set
    // here are replaced by FlagCaption when UpdateFlagMenu runs at the end.
    for (int flag = 1; flag <= 6; ++flag) {
        FlagItems[flag] = FlagMenu->addAction(BookFlagColours[flag]);
        FlagItems[flag]->setCheckable(true);
        connect(FlagItems[flag], &QAction::triggered, this, [this, flag] { ColourFlagClick(flag); });
    }
    FlagMenu->addSeparator();
    RemoveFlagItem = FlagMenu->addAction(QStringLiteral("Remove Flag"));
    connect(RemoveFlagItem, &QAction::triggered, this, [this] { ColourFlagClick(0); });
    FlagMenu->addSeparator();
    EditFlagNamesItem = AddItem(FlagMenu, QStringLiteral("Edit Flag Names..."), &TMainForm::EditFlagNamesClick);

    auto *separator = new QAction(TreePopup);
    separator->setSeparator(true);
    // The list is taken before the separator goes in, so at + 1 is the action that now follows
    // PopDuplicate. With PopDuplicate at 4 of 9 actions, the separator goes before action 5; if it
    // is last or absent, the separator goes to the end.
    const QList<QAction *> actions = TreePopup->actions();
    const qsizetype at = actions.indexOf(PopDuplicate);
    if (at >= 0 && at + 1 < actions.size())
        TreePopup->insertAction(actions.at(at + 1), separator);
    else
        TreePopup->addAction(separator);
    // Each item is placed after the one before it, giving separator, Copy Item, Paste Item.
    // ArrangeTreePopup deletes separators and moves both items ahead of PopDuplicate when it runs.
    CopyOverviewItem = InsertItemAfter(TreePopup, separator, QStringLiteral("Copy Item"), &TMainForm::CopyOverviewItemClick);
    PasteOverviewItem =
        InsertItemAfter(TreePopup, CopyOverviewItem, QStringLiteral("Paste Item"), &TMainForm::PasteOverviewItemClick);

    // aboutToShow comes before the popup is drawn, so the user sees states that match the current
    // selection.
    connect(TreePopup, &QMenu::aboutToShow, this, [this] { TreeFlagPopup(); });
    UpdateFlagMenu();
}

void TMainForm::UpdateFlagMenu()
{
    // The first flag item stands for the whole set: while it is null, MakeFlagMenu has not run and
    // the items used below do not exist either.
    if (!FlagItems[1])
        return;
    const bool open = !Project->Folder.isEmpty();
    const bool blocked = Project->WriteBlocked();
    TFlagMenuState state;
    if (open) {
        QList<TNvNode *> selected;
        GetSelectedNodes(selected);
        state = FlagMenuState(selected);
    }
    for (int flag = 1; flag <= 6; ++flag) {
        FlagItems[flag]->setText(FlagCaption(*Project, flag));
        FlagItems[flag]->setEnabled(state.Any && !blocked);
        // Common holds a single value, so at most one flag is ticked. setChecked does not emit
        // triggered, so this cannot start ColourFlagClick again.
        FlagItems[flag]->setChecked(state.Any && state.Common == flag);
    }
    RemoveFlagItem->setEnabled(state.AnyFlagged && !blocked);
    EditFlagNamesItem->setEnabled(open && !blocked);
    // The submenu follows Edit Flag Names and not the selection, so the names can still be edited
    // when no selected item can take a flag.
    if (PopColourFlag)
        PopColourFlag->setEnabled(EditFlagNamesItem->isEnabled());
}

void TMainForm::TreeFlagPopup()
{
    UpdateFlagMenu();
    // Emptying Unused Material is offered only on a right-click on that row
    // itself, so that it is never chosen by accident from elsewhere.
    const bool onSelected = Tree->ContextClick && Tree->NodeAtMouseDown && Tree->NodeAtMouseDown == SelectedRow();
    const bool visible = onSelected && SelectedNode() == Project->UnusedNode && Tree->selectedItems().size() <= 1;
    if (DeleteAllUnusedItem) {
        DeleteAllUnusedItem->setVisible(visible);
        DeleteAllUnusedItem->setEnabled(visible && ItemCommands->CanDeleteAllUnused());
    }
    CopyOverviewItem->setEnabled(ItemCommands->CanCopyItem());
    PasteOverviewItem->setEnabled(ItemCommands->CanPasteItem());
}

void TMainForm::ColourFlagClick(int flag)
{
    // Zero is let through because it removes the flag. A blocked project returns before NeedBook
    // is asked.
    if (Project->WriteBlocked() || !NeedBook() || flag < 0 || flag > 6)
        return;
    QList<TNvNode *> selected;
    GetSelectedNodes(selected);
    // A mixed selection is allowed: nodes that cannot hold a flag are skipped and the others still
    // get it.
    for (TNvNode *node : std::as_const(selected))
        if (CanHaveFlag(node))
            node->SetColourFlag(flag);
    // The rows are painted on the viewport, so that is what must be repainted. The menu update
    // then puts back the tick that Qt toggles off when the flag already in force is clicked again.
    Tree->viewport()->update();
    UpdateFlagMenu();
}

void TMainForm::EditFlagNamesClick()
{
    if (Project->WriteBlocked() || !NeedBook())
        return;
    TFlagNamesForm form(*Project, this);
    Dialogs->RunModal(&form);
    if (form.result() == QDialog::Accepted)
        form.Store(*Project);
    UpdateFlagMenu();
}
