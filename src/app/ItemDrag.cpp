// Dragging Overview items: the drop planner with its rules of which kinds
// may go where, the feedback on the tree, scrolling at the tree's edges,
// moves of one or several items with one undo step, and the window's side
// of the item drag between windows.
#include "ItemDrag.h"

#include "ItemClipboard.h"
#include "MacItemDrag.h"
#include "MainUnit.h"
#include "nvReplaceHistory.h"

#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// Two scroll steps are at least this far apart (milliseconds).
constexpr std::uint64_t ScrollPause = 72;

// PlanDrop refuses to move these four kinds, but they still serve as drop targets. ScrollDrag also
// returns early for them.
bool IsTopKind(TNvNodeKind kind)
{
    return kind == nkRoot || kind == nkResearch || kind == nkUnused || kind == nkPeople;
}

// nkPeople is left out here because it is a top kind: it takes people in but is never moved
// itself.
bool IsPeopleKind(TNvNodeKind kind)
{
    return kind == nkPerson || kind == nkPlace || kind == nkPeopleFolder;
}

// The kinds the item drag between windows carries; part markers stay with
// the tree's own drag.
bool IsNativeKind(TNvNodeKind kind)
{
    return IsCopyableKind(kind);
}

// The steady clock does not jump when the system time is set, so the unsigned difference taken in
// ScrollDrag cannot wrap below zero.
std::uint64_t TickCount()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The last row shown of a row's subtree.
QTreeWidgetItem *LastVisibleRow(QTreeWidgetItem *row)
{
    // Goes down through last children while the rows are expanded. A collapsed or childless row
    // returns itself, so an insert mark never hangs on a hidden row.
    while (row->isExpanded() && row->childCount() > 0)
        row = row->child(row->childCount() - 1);
    return row;
}

// plBeside and plZoned are intermediate answers. PlanDrop turns them into before, after or into
// from the pointer's height within the row, so its switch acts on the three concrete placements
// alone.
enum TPlacement { plNothing, plInto, plAfter, plBefore, plBeside, plZoned };

// What the rules choose: a placement against a reference item and its row,
// or a reason for refusing.
struct TRule {
    TPlacement Placement = plNothing;
    TNvNode *Ref = nullptr;
    QTreeWidgetItem *RefRow = nullptr;
    QString Reason;
};

// A placement carries no reason, so a plan built from it has an empty Reason unless PlanDrop adds
// one.
TRule Place(TPlacement placement, TNvNode *ref, QTreeWidgetItem *row)
{
    return TRule{placement, ref, row, QString()};
}

// Without a reference item PlanDrop finds no parent, and the plan ends as a refusal that shows
// this reason. A default TRule refuses the same way but silently.
TRule Refuse(const QString &reason)
{
    return TRule{plNothing, nullptr, nullptr, reason};
}

// A chapter or a part dragged over Item.
TRule ChapterRule(const TNvNode *node, TNvNode *item, QTreeWidgetItem *row)
{
    // Only the direct parent decides below whether an item counts as lying in a chapter or in the
    // unused items.
    TNvNode *parent = item->Parent();
    const bool inChapter = parent && parent->Kind == nkChapter;
    const bool inUnused = parent && parent->Kind == nkUnused;
    switch (item->Kind) {
    case nkRoot:
    case nkUnused:
        return Place(plInto, item, row);
    case nkChapter:
    case nkPart:
        return Place(plBeside, item, row);
    case nkScene:
        // A chapter cannot go between the scenes of another one, so a scene's row stands for its
        // whole chapter and the drop lands after that chapter. Over a scene of the dragged chapter
        // itself nothing is planned.
        if (inChapter)
            return parent == node ? TRule() : Place(plAfter, parent, row->parent());
        return Place(plBeside, item, row);
    case nkPicture:
        if (inChapter)
            return parent == node ? TRule() : Place(plAfter, parent, row->parent());
        // A picture outside a chapter follows the same rule as a note.
        [[fallthrough]];
    case nkNote:
    case nkNoteFolder:
        if (inUnused)
            return Place(plBeside, item, row);
        // Notes, folders and pictures that are not directly in the unused items share the refusal
        // of the research folder.
        [[fallthrough]];
    case nkResearch:
        return Refuse(QStringLiteral("Chapters can't go into Research Notes"));
    case nkPerson:
    case nkPlace:
    case nkPeopleFolder:
        // People rows take a chapter beside them only in the unused items; elsewhere the drop is
        // refused without a text.
        return inUnused ? Place(plBeside, item, row) : TRule();
    case nkPeople:
        break;
    }
    return TRule();
}

