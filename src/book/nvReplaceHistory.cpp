// Book-level undo and redo. Every step finds its nodes again by identifier
// when it runs, so a step never holds a pointer into the tree, and each
// recorded change is checked against the book as it is now before it is
// applied.
#include "nvReplaceHistory.h"

#include "Exceptions.h"
#include "nvProject.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// Puts the byte length before the text, so that the borders between fields count. Without it "ab"
// then "c" would give the same hash as "a" then "bc".
void AddField(QCryptographicHash &hash, const QString &s)
{
    const QByteArray bytes = s.toUtf8();
    const qint64 size = bytes.size();
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
    hash.addData(bytes);
}

// What the writer could have changed in a pasted item since: the texts and
// titles of the item and of everything below it, and which items lie below it.
QByteArray SubtreeDigest(const TNvNode *node)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QList<const TNvNode *> stack{node};
    while (!stack.isEmpty()) {
        const TNvNode *n = stack.takeLast();
        AddField(hash, n->Id);
        AddField(hash, n->Title);
        AddField(hash, n->Text());
        AddField(hash, n->Notes);
        // The number of children fixes the shape of the tree. A holding B holding C and A holding
        // both B and C give the same order A, B, C, but the counts are 1, 1, 0 against 2, 0, 0.
        AddField(hash, QString::number(int(n->Kind)) + QLatin1Char(':') + QString::number(n->GetChildCount()));
        // Pushed last to first, so that the first child is taken first and the order of siblings
        // enters the digest.
        for (int i = n->GetChildCount() - 1; i >= 0; --i)
            stack.append(n->GetChild(i));
    }
    return hash.result();
}

void ApplyMove(TNvProject *project, const QString &nodeId, const QString &parentId, int index,
               TReplaceUndoResult &result)
{
    TNvNode *node = project->FindById(nodeId);
    TNvNode *parent = project->FindById(parentId);
    // A move that no longer fits is passed over without an entry in Skipped; the other moves of
    // the step still run.
    if (!node || !parent || !project->CanMoveTo(node, parent))
        return;
    const int count = parent->GetChildCount();
    index = std::clamp(index, 0, count);
    // Within the same parent the node is itself one of the children counted, so the last place is
    // count - 1. With three children, index 3 becomes 2.
    if (node->Parent() == parent && index >= count)
        index = count - 1;
    project->MoveNode(node, parent, index);
    ++result.Count;
    // The first item moved in this run is the one selected; in an undo that is the last one
    // recorded.
    if (result.SelectId.isEmpty())
        result.SelectId = node->Id;
}

} // namespace

void ResetUndoResult(TReplaceUndoResult &result)
{
    result = TReplaceUndoResult();
}

QString ReplaceItemCaption(const TNvNode *node)
{
    if (!node)
        return QString();
    const TNvNode *parent = node->Parent();
    if (parent && (parent->Kind == nkChapter || parent->Kind == nkNoteFolder || parent->Kind == nkPeopleFolder))
        return parent->Title + QStringLiteral(" / ") + node->Title;
    return node->Title;
}

// ---------------------------------------------------------------------------
// Replacements

void TReplaceStep::Add(TNvNode *node, bool isNotes, const QString &before, const QString &after)
{
    if (!node || before == after)
        return;
    Changes.append({node->Id, isNotes, before, after});
}

// Works on whole texts: undo expects After and puts back Before, redo the reverse. Each change is
// judged on its own, so one that is skipped does not stop the rest.
void TReplaceStep::Apply(TNvProject *project, bool undo, TReplaceUndoResult &result)
{
    result.ReplaceAll = ReplaceAll;
    for (const TReplaceChange &change : std::as_const(Changes)) {
        TNvNode *node = project->FindById(change.NodeId);
        if (!node)
            continue;
        const QString &expected = undo ? change.After : change.Before;
        const QString &wanted = undo ? change.Before : change.After;
        const QString &present = change.IsNotes ? node->Notes : node->Text();
        // Already as wanted: neither counted as changed nor reported as skipped.
        if (present == wanted)
            continue;
        if (present != expected) {
            result.Skipped.append(ReplaceItemCaption(node));
            continue;
        }
        if (change.IsNotes)
            node->SetNotes(wanted);
        else
            node->SetText(wanted);
        // FirstNode is the first node really changed, which need not be the first one recorded.
        if (++result.Count == 1) {
            result.FirstNode = node;
            result.FirstIsNotes = change.IsNotes;
        }
    }
    if (!ReplaceAll && result.Count == 1) {
        result.SelStart = SelStart;
        result.SelLength = SelLength;
    }
}

