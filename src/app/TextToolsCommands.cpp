/*
 * Passes each menu command to the shared text tools with itself as host, and answers their calls
 * back by forwarding them to the main window.
 */
#include "TextToolsCommands.h"

#include "MainUnit.h"

TTextToolsCommands::TTextToolsCommands(TMainForm &window)
    : FWindow(window)
{
}

TTextToolsCommands::~TTextToolsCommands()
{
    // Null when no results window exists, which delete accepts.
    delete TextResultsForm;
}

void TTextToolsCommands::CheckDouble()
{
    RunSpeechCheck(*this, tckDouble);
}

void TTextToolsCommands::CheckSingle()
{
    RunSpeechCheck(*this, tckSingle);
}

void TTextToolsCommands::Tidy()
{
    // The window's own options are handed over by reference, so ticks changed in the dialog are
    // kept there.
    TidyItemClick(*this, FWindow.TidyOptions);
}

TNvProject *TTextToolsCommands::Project()
{
    return FWindow.Project.get();
}

bool TTextToolsCommands::NeedBook()
{
    return FWindow.NeedBook();
}

bool TTextToolsCommands::SaveNow(bool leaving)
{
    return FWindow.SaveNow(leaving);
}

TNvNode *TTextToolsCommands::SelectedNode()
{
    return FWindow.SelectedNode();
}

void TTextToolsCommands::ShowHit(TNvNode *node, int where, int start, int length)
{
    // Only 0 means the text editor; any other value goes to the notes.
    FWindow.ShowHit(node, where == 0 ? swText : swNotes, start, length);
}

bool TTextToolsCommands::DoBackup(bool report)
{
    return FWindow.DoBackup(report);
}

void TTextToolsCommands::ShowShownNode()
{
    FWindow.ShowNode(FWindow.ShownNode);
}

QWidget *TTextToolsCommands::Window()
{
    return &FWindow;
}
