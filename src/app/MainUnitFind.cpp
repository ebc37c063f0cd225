// The main window's side of the Find window: it opens the window with its
// callbacks, tells it where the caret is, shows each hit (inside a combined
// text when it can, else by selecting its item), keeps the Find window off
// the hit, and turns a shown hit into the editor's selection when the writer
// comes back to the main window.
#include "MainUnit.h"

#include "FindUnit.h"

#include <QApplication>
#include <QTimer>

// Connects the Find window to the editors through FindHooks, which the rest of the window calls
// without touching the form itself. A hit comes back through OnShowHit to ShowFindHit, which marks
// it in the combined text or goes through ShowHit to select its item first; both end in
// HighlightHit. The mark stays in the memo until the main window is activated, when SelectFound
// converts it. ActiveEditor links the steps: HighlightHit sets it, and MoveFindClear reads it to
// learn which memo to keep uncovered.
void TMainForm::MenuFindClick()
{
    if (!NeedBook())
        return;
    if (FindHooks.Open)
        FindHooks.Open();
}

void TMainForm::AttachFindWindow(TFindForm *form)
{
    // The hooks hold a QPointer, which turns null when the form is destroyed. Each hook therefore
    // checks it, and late calls do nothing.
    QPointer<TFindForm> find(form);
    FindHooks.SetCurrentNode = [find](TNvNode *node) {
        if (find)
            find->SetCurrentNode(node);
    };
    FindHooks.SetBookReadOnly = [find](bool readOnly) {
        if (find)
            find->SetBookReadOnly(readOnly);
    };
    FindHooks.StructureChanged = [find] {
        if (find)
            find->StructureChanged();
    };
    FindHooks.Visible = [find] { return find && find->isVisible(); };
    FindHooks.Hide = [find] {
        if (find)
            find->hide();
    };
    FindHooks.Show = [find] {
        if (find)
            find->show();
    };
    FindHooks.Window = [find]() -> QWidget * { return find.data(); };
    // The callbacks are assigned again at each opening and before find->Open, so the form has them
    // from its first action.
    FindHooks.Open = [this, find] {
        if (!find)
            return;
        find->OnShowHit = [this](TNvNode *node, TNvSearchWhere where, int start, int length) {
            ShowFindHit(node, where, start, length);
        };
        find->OnTextsReplaced = [this] {
            if (StoryKeeper)
                StoryKeeper->TextsReplaced();
        };
        find->OnGetPosition = [this](TNvNode *&node, TNvSearchWhere &where, int &start, int &selLength) {
            // The combined view is passed only while it is on show; otherwise null tells
            // SearchPosition to work from the separate editors.
            const TSearchPosition p =
                SearchPosition(Project->RootNode, ShownNode, qobject_cast<TZadadazeruMemo *>(ActiveEditor.data()),
                               SceneMemo, NotesMemo, CombinedShown ? CombinedView.get() : nullptr);
            node = p.Node;
            where = p.Where;
            start = p.Start;
            selLength = p.SelLength;
        };
        // release() gives up ownership here, so from this point the step belongs to
        // ReplacementMade.
        find->OnReplaceStep = [this](std::unique_ptr<TReplaceStep> step) { ReplacementMade(step.release()); };
        find->OnBeforeReplaceAll = [this] { return BackupBeforeReplace(); };
        QString selected;
        auto *memo = qobject_cast<TZadadazeruMemo *>(QApplication::focusWidget());
        // Only a selection in one of the book's own editors is offered as search text; focus
        // anywhere else leaves selected empty.
        if (memo && (memo == SceneMemo || memo == NotesMemo || IsPlanningMemo(memo)))
            selected = memo->textCursor().selectedText();
        find->Open(Project.get(), ShownNode, selected);
    };
}

void TMainForm::TellFindStructureChanged()
{
    if (FindHooks.Visible && FindHooks.Visible() && FindHooks.StructureChanged)
        FindHooks.StructureChanged();
}

// ---- Showing a hit ---------------------------------------------------------------

void TMainForm::ShowFindHit(TNvNode *node, TNvSearchWhere where, int start, int length)
{
    if (StoryKeeper)
        StoryKeeper->CancelStoryPosition();
    int combinedStart = 0;
    // When the combined text contains the hit, start is translated to combinedStart and the shown
    // item stays as it is. Old marks are cleared first, since the last hit may have been in the
    // other memo.
    if (CombinedShown && CombinedHitStart(*CombinedView, node, where, start, combinedStart)) {
        SceneMemo->ClearFound(false);
        NotesMemo->ClearFound(false);
        HighlightHit(where, combinedStart, length);
        return;
    }
    ShowHit(node, where, start, length);
}

