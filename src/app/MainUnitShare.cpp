// Commands whose menu items the window already has, and whose own behaviour
// comes with their command groups: the text tools.
#include "MainUnit.h"

#include "TextToolsCommands.h"

// ---- Text tools ------------------------------------------------------------------

void TMainForm::CheckDoubleItemClick() { TextTools->CheckDouble(); }
void TMainForm::CheckSingleItemClick() { TextTools->CheckSingle(); }
void TMainForm::TidyItemClick() { TextTools->Tidy(); }