// ---------------------------------------------------------------------------
// Moves

void TOverviewMoveStep::Before(TNvNode *node)
{
    if (!node || !node->Parent())
        return;
    // The new parent stays empty and the new index -1 until After fills them in.
    Moves.append({node->Id, node->Parent()->Id, QString(), node->IndexInParent(), -1});
}

void TOverviewMoveStep::After(TNvNode *node)
{
    // Completes only the newest record, so each Before needs its After before the next node's
    // Before.
    if (Moves.isEmpty() || !node || !node->Parent() || Moves.last().NodeId != node->Id)
        return;
    TMoveRecord &record = Moves.last();
    record.NewParentId = node->Parent()->Id;
    record.NewIndex = node->IndexInParent();
    // A move that ended where it began is dropped. If it was the only one, Count() is 0 and Push
    // discards the step.
    if (record.NewParentId == record.OldParentId && record.NewIndex == record.OldIndex)
        Moves.removeLast();
}

void TOverviewMoveStep::Apply(TNvProject *project, bool undo, TReplaceUndoResult &result)
{
    result.Structural = true;
    if (undo) {
        // Backwards, because each index holds for the tree as it was at that move. From A, B, C,
        // moving A to 2 and then B to 1 gives B, C, A and then C, B, A. Undoing B first gives B,
        // C, A and then A, B, C; undoing A first would end in B, A, C.
        for (qsizetype i = Moves.size() - 1; i >= 0; --i)
            ApplyMove(project, Moves[i].NodeId, Moves[i].OldParentId, Moves[i].OldIndex, result);
    } else {
        for (const TMoveRecord &m : std::as_const(Moves))
            ApplyMove(project, m.NodeId, m.NewParentId, m.NewIndex, result);
    }
}

// ---------------------------------------------------------------------------
// Items dropped from another book

void TOverviewCopyStep::SetPasted(const QList<TNvNode *> &list)
{
    // Both lists are filled together, so the same index means the same item. Call this once the
    // pasted items are complete, as any later change to their texts makes undo leave them alone.
    PastedIds.clear();
    PastedDigests.clear();
    for (const TNvNode *node : list) {
        if (!node)
            continue;
        PastedIds.append(node->Id);
        PastedDigests.append(SubtreeDigest(node));
    }
}

// Undo deletes the dropped items, but never work done after the drop: an
// item whose texts, titles or contents changed since is left in place and
// named in Skipped, as a replace step does with a changed text.
void TOverviewCopyStep::Apply(TNvProject *project, bool undo, TReplaceUndoResult &result)
{
    result.Structural = true;
    if (undo) {
        for (qsizetype i = PastedIds.size() - 1; i >= 0; --i) {
            TNvNode *node = project->FindById(PastedIds[i]);
            if (!node)
                continue;
            if (i < PastedDigests.size() && SubtreeDigest(node) != PastedDigests[i]) {
                // The loop runs backwards, so putting captions in front keeps Skipped in the order
                // of the paste.
                result.Skipped.prepend(ReplaceItemCaption(node));
                continue;
            }
            // The parent must be noted before DeleteNode, after which the node can no longer be
            // asked.
            if (result.SelectId.isEmpty() && node->Parent())
                result.SelectId = node->Parent()->Id;
            project->DeleteNode(node);
            ++result.Count;
        }
        return;
    }
    TNvNode *target = project->FindById(TargetId);
    if (!target || Payload.isEmpty())
        return;
    // A stream that no longer fits (the target changed, the book changed
    // outside the program) makes the redo do nothing; the step stays.
    QList<TNvNode *> added;
    try {
        project->PasteItemsFromStream(Payload, target, nkRoot, true, &added);
    } catch (const std::exception &) {
        return;
    }
    // Records the items this redo made, so that the next undo looks for them and not for those of
    // the earlier paste.
    SetPasted(added);
    result.Count = int(added.size());
    if (!added.isEmpty())
        result.SelectId = added.first()->Id;
}