void TMainForm::ShowHit(TNvNode *node, TNvSearchWhere where, int start, int length)
{
    SceneMemo->ClearFound(false);
    NotesMemo->ClearFound(false);
    // The hit selecting its own item does not move the Find window's scope.
    ShowingHit = true;
    // The flag must drop on both paths. Left set after an exception, it would make later
    // selections by the writer look like hits.
    try {
        ShowOverviewRow(node);
        // Selecting the row may already have shown the node, so it is shown here only if it is
        // still not the current one.
        if (node != ShownNode)
            ShowNode(node);
    } catch (...) {
        ShowingHit = false;
        throw;
    }
    ShowingHit = false;
    HighlightHit(where, start, length);
}

void TMainForm::ShowOverviewRow(TNvNode *node)
{
    QTreeWidgetItem *row = TreeNodeOf(node);
    if (!row)
        return;
    Tree->setCurrentItem(row);
    Tree->scrollToItem(row);
}

void TMainForm::HighlightHit(TNvSearchWhere where, int start, int length)
{
    TZadadazeruMemo *target = nullptr;
    if (where == swNotes) {
        // A hit in hidden notes turns the ShowNotes setting on, and it stays on afterwards.
        if (!Settings->ShowNotes) {
            Settings->ShowNotes = true;
            ApplyShowNotes();
        }
        target = NotesMemo;
    } else {
        // Expanded notes are folded back before a hit outside the notes is shown in SceneMemo.
        if (NotesExpanded) {
            NotesExpanded = false;
            ApplyShowNotes();
        }
        target = SceneMemo;
    }
    // Tested after the layout changes above, which may have just made the memo visible. If it
    // still cannot be used, focus and ActiveEditor stay unchanged.
    if (!target->isEnabled() || !target->isVisibleTo(this))
        return;
    ActiveEditor = target;
    target->setFocus();
    // Hits count characters from 1 and ShowFound from 0: a start of 5 with length 3 marks offsets
    // 4 to 6.
    target->ShowFound(start - 1, length);
    MoveFindClear();
    // Once more after layout and scrolling have settled.
    if (!FindMoveTimer) {
        FindMoveTimer = new QTimer(this);
        FindMoveTimer->setSingleShot(true);
        FindMoveTimer->setInterval(250);
        connect(FindMoveTimer, &QTimer::timeout, this, [this] { FindMoveTimerTick(); });
    }
    // Starting a running timer begins its 250 ms again, so a quick run of hits ends in one delayed
    // move, after the last of them.
    FindMoveTimer->start();
}

void TMainForm::MoveFindClear()
{
    QWidget *find = FindHooks.Window ? FindHooks.Window() : nullptr;
    // A widget has no window handle until its native window exists, and before that there is
    // nothing to move.
    if (!find || !find->isVisible() || !find->windowHandle())
        return;
    auto *memo = qobject_cast<TZadadazeruMemo *>(ActiveEditor.data());
    if (!memo || memo->FoundLength16() < 1)
        return;
    MoveWindowClear(memo, memo->FoundStart16(), memo->FoundLength16(), find);
}

void TMainForm::FindMoveTimerTick()
{
    FindMoveTimer->stop();
    MoveFindClear();
}

// ---- Coming back to the window -----------------------------------------------------

void TMainForm::MainActivate()
{
    ApplyWorkspacePalette();
    // Done at once, so that typing straight after the switch finds the hit already selected.
    SelectFound();
    // Again once the activation has run its course: the system may still
    // move the caret.
    QMetaObject::invokeMethod(this, [this] { SelectFoundLater(); }, Qt::QueuedConnection);
}

void TMainForm::SelectFoundLater()
{
    SelectFound();
}

void TMainForm::SelectFound()
{
    for (TZadadazeruMemo *memo : {SceneMemo, NotesMemo}) {
        // A memo outside the key window keeps its mark, which leaves it for the queued second pass
        // or the next activation.
        if (!memo || memo->FoundLength() < 1 || !InKeyWindow(memo))
            continue;
        // Changing the selection can scroll the memo, so the scroll position is read before and
        // put back after.
        const double top = GetScrollTop(memo);
        memo->ClearFound(true);
        KeepScroll(memo, top);
    }
}