// Rules for a dragged scene. They look at the row's kind alone; whether the book really allows the
// move is asked later, through CanMoveTo in PlanDrop.
TRule SceneRule(TNvNode *item, QTreeWidgetItem *row)
{
    switch (item->Kind) {
    case nkRoot:
        return Refuse(QStringLiteral("Scenes go into a chapter"));
    case nkChapter:
    case nkResearch:
    case nkUnused:
        return Place(plInto, item, row);
    case nkScene:
    case nkNote:
    case nkPicture:
        return Place(plBeside, item, row);
    // A folder can be entered or passed by, so the row is split into zones: its edges mean before
    // and after, its middle means into.
    case nkNoteFolder:
        return Place(plZoned, item, row);
    case nkPart:
        return Refuse(QStringLiteral("A part holds no scenes: drop it on a chapter"));
    default:
        return TRule();
    }
}

// A note, a note folder or a picture dragged over Item.
TRule NoteRule(const TNvNode *node, TNvNode *item, QTreeWidgetItem *row)
{
    const QString folderReason = QStringLiteral("A folder can't go into a chapter");
    switch (item->Kind) {
    case nkChapter:
        // Notes and pictures may enter a chapter, but a folder may not, since chapters hold no
        // folders.
        return node->Kind == nkNoteFolder ? Refuse(folderReason) : Place(plInto, item, row);
    case nkScene:
        // The folder is refused only where the scene sits directly in a chapter. Beside a scene
        // that lies elsewhere, such as in the unused items, it gets a placement.
        if (node->Kind == nkNoteFolder && item->Parent() && item->Parent()->Kind == nkChapter)
            return Refuse(folderReason);
        return Place(plBeside, item, row);
    case nkResearch:
    case nkUnused:
        return Place(plInto, item, row);
    case nkNote:
    case nkPicture:
        return Place(plBeside, item, row);
    case nkNoteFolder:
        return Place(plZoned, item, row);
    // The story, parts and people rows end here.
    default:
        return Refuse(QStringLiteral("Drop a note on a chapter to make it a scene"));
    }
}

// Rules for a person, a place or a people folder. Rows of the story and of the research notes give
// an empty rule, so the pointer shows a refusal with no explanation.
TRule PeopleRule(TNvNode *item, QTreeWidgetItem *row)
{
    switch (item->Kind) {
    case nkUnused:
    case nkPeople:
        return Place(plInto, item, row);
    case nkPerson:
    case nkPlace:
        return Place(plBeside, item, row);
    case nkPeopleFolder:
        return Place(plZoned, item, row);
    default:
        return TRule();
    }
}

QString Quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

TItemDrag::TItemDrag(TNvProject &book, TTreeView *tree, TMainDialogs &dialogs, QWidget *window, QTimer *scrollTimer,
                     std::unique_ptr<QByteArray> &pending)
    : Book(book)
    , Tree(tree)
    , Dialogs(dialogs)
    , Window(window)
    , ScrollTimer(scrollTimer)
    , PendingTransfer(pending)
{
}

// The Status hook is optional; without it the texts are dropped.
void TItemDrag::Status(const QString &text) const
{
    if (Hooks.Status)
        Hooks.Status(text);
}

// Coordinates are those of the viewport, the same that itemAt and visualItemRect use.
bool TItemDrag::InClientArea(int x, int y) const
{
    return Tree->viewport()->rect().contains(x, y);
}

// ---- Planning ----------------------------------------------------------------

