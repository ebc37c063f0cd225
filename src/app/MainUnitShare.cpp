// Commands whose menu items and buttons the window already has, and whose
// own behaviour comes with their command groups: item commands, colour
// flags, the Edit menu's clipboard commands, formatting, text tools, focus
// mode and the drag of items. Until then each does the least that
// keeps the window consistent, and says so.
#include "MainUnit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextEdit>

namespace {

QTextEdit *FocusedEdit()
{
    return qobject_cast<QTextEdit *>(QApplication::focusWidget());
}

} // namespace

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

// ---- Edit menu -------------------------------------------------------------------

void TMainForm::MenuCutClick()
{
    if (QTextEdit *e = FocusedEdit())
        e->cut();
}

void TMainForm::MenuCopyClick()
{
    if (QTextEdit *e = FocusedEdit())
        e->copy();
}

void TMainForm::MenuCopyPlainClick()
{
    MenuCopyClick();
}

void TMainForm::MenuPasteClick()
{
    if (QTextEdit *e = FocusedEdit())
        e->paste();
}

void TMainForm::PasteMatchStyleClick()
{
    MenuPasteClick();
}

// ---- Formatting (the formatting commands fill these in) --------------------------

void TMainForm::IndentItemClick() {}
void TMainForm::OutdentItemClick() {}
void TMainForm::IndentFirstItemClick() {}
void TMainForm::NoIndentItemClick() {}
void TMainForm::ItalicItemClick() {}
void TMainForm::BoldItemClick() {}
void TMainForm::UnderlineItemClick() {}
void TMainForm::HeadingItemClick(int) {}
void TMainForm::ColourItemClick(int) {}
void TMainForm::HighlightItemClick(int) {}
void TMainForm::AlignLeftItemClick() {}
void TMainForm::CentreItemClick() {}
void TMainForm::AlignRightItemClick() {}
void TMainForm::ShowMarksItemClick() {}

// ---- Text tools ------------------------------------------------------------------

void TMainForm::CheckDoubleItemClick() {}
void TMainForm::CheckSingleItemClick() {}
void TMainForm::TidyItemClick() {}

// ---- Focus mode ------------------------------------------------------------------

void TMainForm::FocusModeClick()
{
    SetFocusMode(!FocusMode);
}

bool TMainForm::FocusKeyDown(QKeyEvent *event)
{
    if (FocusMode && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        SetFocusMode(false);
        return true;
    }
    return false;
}

void TMainForm::FormatStateTick()
{
    // The icon bar's buttons show the format at the caret with the icon
    // bar's own commands.
}

// ---- Dragging items --------------------------------------------------------------

void TMainForm::TreeDragDrop() {}
void TMainForm::TreeDragOver() {}

void TMainForm::DragScrollTick()
{
    DragScrollTimer->stop();
}

bool TMainForm::NativeDragPrepare() { return false; }
bool TMainForm::NativeDragBuild(QByteArray &) { return false; }
bool TMainForm::NativeDropCheck(const QByteArray &) { return false; }
bool TMainForm::NativeDropReceive(const QByteArray &) { return false; }
bool TMainForm::NativeLocalDrop(bool) { return false; }
void TMainForm::NativeDropClear() {}

void TMainForm::NativeDragError(const QString &text)
{
    SetStatusText(StatusMessage, QStringLiteral("Item transfer: ") + text);
}
