// The Edit and Format menus' commands on the book editors. Their logic lives
// in TEditCommands and TFormatCommands; the window's handlers forward to
// them, first offering the three format keys and Align Centre to the Front
// and Back Matter editor when its page has the focus.
#include "MainUnit.h"

#include "PublicationUnit.h"

TEditorContext TMainForm::MakeEditorContext()
{
    TEditorContext c;
    c.Scene = SceneMemo;
    c.Notes = NotesMemo;
    c.IsPlanning = [this](const QObject *obj) { return IsPlanningMemo(obj); };
    c.LastEditor = [this] { return qobject_cast<TZadadazeruMemo *>(ActiveEditor.data()); };
    c.WriteBlocked = [this] { return Project && Project->WriteBlocked(); };
    c.CombinedShown = [this] { return CombinedShown; };
    c.SceneBreak = [this] { return Project ? Project->SceneBreak : QString(); };
    c.Keeper = StoryKeeper;
    c.Say = [this](const QString &text) { SetStatusText(StatusMessage, text); };
    c.AfterFormatEdit = [this] { ApplySceneIndent(); };
    c.FormatStateChanged = [this] { FormatStateTick(); };
    return c;
}

// ---- Edit menu -------------------------------------------------------------------

void TMainForm::MenuCutClick()
{
    EditCommands->Cut();
}

void TMainForm::MenuCopyClick()
{
    EditCommands->Copy();
}

void TMainForm::MenuCopyPlainClick()
{
    // Hidden and without a key; should anything trigger it, it copies.
    MenuCopyClick();
}

void TMainForm::MenuPasteClick()
{
    EditCommands->Paste();
}

void TMainForm::PasteMatchStyleClick()
{
    EditCommands->PasteMatchStyle();
}

void TMainForm::IndentItemClick()
{
    FormatCommands->IndentSelection(1);
}

void TMainForm::OutdentItemClick()
{
    FormatCommands->IndentSelection(-1);
}

void TMainForm::IndentFirstItemClick()
{
    FormatCommands->MarkParagraphs(pmNormal, false, true, false, false);
}

void TMainForm::NoIndentItemClick()
{
    FormatCommands->MarkParagraphs(pmFlush, false, true, false, false);
}

// ---- Format menu -----------------------------------------------------------------

void TMainForm::ItalicItemClick()
{
    if (!HandlePublicationFormatShortcut(1))
        FormatCommands->ToggleSelection(fmtItalic);
}

void TMainForm::BoldItemClick()
{
    if (!HandlePublicationFormatShortcut(2))
        FormatCommands->ToggleSelection(fmtBold);
}

void TMainForm::UnderlineItemClick()
{
    if (!HandlePublicationFormatShortcut(4))
        FormatCommands->ToggleSelection(fmtUnderline);
}

void TMainForm::HeadingItemClick(int level)
{
    static constexpr TParaMark marks[4] = {pmNormal, pmHeading1, pmHeading2, pmHeading3};
    if (level >= 0 && level <= 3)
        FormatCommands->MarkParagraphs(marks[level], false, false, true, false);
}

void TMainForm::ColourItemClick(int colour)
{
    FormatCommands->FormatSelection(1, colour);
}

void TMainForm::HighlightItemClick(int highlight)
{
    FormatCommands->FormatSelection(2, highlight);
}

void TMainForm::AlignLeftItemClick()
{
    FormatCommands->MarkParagraphs(pmNormal, false, false, false, true);
}

void TMainForm::CentreItemClick()
{
    if (!HandlePublicationFormatShortcut(0))
        FormatCommands->MarkParagraphs(pmCentre, true, false, false, false);
}

void TMainForm::AlignRightItemClick()
{
    FormatCommands->MarkParagraphs(pmRight, true, false, false, false);
}

void TMainForm::ShowMarksItemClick()
{
    // The item is hidden; its state is kept consistent with the editors.
    const bool on = !Settings->ShowMarks;
    Settings->ShowMarks = on;
    ShowMarksItem->setChecked(on);
    SceneMemo->SetShowMarks(on);
    NotesMemo->SetShowMarks(on);
    for (TZadadazeruMemo *memo : PlanningMemos)
        if (memo)
            memo->SetShowMarks(on);
}