TDropPlan TItemDrag::PlanDrop(TNvNode *node, int x, int y, const QList<TNvNode *> &list) const
{
    // The early returns below hand back this plan with Ok false and no parent, which callers treat
    // as a refusal.
    TDropPlan plan;
    if (!node)
        return plan;
    if (IsTopKind(node->Kind)) {
        plan.Reason = QStringLiteral("Story and the folders stay where they are");
        return plan;
    }
    // NativeLocalDrop passes an empty list for a single item, while the tree's own drag passes a
    // list of one. Both count as one item, and node is then the item to move.
    const bool several = list.size() > 1;
    QTreeWidgetItem *row = Tree->itemAt(QPoint(x, y));
    TNvNode *item = TTreeView::NodeOf(row);
    if (!item || item == node)
        return plan;
    // A group cannot land on one of its own items or anywhere below one, so the target's whole
    // chain of parents is checked against the list.
    if (several)
        for (TNvNode *up = item; up; up = up->Parent())
            if (list.contains(up))
                return plan;

    // The bottom is computed from the height because QRect::bottom() is one less. For a row at top
    // 100 with height 20, y below 110 is the upper half, below 105 the upper zone and above 115
    // the lower zone; 105 to 115 is the middle.
    const QRect r = Tree->visualItemRect(row);
    const int top = r.top();
    const int bottom = r.top() + r.height();
    const bool upperHalf = y < (top + bottom) / 2;
    const bool upperZone = y < top + (bottom - top) / 4;
    const bool lowerZone = y > bottom - (bottom - top) / 4;

    // The rule follows the kind of node alone, even when several items are dragged. The others are
    // tested through CanMoveTo at the end.
    TRule rule;
    switch (node->Kind) {
    case nkChapter:
    case nkPart:
        rule = ChapterRule(node, item, row);
        break;
    case nkScene:
        rule = SceneRule(item, row);
        break;
    case nkNote:
    case nkNoteFolder:
    case nkPicture:
        rule = NoteRule(node, item, row);
        break;
    default:
        rule = IsPeopleKind(node->Kind) ? PeopleRule(item, row) : TRule();
        break;
    }
    // Settles the two pointer-dependent placements, so that a concrete one reaches the switch
    // below.
    TPlacement placement = rule.Placement;
    if (placement == plBeside)
        placement = upperHalf ? plBefore : plAfter;
    else if (placement == plZoned)
        placement = upperZone ? plBefore : (lowerZone ? plAfter : plInto);

    TNvNode *ref = rule.Ref;
    QTreeWidgetItem *refRow = rule.RefRow;
    int pending = 0;
    // Empty rules and refusals have no reference and skip this block, which leaves plan.Parent
    // null.
    if (ref && refRow) {
        const QString caption = Quoted(NodeCaptionOf(ref));
        switch (placement) {
        // Into means appended as the last child. With the row open, the mark goes below its last
        // shown descendant, where the item will appear; with the row closed or empty it hangs on
        // the row itself.
        case plInto:
            plan.Parent = ref;
            pending = ref->GetChildCount();
            plan.DropTarget = refRow;
            if (refRow->isExpanded() && refRow->childCount() > 0) {
                plan.MarkNode = LastVisibleRow(refRow);
                plan.MarkType = tvimAsNextSibling;
            } else {
                plan.MarkNode = refRow;
                plan.MarkType = tvimAsFirstChild;
            }
            plan.Text = QStringLiteral("to the end of ") + caption;
            break;
        // The new index is one past the reference, but the mark stands below the reference's whole
        // shown subtree, since the next sibling's row begins there.
        case plAfter:
            plan.Parent = ref->Parent();
            pending = ref->IndexInParent() + 1;
            plan.MarkNode = LastVisibleRow(refRow);
            plan.MarkType = tvimAsNextSibling;
            plan.Text = QStringLiteral("after ") + caption;
            break;
        case plBefore:
            plan.Parent = ref->Parent();
            pending = ref->IndexInParent();
            plan.MarkNode = refRow;
            plan.MarkType = tvimAsPrevSibling;
            plan.Text = QStringLiteral("before ") + caption;
            break;
        default:
            break;
        }
    }
    plan.Reason = rule.Reason;
    // ChapterRule treats parts like chapters and so also offers the unused items. Clearing the
    // parent here turns each placement outside the story root into a refusal.
    if (node->Kind == nkPart && plan.Parent && plan.Parent != Book.RootNode) {
        plan.Parent = nullptr;
        plan.Reason = QStringLiteral("Parts stay in Story, among the chapters");
    }
    // Covers empty rules, refusals and misplaced parts alike. Marks that were already set do no
    // harm, because ShowDropFeedback ignores them unless Ok is true.
    if (!plan.Parent) {
        plan.Text.clear();
        return plan;
    }

    // RawIndex counts the children as they stand now, with the dragged items still in place.
    plan.RawIndex = pending;
    // Taking the item out first shifts its later siblings up by one. An item at index 1 dropped
    // after the one at index 3 gets 4 and then 3; an item at index 4 dropped before index 1 keeps
    // 1.
    if (node->Parent() == plan.Parent && node->IndexInParent() < pending)
        --pending;
    plan.Index = pending;
    // Dropping one item where it already is plans nothing.
    if (!several && node->Parent() == plan.Parent && node->IndexInParent() == plan.Index)
        return TDropPlan();

    // The position phrase is saved because plan.Text is rebuilt around it.
    const QString position = plan.Text;
    if (several) {
        // One item that the book refuses makes the whole group undroppable, so a planned group
        // move does not begin with a known refusal.
        plan.Ok = std::all_of(list.begin(), list.end(),
                              [&](const TNvNode *n) { return Book.CanMoveTo(n, plan.Parent); });
        if (plan.Ok)
            plan.Text = QStringLiteral("Move %1 %2 %3").arg(QString::number(list.size()), KindsNameOf(list), position);
    } else {
        // The rules above only choose a place; the book has the last word on whether the item may
        // go there.
        plan.Ok = Book.CanMoveTo(node, plan.Parent);
        if (plan.Ok) {
            plan.Text = QStringLiteral("Move %1 %2").arg(Quoted(NodeCaptionOf(node)), position);
            // The status text announces the change that comes with the new parent. Groups get the
            // plain text, as they may mix kinds.
            const TNvNodeKind to = plan.Parent->Kind;
            if (node->Kind == nkNote && to == nkChapter)
                plan.Text += QStringLiteral(" (it becomes a scene)");
            else if (node->Kind == nkScene && (to == nkResearch || to == nkNoteFolder))
                plan.Text += QStringLiteral(" (it becomes a note)");
            else if (node->Kind == nkPicture && to == nkChapter)
                plan.Text += QStringLiteral(" (it goes into the zadadazeru there)");
        }
    }
    if (!plan.Ok)
        plan.Text.clear();
    return plan;
}

