// Commands whose menu items and buttons the window already has, and whose
// own behaviour comes with their command groups: text tools, focus mode and
// the drag of items. Until then each does the least that keeps the window
// consistent, and says so.
#include "MainUnit.h"

#include "TextToolsCommands.h"

#include <QKeyEvent>
#include <QMenu>

// ---- Text tools ------------------------------------------------------------------

void TMainForm::CheckDoubleItemClick() { TextTools->CheckDouble(); }
void TMainForm::CheckSingleItemClick() { TextTools->CheckSingle(); }
void TMainForm::TidyItemClick() { TextTools->Tidy(); }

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
