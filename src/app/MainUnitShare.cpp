// Commands whose menu items and buttons the window already has, and whose
// own behaviour comes with their command groups: item commands, colour
// flags, text tools and focus mode. Until then each does the least that
// keeps the window consistent, and says so.
#include "MainUnit.h"

#include "TextToolsCommands.h"

#include <QKeyEvent>
#include <QMenu>

// ---- Colour flags ----------------------------------------------------------------

void TMainForm::MakeFlagMenu()
{
    // The Colour Flag submenu is filled by the colour-flag commands.
}

void TMainForm::UpdateFlagMenu()
{
    if (FlagMenu)
        FlagMenu->menuAction()->setEnabled(!FlagMenu->isEmpty());
}

// ---- Item commands ---------------------------------------------------------------

void TMainForm::AddSceneClick() {}
void TMainForm::AddPartClick() {}
void TMainForm::AddNoteClick() {}
void TMainForm::AddFolderClick() {}
void TMainForm::AddPictureClick() {}
void TMainForm::AddPersonClick() {}
void TMainForm::AddPlaceClick() {}
void TMainForm::AddPeopleFolderClick() {}
void TMainForm::DeleteClick() {}
void TMainForm::DeleteAllUnusedClick() {}
void TMainForm::EntryPictureClick(int) {}

void TMainForm::RenameClick()
{
    if (!Project->WriteBlocked())
        BeginTreeEdit(SelectedRow());
}

// ---- Text tools ------------------------------------------------------------------

void TMainForm::CheckDoubleItemClick() { TextTools->CheckDouble(); }
void TMainForm::CheckSingleItemClick() { TextTools->CheckSingle(); }
void TMainForm::TidyItemClick() { TextTools->Tidy(); }