// Draws the plan on the tree. A refused plan also clears the mark and the target row, so nothing
// from the previous pointer position stays visible.
void TItemDrag::ShowDropFeedback(const TDropPlan &plan)
{
    if (plan.Ok) {
        Tree->SetInsertMark(plan.MarkNode, plan.MarkType);
        Tree->SetDropTarget(plan.DropTarget);
        Tree->SetDragCursor(Qt::DragMoveCursor);
        Status(plan.Text);
    } else {
        Tree->SetInsertMark(nullptr, tvimNone);
        Tree->SetDropTarget(nullptr);
        Tree->SetDragCursor(Qt::ForbiddenCursor);
        Status(plan.Reason);
    }
}

// Clears the marks and the cursor but leaves the status text as it is.
void TItemDrag::ClearDropFeedback()
{
    Tree->SetInsertMark(nullptr, tvimNone);
    Tree->SetDropTarget(nullptr);
    Tree->SetDragCursor(Qt::ArrowCursor);
}

void TItemDrag::ScrollDrag(int x, int y, TNvNodeKind kind)
{
    // A drop of several items from another window reports the root's kind.
    if (Book.WriteBlocked() || !InClientArea(x, y) || IsTopKind(kind))
        return;
    // The edge zone is one row high, and at least 16 pixels. With rows of 20 in a viewport of 400,
    // y below 20 scrolls up, y from 380 scrolls down and anything between returns.
    const int h = std::max(16, Tree->RowHeight);
    int step = 0;
    if (y < h)
        step = -h;
    else if (y >= Tree->viewport()->height() - h)
        step = h;
    else
        return;
    // Chapters have nothing to go to below the story, nor folders and people
    // above it.
    if (const TNvNode *item = TTreeView::NodeOf(Tree->itemAt(QPoint(x, y)))) {
        // Once the row under the pointer lies outside the story, scrolling further down would only
        // move away from places a chapter can go.
        if (step > 0 && (kind == nkChapter || kind == nkPart) && !Book.InBook(item))
            return;
        if (step < 0 && (kind == nkNoteFolder || IsPeopleKind(kind)) && Book.InBook(item))
            return;
    }
    // Pointer moves and timer ticks both lead here, so the pause keeps the scrolling speed from
    // depending on how often the mouse reports.
    const std::uint64_t now = TickCount();
    if (now - LastDragScroll < ScrollPause)
        return;
    LastDragScroll = now;
    QScrollBar *bar = Tree->verticalScrollBar();
    // Scrolled by rows, one row is the step.
    const int delta = Tree->verticalScrollMode() == QAbstractItemView::ScrollPerPixel ? step : (step > 0 ? 1 : -1);
    // The scroll bar clamps the value to its range, so no check is needed at the ends.
    bar->setValue(bar->value() + delta);
}

// Called by the scroll timer so that scrolling and feedback go on while the mouse rests. It serves
// two drags, the one followed by the view's drag state and the tree's own.
void TItemDrag::DragScrollTick()
{
    if (TrackingOverviewDrag(Tree)) {
        // A followed drag ends when the application loses the focus, the book stops accepting
        // changes or another book session has taken its place. Without the ApplicationActive hook
        // the application counts as active.
        if ((Hooks.ApplicationActive && !Hooks.ApplicationActive()) || Book.WriteBlocked() ||
            DragSessionId != Book.TransferSessionId()) {
            CancelOverviewDrag(Tree);
            return;
        }
        // Repeats the preview at the present cursor position, since no mouse event arrives while
        // the pointer stands still.
        if (PrimaryButtonHeld()) {
            const QPoint p = Tree->viewport()->mapFromGlobal(QCursor::pos());
            PreviewOverviewDrag(Tree, p.x(), p.y());
        } else {
            // With the button up the tick only stops itself; the drop is left to the release
            // event.
            ScrollTimer->stop();
        }
        return;
    }
    // The tree's own drag has no recorded source here, so the current row stands for it, provided
    // it is selected.
    QTreeWidgetItem *row = Tree->currentItem();
    const TNvNode *selected = row && row->isSelected() ? TTreeView::NodeOf(row) : nullptr;
    if (!Tree->Dragging() || !selected || Book.WriteBlocked()) {
        ScrollTimer->stop();
        return;
    }
    const QPoint p = Tree->viewport()->mapFromGlobal(QCursor::pos());
    // Scroll first, then plan: the rows may have moved under the pointer, and the feedback must
    // match what is there now.
    ScrollDrag(p.x(), p.y(), selected->Kind);
    TreeDragOver(Tree, p.x(), p.y(), dsDragMove);
}

