// Dragging Overview items: the window's handlers of the tree's own drag and
// of the item drag between windows, each a forward to the drag's unit,
// which the window makes and wires here.
#include "MainUnit.h"

#include "MacItemDrag.h"

#include <QGuiApplication>

// Builds the item drag and ties it to the window in both directions. Events from the tree and from
// the native drag enter through the window's methods, which pass them to ItemDrag, and ItemDrag
// reaches back through its hooks for the selection, the status line and undo. The forwards
// dereference ItemDrag without a check, so this must run before any drag event arrives, and
// Project and Dialogs must exist before it runs.
void TMainForm::MakeItemDrag()
{
    ItemDrag = std::make_unique<TItemDrag>(*Project, Tree, *Dialogs, this, DragScrollTimer, PendingDropStream);
    // A reference, so that the assignments below land in the drag's own hooks; a copy would be
    // lost on return.
    TItemDragHooks &h = ItemDrag->Hooks;
    // Adapts GetSelectedNodes, which fills a list passed to it, to a hook that returns the list.
    h.SelectedNodes = [this] {
        QList<TNvNode *> list;
        GetSelectedNodes(list);
        return list;
    };
    h.RebuildTree = [this](TNvNode *node) { RebuildTree(node); };
    h.SelectNodes = [this](const QList<TNvNode *> &list) { SelectNodes(list); };
    h.Status = [this](const QString &text) { SetStatusText(StatusMessage, text); };
    h.StatusText = [this] { return StatusMessage->text(); };
    h.StatusHint = [this](const QString &hint) { StatusMessage->setToolTip(hint); };
    h.ShowConflictState = [this] { ShowConflictState(); };
    // A drop's undo step enters through ReplacementMade, the same way in as the Find window's
    // replace steps.
    h.PushUndo = [this](TBookUndoStep *step) { ReplacementMade(step); };
    h.KeyPreview = [this](bool on) { KeyPreview = on; };
    h.ApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // The tree calls the window's methods and not ItemDrag directly, so these handlers hold no
    // pointer to a particular drag object.
    Tree->OnDragOver = [this](const QObject *source, int x, int y, TDragState state) {
        return TreeDragOver(source, x, y, state);
    };
    Tree->OnDragDrop = [this](const QObject *source, int x, int y) { TreeDragDrop(source, x, y); };
    Tree->OnEndDrag = [this] { TreeEndDrag(); };
}

// Packs the window's native drag handlers into one set of callbacks. They capture the window and
// look up ItemDrag only when called, so the set may be built before MakeItemDrag has run, but none
// may be invoked until then. The window must outlive every copy of the set.
TItemDragCallbacks TMainForm::ItemDragCallbacks()
{
    TItemDragCallbacks c;
    // kind travels by reference through each layer, so a value set by the drag reaches the caller
    // along with the bool.
    c.OnPrepareDrag = [this](int x, int y, TNvNodeKind &kind) { return NativeDragPrepare(x, y, kind); };
    c.OnWriteItems = [this](QByteArray &stream) { NativeDragBuild(stream); };
    c.OnDropCheck = [this](TNvNodeKind kind, int x, int y, bool preview) { return NativeDropCheck(kind, x, y, preview); };
    c.OnDropReceive = [this](const QByteArray &stream, TNvNodeKind kind, int x, int y) {
        return NativeDropReceive(stream, kind, x, y);
    };
    c.OnLocalDrop = [this](int x, int y, bool perform, bool preview) { return NativeLocalDrop(x, y, perform, preview); };
    c.OnDropClear = [this] { NativeDropClear(); };
    c.OnShowError = [this](const QString &message) { NativeDragError(message); };
    return c;
}

bool TMainForm::TreeDragOver(const QObject *source, int x, int y, TDragState state)
{
    // The answer goes back to the tree through the OnDragOver handler set in MakeItemDrag.
    return ItemDrag->TreeDragOver(source, x, y, state);
}

void TMainForm::TreeDragDrop(const QObject *source, int x, int y) { ItemDrag->TreeDragDrop(source, x, y); }
void TMainForm::TreeEndDrag() { ItemDrag->TreeEndDrag(); }
void TMainForm::DragScrollTick() { ItemDrag->DragScrollTick(); }

bool TMainForm::NativeDragPrepare(int x, int y, TNvNodeKind &kind) { return ItemDrag->NativeDragPrepare(x, y, kind); }
void TMainForm::NativeDragBuild(QByteArray &stream) { ItemDrag->NativeDragBuild(stream); }

bool TMainForm::NativeDropCheck(TNvNodeKind kind, int x, int y, bool preview)
{
    return ItemDrag->NativeDropCheck(kind, x, y, preview);
}

bool TMainForm::NativeDropReceive(const QByteArray &stream, TNvNodeKind kind, int x, int y)
{
    return ItemDrag->NativeDropReceive(stream, kind, x, y);
}

bool TMainForm::NativeLocalDrop(int x, int y, bool perform, bool preview)
{
    return ItemDrag->NativeLocalDrop(x, y, perform, preview);
}

void TMainForm::NativeDropClear() { ItemDrag->NativeDropClear(); }
void TMainForm::NativeDragError(const QString &text) { ItemDrag->NativeDragError(text); }
void TMainForm::NativeDropLater() { ItemDrag->NativeDropLater(); }
