// Edit > Undo and Redo over two histories: the focused editor's own, and the
// book-level steps that touch many items at once (replacements, moves and
// copies of Overview items). Also the editors' undo forgotten whenever the
// program itself replaces their texts.
#include "MainUnit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The focused control's own undo, for text boxes that are not editors.
bool WidgetUndo(QWidget *w, bool redo)
{
    // A null widget fails every cast and gives false. True says only that the control was of a
    // known kind, not that there was anything to undo. QPlainTextEdit does not derive from
    // QTextEdit, so both need a test.
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        redo ? line->redo() : line->undo();
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        redo ? plain->redo() : plain->undo();
        return true;
    }
    if (auto *edit = qobject_cast<QTextEdit *>(w)) {
        redo ? edit->redo() : edit->undo();
        return true;
    }
    return false;
}

} // namespace

// Clears the editors' own histories only; the book-level steps are dropped by ForgetReplacements.
void TMainForm::ForgetUndo()
{
    for (QWidget *memo : {static_cast<QWidget *>(SceneMemo), static_cast<QWidget *>(NotesMemo)})
        ClearUndo(memo);
    for (TZadadazeruMemo *memo : PlanningMemos)
        if (memo)
            ClearUndo(memo);
}

void TMainForm::ForgetReplacements()
{
    if (UndoHistory)
        UndoHistory->Clear();
    // With no step left, the flag must not give the book history precedence over the focused
    // editor.
    BookStepIsLatest = false;
}

void TMainForm::ReplacementMade(TBookUndoStep *step)
{
    UndoHistory->Push(Project.get(), step);
    // Makes the next Undo take back this step even if the focused editor has typing of its own to
    // undo.
    BookStepIsLatest = true;
}

bool TMainForm::BackupBeforeReplace()
{
    return DoBackup(false);
}

bool TMainForm::FocusedCanUndo(bool redo) const
{
    QWidget *focused = QApplication::focusWidget();
    if (!TextViewOf(focused) && !qobject_cast<QTextEdit *>(focused))
        return false;
    if (WritingAidsAvailable())
        return redo ? MacCanRedo(focused) : MacCanUndo(focused);
    // Redo counts as unavailable in the editor here, so a waiting book-level redo goes ahead.
    if (redo)
        return false;
    auto *edit = qobject_cast<QTextEdit *>(focused);
    return edit && edit->document()->isUndoAvailable();
}

// The book step goes first when it is the latest change, or when the focused editor has nothing to
// undo.
bool TMainForm::WillUndoReplace() const
{
    return UndoHistory && UndoHistory->CanUndo(Project.get()) && (BookStepIsLatest || !FocusedCanUndo(false));
}

bool TMainForm::WillRedoReplace() const
{
    return UndoHistory && UndoHistory->CanRedo(Project.get()) && (BookStepIsLatest || !FocusedCanUndo(true));
}

void TMainForm::UndoItemClick()
{
    QWidget *focused = QApplication::focusWidget();
    if (auto *memo = qobject_cast<TZadadazeruMemo *>(focused))
        memo->CancelTypingFormat();
    if (Project->WriteBlocked())
        return;
    if (WillUndoReplace()) {
        UndoOrRedoReplacement(false);
        return;
    }
    if (TextViewOf(focused))
        MacUndo();
    else
        WidgetUndo(focused, false);
}

void TMainForm::RedoItemClick()
{
    QWidget *focused = QApplication::focusWidget();
    if (auto *memo = qobject_cast<TZadadazeruMemo *>(focused))
        memo->CancelTypingFormat();
    if (Project->WriteBlocked())
        return;
    if (WillRedoReplace()) {
        UndoOrRedoReplacement(true);
        return;
    }
    if (TextViewOf(focused))
        MacRedo();
    else
        WidgetUndo(focused, true);
}

// A structural step rebuilds the tree and picks a node to show; any other step refreshes the shown
// node and puts the caret and scroll position back.
void TMainForm::UndoOrRedoReplacement(bool redo)
{
    SaveNow(false);
    // The identifier outlives the step, whereas the node may be deleted by it. ShownNode is
    // therefore cleared before a structural step, and the node is looked up again afterwards.
    const QString shownId = ShownNode ? ShownNode->Id : QString();
    if (UndoHistory->NextIsStructural(redo))
        ShownNode = nullptr;
    TReplaceUndoResult r;
    const bool ok = redo ? UndoHistory->RedoLast(Project.get(), r) : UndoHistory->UndoLast(Project.get(), r);
    if (r.Structural || (ok && !ShownNode && !shownId.isEmpty())) {
        TNvNode *target = nullptr;
        // The node named by the step comes first, then the one shown before, if it still exists.
        if (!r.SelectId.isEmpty())
            target = Project->FindById(r.SelectId);
        if (!target && !shownId.isEmpty())
            target = Project->FindById(shownId);
        RebuildTree(target);
        // RebuildTree shows the selected row's node; this covers a target that did not become the
        // shown node that way.
        if (!ShownNode && target)
            ShowNode(target);
        TellFindStructureChanged();
        ShowWordCounts();
        if (ok)
            BookStepIsLatest = true;
        return;
    }
    if (!ok)
        return;
    BookStepIsLatest = true;
    // Read before ShowNode, which refreshes the page.
    const int caret = SceneMemo->textCursor().position();
    const double top = GetScrollTop(SceneMemo);
    ShowNode(ShownNode);
    if (!redo && r.FirstNode && r.SelLength > 0) {
        ShowFindHit(r.FirstNode, r.FirstIsNotes ? swNotes : swText, r.SelStart, r.SelLength);
    } else if (SceneMemo->isVisibleTo(this)) {
        QTextCursor c = SceneMemo->textCursor();
        // The text may have become shorter: a caret at 500 in a text of 480 characters goes to
        // 480.
        c.setPosition(std::min<int>(caret, int(SceneMemo->Text().size())));
        SceneMemo->setTextCursor(c);
        KeepScroll(SceneMemo, top);
    }
    ShowWordCounts();
}
