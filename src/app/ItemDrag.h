// Dragging Overview items: moving them within the book, and copying items
// dropped from another book's window. One planner turns a pointer position
// over the tree into a new parent, an insertion index, the feedback to draw
// and a status text (or the reason for refusing); the tree's own drag, the
// drag followed inside the tree and the system drag between windows all use
// it. Moves and dropped copies each make one book-level undo step. A drag
// remembers the book session and the items it began with, and every later
// step checks them, so that a book replaced or changed meanwhile is never
// written into; a drop waits as the pending transfer and is carried out
// once the drag's own event handling is over.
#pragma once

#include "nvProject.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QTimer;
class QTreeWidgetItem;
class QWidget;
class TBookUndoStep;
class TMainDialogs;
class TTreeView;

// Where the insert mark of a planned drop stands against its row.
enum TTreeViewInsertMarkType { tvimNone, tvimAsFirstChild, tvimAsNextSibling, tvimAsPrevSibling };

// What a drag over the tree reports, as the tree's own drag gives it.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

struct TDropPlan {
    bool Ok = false;
    TNvNode *Parent = nullptr;
    // For one item, corrected for an item that leaves the same parent.
    int Index = 0;
    // Before that correction (used for several items).
    int RawIndex = 0;
    QTreeWidgetItem *MarkNode = nullptr;
    TTreeViewInsertMarkType MarkType = tvimNone;
    // Only for a drop into a row.
    QTreeWidgetItem *DropTarget = nullptr;
    QString Text;
    QString Reason;
};

// What the drag needs of the window.
struct TItemDragHooks {
    // The selected items in tree order, none inside another.
    std::function<QList<TNvNode *>()> SelectedNodes;
    std::function<void(TNvNode *select)> RebuildTree;
    std::function<void(const QList<TNvNode *> &nodes)> SelectNodes;
    std::function<void(const QString &text)> Status;
    std::function<QString()> StatusText;
    std::function<void(const QString &hint)> StatusHint;
    std::function<void()> ShowConflictState;
    // Onto the book-level history; the next Undo takes it.
    std::function<void(TBookUndoStep *step)> PushUndo;
    // While on, the window sees keys first (Escape cancels a drag).
    std::function<void(bool on)> KeyPreview;
    std::function<bool()> ApplicationActive;
};

class TItemDrag
{
public:
    // Pending is the window's pending transfer: non-nil while a drop waits.
    TItemDrag(TNvProject &book, TTreeView *tree, TMainDialogs &dialogs, QWidget *window, QTimer *scrollTimer,
              std::unique_ptr<QByteArray> &pending);

    TItemDragHooks Hooks;

    // ---- Planning, feedback and moves ----
    TDropPlan PlanDrop(TNvNode *node, int x, int y, const QList<TNvNode *> &list) const;
    void ShowDropFeedback(const TDropPlan &plan);
    void ClearDropFeedback();
    void ScrollDrag(int x, int y, TNvNodeKind kind);
    void DragScrollTick();
    bool TreeDragOver(const QObject *source, int x, int y, TDragState state);
    void TreeDragDrop(const QObject *source, int x, int y);
    void TreeEndDrag();
    void MoveSeveral(const QList<TNvNode *> &list, TNvNode *parent, int index);
    void RememberDrag(TBookUndoStep *step);

    // ---- The item drag between windows ----
    bool NativeDragPrepare(int x, int y, TNvNodeKind &kind);
    void NativeDragBuild(QByteArray &stream);
    bool NativeDropCheck(TNvNodeKind kind, int x, int y, bool preview);
    bool NativeDropReceive(const QByteArray &stream, TNvNodeKind kind, int x, int y);
    bool NativeLocalDrop(int x, int y, bool perform, bool preview);
    void NativeDropClear();
    void NativeDragError(const QString &message);
    void NativeDropLater();

    // The current drag, from the press that began it to the next press.
    QStringList DragIds;
    QString DragSourceId;
    QString DragSessionId;
    TNvNodeKind DragSourceKind = nkRoot;

    // The transfer waiting to be carried out (PendingTransfer holds its stream).
    QString PendingTargetId;
    QString PendingSessionId;
    TNvNodeKind PendingKind = nkRoot;
    QString PendingMoveId; // empty for a copy
    int PendingIndex = 0;
    int PendingRawIndex = 0;
    QStringList PendingIds;

    // Tick count of the last scroll step.
    std::uint64_t LastDragScroll = 0;

private:
    TNvProject &Book;
    TTreeView *const Tree;
    TMainDialogs &Dialogs;
    QWidget *const Window;
    QTimer *const ScrollTimer;
    std::unique_ptr<QByteArray> &PendingTransfer;

    void Status(const QString &text) const;
    bool InClientArea(int x, int y) const;
    void MoveOne(TNvNode *node, TNvNode *parent, int index);
    void QueueDropLater();
};