// ---- The tree's own drag -------------------------------------------------------

bool TItemDrag::TreeDragOver(const QObject *source, int x, int y, TDragState state)
{
    // Drags from elsewhere are not handled here; items of other windows come in through
    // NativeDropCheck.
    if (Book.WriteBlocked() || source != Tree)
        return false;
    // A leave does not start the timer, because nothing would be left to scroll for.
    if (state != dsDragLeave && !ScrollTimer->isActive())
        ScrollTimer->start();
    // SelectedNodes is called without a test, so the window must set this hook, as it must
    // RebuildTree and SelectNodes.
    const QList<TNvNode *> list = Hooks.SelectedNodes();
    if (list.isEmpty())
        return false;
    // The first selected item picks the rule, and the full list is used for the checks and the
    // text.
    const TDropPlan plan = PlanDrop(list.first(), x, y, list);
    if (state == dsDragLeave)
        ClearDropFeedback();
    else
        ShowDropFeedback(plan);
    return plan.Ok;
}

void TItemDrag::TreeDragDrop(const QObject *source, int x, int y)
{
    // The feedback goes first, so that it is gone on each of the early returns too.
    ClearDropFeedback();
    if (Book.WriteBlocked() || source != Tree || PrimaryButtonHeld())
        return;
    const QList<TNvNode *> list = Hooks.SelectedNodes();
    if (list.isEmpty())
        return;
    // Planned afresh at the drop point instead of reusing the last hover plan, whose pointers may
    // be out of date.
    const TDropPlan plan = PlanDrop(list.first(), x, y, list);
    if (!plan.Ok)
        return;
    try {
        // A single item takes the corrected index. MoveSeveral takes the raw one, because it
        // corrects for each item as it moves it; passing Index there would correct twice.
        if (list.size() == 1)
            MoveOne(list.first(), plan.Parent, plan.Index);
        else
            MoveSeveral(list, plan.Parent, plan.RawIndex);
    } catch (const std::exception &e) {
        Dialogs.Message(Window, bkError, MessageOf(e));
    }
}

void TItemDrag::TreeEndDrag()
{
    ScrollTimer->stop();
    ClearDropFeedback();
}

// ---- Moves -------------------------------------------------------------------

void TItemDrag::MoveOne(TNvNode *node, TNvNode *parent, int index)
{
    // Before must run while the node is still in its old place, After once it is in the new one.
    // If MoveNode throws, the step is freed, nothing is remembered and the caller reports the
    // error.
    auto step = std::make_unique<TOverviewMoveStep>();
    step->Before(node);
    Book.MoveNode(node, parent, index);
    step->After(node);
    // RememberDrag takes over the step, hence the release.
    RememberDrag(step.release());
    Hooks.RebuildTree(node);
    Status(QStringLiteral("Moved ") + Quoted(NodeCaptionOf(node)));
}

// Moves the items one after another so that they end up together in list order. The index counts
// the parent's children before anything moves.
void TItemDrag::MoveSeveral(const QList<TNvNode *> &list, TNvNode *parent, int index)
{
    if (list.isEmpty() || !parent)
        return;
    // The anchor is the first child at or after the index that is not itself moved. Indexes shift
    // with each move but the anchor stays a fixed neighbour; with none, the items go to the end.
    TNvNode *anchor = nullptr;
    for (int i = std::max(0, index); i < parent->GetChildCount() && !anchor; ++i)
        if (!list.contains(parent->GetChild(i)))
            anchor = parent->GetChild(i);

    auto step = std::make_unique<TOverviewMoveStep>();
    QString failure;
    try {
        for (TNvNode *item : list) {
            int target = 0;
            // With children A B C D, moving B and D to raw index 2 makes C the anchor. B lies
            // before it, so its target drops from 2 to 1; D lies behind it and takes 2, which
            // gives A B D C.
            if (anchor) {
                target = anchor->IndexInParent();
                if (item->Parent() == parent && item->IndexInParent() < target)
                    --target;
            } else {
                // Leaving the same parent shortens the list by one, so the last valid index is one
                // less than the count.
                target = parent->GetChildCount();
                if (item->Parent() == parent)
                    --target;
            }
            step->Before(item);
            Book.MoveNode(item, parent, target);
            step->After(item);
        }
    } catch (const std::exception &e) {
        // What moved before the refusal stays moved, and can be undone.
        failure = MessageOf(e);
        // An entry without a new parent was begun by Before but never completed by After. It
        // belongs to the refused move and must not be undone.
        if (!step->Moves.isEmpty() && step->Moves.constLast().NewParentId.isEmpty())
            step->Moves.removeLast();
    }
    // Runs after a failure too, so that the moves already made reach the undo history.
    RememberDrag(step.release());
    // The tree is rebuilt before the message box opens, so the user sees the real state behind it.
    Hooks.RebuildTree(list.first());
    Hooks.SelectNodes(list);
    if (!failure.isEmpty()) {
        Dialogs.Message(Window, bkError, failure);
        return;
    }
    Status(QStringLiteral("Moved %1 %2").arg(QString::number(list.size()), KindsNameOf(list)));
}