// ---------------------------------------------------------------------------
// The history

TReplaceHistory::~TReplaceHistory()
{
    Clear();
}

void TReplaceHistory::Clear()
{
    while (!RedoSteps.empty())
        RedoSteps.pop_back();
    while (!UndoSteps.empty())
        UndoSteps.pop_back();
    BookFolder.clear();
}

void TReplaceHistory::Push(TNvProject *project, TBookUndoStep *step)
{
    if (!step)
        return;
    // Takes ownership before any other check, so that every early return below frees the step.
    std::unique_ptr<TBookUndoStep> owned(step);
    if (!project || owned->Count() == 0)
        return;
    // Steps of another book must not stay beside the new one, since the history holds a single
    // folder for all of them.
    if ((!UndoSteps.empty() || !RedoSteps.empty()) && BookFolder != project->Folder)
        Clear();
    BookFolder = project->Folder;
    // A new change ends the line of steps that were undone; they were recorded for a book without
    // it.
    while (!RedoSteps.empty())
        RedoSteps.pop_back();
    UndoSteps.push_back(std::move(owned));
    // The oldest step goes first: the 21st push removes the first.
    while (UndoSteps.size() > size_t(MaxSteps))
        UndoSteps.erase(UndoSteps.begin());
}

bool TReplaceHistory::canRun(const TNvProject *project, bool redo) const
{
    const auto &steps = redo ? RedoSteps : UndoSteps;
    // Steps of another book stay in the lists but cannot run, nor can any while writing to the
    // book is blocked.
    return project && !steps.empty() && project->Folder == BookFolder && !project->GetWriteBlocked();
}

bool TReplaceHistory::CanUndo(const TNvProject *project) const
{
    return canRun(project, false);
}

bool TReplaceHistory::CanRedo(const TNvProject *project) const
{
    return canRun(project, true);
}

bool TReplaceHistory::NextIsStructural(bool redo) const
{
    const auto &steps = redo ? RedoSteps : UndoSteps;
    return !steps.empty() && steps.back()->Structural();
}

bool TReplaceHistory::runLast(TNvProject *project, TReplaceUndoResult &result, bool redo)
{
    if (!canRun(project, redo)) {
        // Run is not reached here, so the result is emptied here, or the caller would see that of
        // an earlier call.
        ResetUndoResult(result);
        return false;
    }
    auto &from = redo ? RedoSteps : UndoSteps;
    auto &to = redo ? UndoSteps : RedoSteps;
    std::unique_ptr<TBookUndoStep> step = std::move(from.back());
    from.pop_back();
    // The step moves to the other list even when it fails half way, so that
    // the lists always hold every step once.
    try {
        // Run asks whether to undo, so redo is passed reversed.
        Run(project, step.get(), !redo, result);
    } catch (...) {
        to.push_back(std::move(step));
        throw;
    }
    to.push_back(std::move(step));
    return true;
}

bool TReplaceHistory::UndoLast(TNvProject *project, TReplaceUndoResult &result)
{
    return runLast(project, result, false);
}

bool TReplaceHistory::RedoLast(TNvProject *project, TReplaceUndoResult &result)
{
    return runLast(project, result, true);
}

// Empties the result first, because the steps add to its count and fill SelectId only while it is
// empty.
void TReplaceHistory::Run(TNvProject *project, TBookUndoStep *step, bool undo, TReplaceUndoResult &result)
{
    ResetUndoResult(result);
    if (step && project)
        step->Apply(project, undo, result);
}
