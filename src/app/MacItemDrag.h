// The Overview's view as a drag source and destination for items, on Qt's
// own drag and drop. A plain press on a row the window lets go is held back
// from the view; when the pointer moves, the drag is first followed inside
// the view by the program (the window plans, shows feedback and moves the
// items on release); once the pointer leaves the view, a system drag starts
// whose data is the dragged items as one item transfer stream, under a
// format that names their kind. Dropped on another window's Overview, the
// stream is handed to that window as a copy; dropped back on this view, the
// items are moved. The bridge knows nothing of books: the window answers
// through seven callbacks, and the bridge never lets their errors out into
// the toolkit's event handling.
#pragma once

#include "nvProject.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QAbstractItemView;
class QMimeData;

// Callbacks of the window; X and Y are the view's viewport coordinates.
struct TItemDragCallbacks {
    // May a press at (X, Y) start a drag, and of what kind (nkRoot for
    // several items). False leaves the press to the view.
    std::function<bool(int x, int y, TNvNodeKind &kind)> OnPrepareDrag;
    // Writes the dragged items; may throw.
    std::function<void(QByteArray &stream)> OnWriteItems;
    // May a copy of items of Kind from another window land at (X, Y).
    std::function<bool(TNvNodeKind kind, int x, int y, bool preview)> OnDropCheck;
    // Takes over a dropped copy; True when accepted.
    std::function<bool(const QByteArray &stream, TNvNodeKind kind, int x, int y)> OnDropReceive;
    // May this view's own drag land at (X, Y); with Perform it is carried out.
    std::function<bool(int x, int y, bool perform, bool preview)> OnLocalDrop;
    std::function<void()> OnDropClear;
    std::function<void(const QString &message)> OnShowError;
};

// The drag data carries at most this much.
inline constexpr qsizetype MaxItemDragBytes = 0x4000000;

// The drag format of items of Kind.
QString DragItemType(TNvNodeKind kind);
// The kind of the first item format the data holds; False for none.
bool DraggedKind(const QMimeData *data, TNvNodeKind &kind);

// False when the view cannot take part; attaching again replaces the
// callbacks.
bool AttachItemDrag(QAbstractItemView *view, const TItemDragCallbacks &callbacks);
void DetachItemDrag(QAbstractItemView *view);

bool PrimaryButtonHeld();
// A drag is being followed inside the view.
bool TrackingOverviewDrag(const QAbstractItemView *view);
void PreviewOverviewDrag(QAbstractItemView *view, int x, int y);
void CancelOverviewDrag(QAbstractItemView *view);
// A system drag started by a view of this process is still running.
bool ItemDragSessionRunning();

// The data the system drag of the pressed items carries: the written
// stream, or one zero byte (CopyOffered False) when writing failed, was
// empty or too large. Nil when no drag was prepared.
QMimeData *ItemDragData(QAbstractItemView *view, bool &copyOffered);