// Takes ownership of the step: it is either deleted here or handed on to PushUndo. Null is
// accepted.
void TItemDrag::RememberDrag(TBookUndoStep *step)
{
    if (!step)
        return;
    // Items that all stayed where they were leave nothing to undo.
    if (step->Count() == 0 || !Hooks.PushUndo) {
        delete step;
        return;
    }
    Hooks.PushUndo(step);
}

// ---- The item drag between windows -------------------------------------------

bool TItemDrag::NativeDragPrepare(int x, int y, TNvNodeKind &kind)
{
    // Cleared before any check, so a press that starts no drag cannot leave an earlier one usable;
    // NativeLocalDrop refuses an empty session id.
    DragSourceId.clear();
    DragSessionId.clear();
    // WriteBlocked is not tested here, because copying out of the book does not change it.
    // NativeLocalDrop tests it before a move.
    if (Book.Folder.isEmpty() || Book.SavingSuspended || !InClientArea(x, y))
        return false;
    QTreeWidgetItem *row = Tree->itemAt(QPoint(x, y));
    TNvNode *pressed = TTreeView::NodeOf(row);
    // A press left of the row's rectangle falls on the indentation, where the branch arrows are,
    // and is left to the view.
    if (!pressed || x < Tree->visualItemRect(row).x() || !IsNativeKind(pressed->Kind))
        return false;

    DragIds.clear();
    TNvNode *representative = pressed;
    // The selection is dragged only if the pressed row belongs to it; otherwise the pressed item
    // goes alone. One selected item of another kind stops the whole drag.
    if (Tree->selectedItems().size() > 1 && row->isSelected()) {
        const QList<TNvNode *> list = Hooks.SelectedNodes();
        for (const TNvNode *n : list) {
            if (!IsNativeKind(n->Kind))
                return false;
            DragIds.append(n->Id);
        }
        // The first item in tree order stands for the group, not the one under the pointer.
        if (!list.isEmpty())
            representative = list.first();
    }
    // Nested items are dropped from the list, so a folder selected with a note inside it leaves
    // one id. That case is treated as an ordinary single drag.
    if (DragIds.size() <= 1)
        DragIds = QStringList{representative->Id};

    DragSourceId = representative->Id;
    DragSessionId = Book.TransferSessionId();
    // Keeps the real kind even for a group, because the later steps compare it with the item found
    // again. The caller gets nkRoot as the sign for several items.
    DragSourceKind = representative->Kind;
    kind = DragIds.size() > 1 ? nkRoot : representative->Kind;
    return !DragSessionId.isEmpty();
}

void TItemDrag::NativeDragBuild(QByteArray &stream)
{
    // Writes the dragged items for other windows. The book must still be in the session the drag
    // began in; otherwise the ids could name items of another book.
    if (DragSourceId.isEmpty() || DragSessionId.isEmpty() || DragSessionId != Book.TransferSessionId())
        throw Exception(QStringLiteral("The source book has changed."));
    const TNvNode *source = Book.FindById(DragSourceId);
    if (!source || source->Kind != DragSourceKind)
        throw Exception(QStringLiteral("The source item has changed."));
    QList<TNvNode *> items;
    // Items are looked up by id again, since pointers kept from the press might no longer be
    // valid.
    for (const QString &id : std::as_const(DragIds)) {
        TNvNode *n = Book.FindById(id);
        if (!n)
            throw Exception(QStringLiteral("The source item has changed."));
        items.append(n);
    }
    Book.CopyItemsToStream(items, stream);
    if (items.size() == 1)
        Status(QStringLiteral("Dragging ") + Quoted(NodeCaptionOf(items.first())));
    else
        Status(QStringLiteral("Dragging %1 items").arg(items.size()));
}

// Serves three calls: a preview, which may also scroll; a plain check with both flags off; and the
// drop itself with perform set. The answer tells whether the drop is possible.
bool TItemDrag::NativeLocalDrop(int x, int y, bool perform, bool preview)
{
    const bool tracking = TrackingOverviewDrag(Tree);
    // A drop is refused while the view still follows the drag, so the caller has to end the
    // tracking before it asks for one.
    if (perform && (preview || tracking || PrimaryButtonHeld()))
        return false;
    // A waiting transfer blocks the next one, since there is a single set of Pending fields.
    if (Book.WriteBlocked() || PendingTransfer || DragSessionId.isEmpty() || DragSessionId != Book.TransferSessionId())
        return false;
    if (tracking) {
        // The timer keeps the preview and the scrolling alive while the pointer rests.
        // NativeDropClear stops it and turns the key preview off again.
        if (!ScrollTimer->isActive())
            ScrollTimer->start();
        if (Hooks.KeyPreview)
            Hooks.KeyPreview(true);
    }
    if (!InClientArea(x, y)) {
        Tree->SetInsertMark(nullptr, tvimNone);
        Tree->SetDropTarget(nullptr);
        return false;
    }
    // The item must still exist with the kind it had at the press; a changed kind would need other
    // rules.
    TNvNode *node = Book.FindById(DragSourceId);
    if (!node || node->Kind != DragSourceKind)
        return false;
    if (preview)
        ScrollDrag(x, y, node->Kind);
    QList<TNvNode *> list;
    // Left empty for a single item, which PlanDrop takes as one. An item that has vanished cancels
    // the whole group.
    if (DragIds.size() > 1)
        for (const QString &id : std::as_const(DragIds)) {
            TNvNode *n = Book.FindById(id);
            if (!n)
                return false;
            list.append(n);
        }
    const TDropPlan plan = PlanDrop(node, x, y, list);
    // Like the refusal in ShowDropFeedback, but the cursor is not touched: the view's drag state
    // sets it from the returned value.
    if (!plan.Ok) {
        Tree->SetInsertMark(nullptr, tvimNone);
        Tree->SetDropTarget(nullptr);
        Status(plan.Reason);
        return false;
    }
    Tree->SetInsertMark(plan.MarkNode, plan.MarkType);
    Tree->SetDropTarget(plan.DropTarget);
    Status(plan.Text);
    if (perform) {
        // Ids are stored instead of pointers because the book may change before the queued work
        // runs.
        PendingSessionId = DragSessionId;
        PendingKind = node->Kind;
        PendingTargetId = plan.Parent->Id;
        PendingMoveId = node->Id;
        PendingIndex = plan.Index;
        PendingIds = DragIds;
        PendingRawIndex = plan.RawIndex;
        // An empty stream is enough for a move. Its presence marks a transfer as waiting, and the
        // filled PendingMoveId marks it as a move.
        PendingTransfer = std::make_unique<QByteArray>();
        QueueDropLater();
    }
    return true;
}

bool TItemDrag::NativeDropCheck(TNvNodeKind kind, int x, int y, bool preview)
{
    // Each check starts without marks, so every refusal below leaves the tree clear.
    NativeDropClear();
    // A book whose saving is paused says so in its own status already.
    if (Book.SavingSuspended)
        return false;
    if (Book.Folder.isEmpty() || Book.WriteBlocked()) {
        Status(QStringLiteral("The destination book is read-only or closed."));
        return false;
    }
    if (PendingTransfer) {
        Status(QStringLiteral("The previous item transfer is still being processed."));
        return false;
    }
    if (!InClientArea(x, y))
        return false;
    // Scrolling comes before the row lookup, so that the row tested is the one now under the
    // pointer.
    if (preview)
        ScrollDrag(x, y, kind);
    QTreeWidgetItem *row = Tree->itemAt(QPoint(x, y));
    if (!row)
        return false;
    if (!Book.CanPasteItemKind(kind, TTreeView::NodeOf(row))) {
        Status(QStringLiteral("This item cannot be copied to that row."));
        return false;
    }
    // A copy highlights a row and draws no insert mark, as the sender's item is given a target row
    // and no index.
    Tree->SetDropTarget(row);
    Status(QStringLiteral("Copy item here"));
    return true;
}

bool TItemDrag::NativeDropReceive(const QByteArray &stream, TNvNodeKind kind, int x, int y)
{
    // The check is repeated at the drop without preview, so the view does not scroll and the row
    // stays the one pointed at.
    if (!NativeDropCheck(kind, x, y, false))
        return false;
    const TNvNode *target = TTreeView::NodeOf(Tree->itemAt(QPoint(x, y)));
    if (!target)
        return false;
    PendingTargetId = target->Id;
    PendingSessionId = Book.TransferSessionId();
    if (PendingSessionId.isEmpty())
        return false;
    PendingKind = kind;
    // An empty move id is what makes NativeDropLater treat the transfer as a copy.
    PendingMoveId.clear();
    // Set last: the returns above leave no transfer waiting. The bytes are kept for the time after
    // the drop event.
    PendingTransfer = std::make_unique<QByteArray>(stream);
    QueueDropLater();
    return true;
}

void TItemDrag::QueueDropLater()
{
    // The queued call runs after the present event handler has returned. Window is its context, so
    // it is discarded if the window is destroyed first.
    QMetaObject::invokeMethod(Window, [this] { NativeDropLater(); }, Qt::QueuedConnection);
}

void TItemDrag::NativeDropLater()
{
    // Carries out the waiting move or copy.
    if (!PendingTransfer)
        return;
    // Boxes and the rebuilt tree wait until the system drag has ended.
    if (ItemDragSessionRunning()) {
        QTimer::singleShot(20, Window, [this] { NativeDropLater(); });
        return;
    }
    // Everything is taken into locals and the fields are emptied before the work starts. A message
    // box runs its own event loop, and a new drop arriving there finds the fields free.
    const QByteArray stream = *PendingTransfer;
    const QString session = PendingSessionId;
    const QString targetId = PendingTargetId;
    const TNvNodeKind kind = PendingKind;
    const QString moveId = PendingMoveId;
    const int index = PendingIndex;
    const int rawIndex = PendingRawIndex;
    const QStringList ids = PendingIds;
    PendingTransfer.reset();
    PendingSessionId.clear();
    PendingTargetId.clear();
    PendingKind = nkRoot;
    PendingMoveId.clear();
    PendingIndex = 0;
    PendingRawIndex = 0;
    PendingIds.clear();

    try {
        // The session recorded at the drop must still be the current one, or the ids would be
        // looked up in a different book.
        if (session.isEmpty() || session != Book.TransferSessionId())
            throw Exception(QStringLiteral("The destination book has changed. Transfer cancelled."));
        TNvNode *target = Book.FindById(targetId);
        if (!moveId.isEmpty()) {
            TNvNode *node = Book.FindById(moveId);
            // The drop was allowed when it was queued, but the book may have changed since, so the
            // same question is asked again.
            if (Book.WriteBlocked() || !node || !target || !Book.CanMoveTo(node, target))
                throw Exception(QStringLiteral("The item can no longer be moved there."));
            // Comes before the first move, so an exception here leaves the items where they are.
            Book.CheckDisk();
            if (ids.size() <= 1) {
                MoveOne(node, target, index);
            } else {
                QList<TNvNode *> items;
                // All items are found and tested before any is moved, so a vanished one cancels
                // the group as a whole.
                for (const QString &id : ids) {
                    TNvNode *n = Book.FindById(id);
                    if (!n || !Book.CanMoveTo(n, target))
                        throw Exception(QStringLiteral("The items can no longer be moved there."));
                    items.append(n);
                }
                MoveSeveral(items, target, rawIndex);
            }
            return;
        }
        if (!Book.CanPasteItemKind(kind, target))
            throw Exception(QStringLiteral("The destination is read-only or the item can no longer be placed here."));
        QList<TNvNode *> added;
        std::unique_ptr<TOverviewCopyStep> step;
        // The paste fills added with the new items and step with the undo entry, which then goes
        // to the history like that of a move.
        TNvNode *first = PasteTransfer(Book, stream, target, kind, true, added, &step);
        RememberDrag(step.release());
        Hooks.RebuildTree(first);
        if (added.size() == 1) {
            Status(QStringLiteral("Copied into this book: ") + Quoted(NodeCaptionOf(first)));
        } else {
            Hooks.SelectNodes(added);
            Status(QStringLiteral("Copied %1 items into this book").arg(added.size()));
        }
    } catch (const std::exception &e) {
        const QString message = MessageOf(e);
        // When saving is suspended, the conflict display takes the place of the status line; the
        // message box appears in both cases.
        if (Book.SavingSuspended && Hooks.ShowConflictState)
            Hooks.ShowConflictState();
        else
            Status(QStringLiteral("Item transfer: ") + message);
        Dialogs.Message(Window, bkError, QStringLiteral("Could not transfer the dragged item:\n") + message);
    }
}

void TItemDrag::NativeDropClear()
{
    // The timer and the key preview belong to a running drag and stay on while one is followed.
    // The marks below are cleared in either case.
    if (!TrackingOverviewDrag(Tree) && !Tree->Dragging() && ScrollTimer) {
        ScrollTimer->stop();
        if (Hooks.KeyPreview)
            Hooks.KeyPreview(false);
    }
    Tree->SetInsertMark(nullptr, tvimNone);
    Tree->SetDropTarget(nullptr);
}

void TItemDrag::NativeDragError(const QString &message)
{
    // While saving is suspended the status line keeps its conflict text, and the error is added
    // below that text in the hint instead.
    if (Book.SavingSuspended) {
        if (Hooks.ShowConflictState)
            Hooks.ShowConflictState();
        if (Hooks.StatusHint && Hooks.StatusText)
            Hooks.StatusHint(Hooks.StatusText() + QLatin1Char('\n') + message);
        return;
    }
    Status(QStringLiteral("Item transfer: ") + message);
}
