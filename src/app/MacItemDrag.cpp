// The item drag of the Overview on Qt's drag and drop. One state object per
// attached view watches the view's viewport: its mouse presses, moves and
// releases (the press held back, the drag followed inside the view, the
// system drag once the pointer leaves it) and the drags that arrive over it
// carrying an item format. Everything that reaches the window goes through
// the callbacks with their errors caught here.
#include "MacItemDrag.h"

#include "MainUnit.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <memory>

namespace {

// The product's own prefix; the rest of the format names the kind.
const QString DragTypePrefix = QStringLiteral("org.amblet.amblet.dragitem.v1.");

// The order in which a drag's formats are searched.
constexpr TNvNodeKind SearchOrder[] = {nkChapter, nkScene, nkNoteFolder, nkNote, nkPicture,
                                       nkPerson,  nkPlace, nkPeopleFolder, nkRoot};

// How far the pointer moves before a held press becomes a drag, and how far
// outside the view a followed drag may go before the system drag takes over.
constexpr int DragThreshold = 5;
constexpr int TrackMargin = 16;
// A drag resting over the view is looked at again this often, so that the
// view scrolls under it.
constexpr int HoverInterval = 50;

// Above zero while QDrag::exec is running. NativeDropLater waits for it through
// ItemDragSessionRunning before it rebuilds the tree or opens a box.
int SessionsRunning = 0;

// Where a drag came from decides what it may do: a move within its own view, a copy from another
// window, nothing from a foreign widget.
enum class TOrigin { Own, OtherWindow, Foreign };

// A press passes through up to three stages: held back, followed inside the view, then handed to
// the system drag. The view sees the press only if it turns out to be a plain click or part of a
// double click.
class TViewDrag : public QObject
{
public:
    explicit TViewDrag(QAbstractItemView *view);
    ~TViewDrag() override;

    // The view is also the parent of this object, so the state does not outlive it.
    QAbstractItemView *const View;
    TItemDragCallbacks Callbacks;
    // Deletion is deferred after a detach, so this flag keeps the filter idle until then.
    bool Detached = false;
    // The press is taken but the pointer has not yet moved far enough for a drag.
    bool PressPending = false;
    // Set from the taken press until its release. It outlasts Cancel, so that the rest of a
    // cancelled drag is still kept from the view.
    bool PressHeld = false;
    bool Tracking = false;
    bool CopyOffered = false;
    // A copy of the press, because the original event is gone once its handler returns.
    std::unique_ptr<QMouseEvent> HeldMouseDown;
    QPoint PressPoint;
    TNvNodeKind DragKind = nkRoot;

    void Detach();
    void Preview(int x, int y);
    void Cancel();
    QMimeData *BuildData(bool &copyOffered);
    // Errors of the callbacks end here, and never reach the toolkit.
    void Report(const QString &message);
    void Report(const std::exception &e) { Report(MessageOf(e)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The view's former settings, put back by Detach.
    bool FSavedAcceptDrops = false;
    bool FSavedViewportAcceptDrops = false;
    // True while a held event is sent again, so that the filter lets it through to the view.
    bool FReplaying = false;
    // Override cursors form a stack in Qt; this remembers whether one of them is ours to remove.
    bool FCursorSet = false;
    // The drag resting over the view, for the periodic look.
    QTimer FHover;
    // The last position, kind and offered actions, kept because the event that brought them is
    // gone when the timer fires.
    TOrigin FHoverOrigin = TOrigin::Foreign;
    Qt::DropActions FHoverActions;
    TNvNodeKind FHoverKind = nkRoot;
    QPoint FHoverPoint;

    void NotifyDropClear();
    void SetCursor(Qt::CursorShape shape);
    void ArrowCursor();
    void ReleaseHeldPress() { HeldMouseDown.reset(); }
    void Replay(const QMouseEvent *event);

    bool MouseDown(QMouseEvent *event);
    bool MouseDragged(QMouseEvent *event);
    bool MouseUp(QMouseEvent *event);
    bool DoubleClick();
    bool StartItemDragSession();

    TOrigin OriginOf(const QObject *source) const;
    Qt::DropAction Operation(TOrigin origin, Qt::DropActions actions, TNvNodeKind kind, const QPoint &p,
                             bool preview);
    bool DragOver(QDragMoveEvent *event);
    bool Drop(QDropEvent *event);
    void HoverTick();
};

// The attached views of this process and their states.
QHash<const QAbstractItemView *, TViewDrag *> &States()
{
    static QHash<const QAbstractItemView *, TViewDrag *> states;
    return states;
}

// Null for a null view and for one that is not attached.
TViewDrag *StateOf(const QAbstractItemView *view)
{
    return view ? States().value(view) : nullptr;
}

TViewDrag::TViewDrag(QAbstractItemView *view)
    : QObject(view)
    , View(view)
{
    FSavedAcceptDrops = view->acceptDrops();
    FSavedViewportAcceptDrops = view->viewport()->acceptDrops();
    // Both the view and its viewport must accept drops. The filter sits on the viewport, because
    // mouse and drag events arrive there.
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    FHover.setInterval(HoverInterval);
    connect(&FHover, &QTimer::timeout, this, [this] { HoverTick(); });
    States().insert(view, this);
}

TViewDrag::~TViewDrag()
{
    // A detached state is deleted later, and the view may have been attached again by then. The
    // entry is removed only if it is still this one.
    if (States().value(View) == this)
        States().remove(View);
    ArrowCursor();
}

// Returns the view to its former state and cuts the link to the window. The object itself stays
// valid until its deferred deletion.
void TViewDrag::Detach()
{
    if (Tracking)
        ArrowCursor();
    PressPending = false;
    PressHeld = false;
    Tracking = false;
    ReleaseHeldPress();
    FHover.stop();
    if (QWidget *viewport = View->viewport()) {
        viewport->removeEventFilter(this);
        viewport->setAcceptDrops(FSavedViewportAcceptDrops);
    }
    View->setAcceptDrops(FSavedAcceptDrops);
    // A handler still on the stack finds the callbacks empty and so cannot reach the window any
    // more.
    Callbacks = TItemDragCallbacks();
    Detached = true;
    if (States().value(View) == this)
        States().remove(View);
}

void TViewDrag::Report(const QString &message)
{
    // An error raised while showing an error has nowhere left to go, so it is swallowed.
    try {
        if (Callbacks.OnShowError)
            Callbacks.OnShowError(message);
    } catch (...) {
    }
}

void TViewDrag::NotifyDropClear()
{
    try {
        if (Callbacks.OnDropClear)
            Callbacks.OnDropClear();
    } catch (...) {
    }
}

void TViewDrag::SetCursor(Qt::CursorShape shape)
{
    // Replaces the cursor already set instead of stacking another, so a single restore in
    // ArrowCursor is enough.
    if (FCursorSet) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        FCursorSet = true;
    }
}

void TViewDrag::ArrowCursor()
{
    if (!FCursorSet)
        return;
    QGuiApplication::restoreOverrideCursor();
    FCursorSet = false;
}

void TViewDrag::Replay(const QMouseEvent *event)
{
    // A clone is sent so that the view's handling does not alter the accepted state of the
    // original event.
    std::unique_ptr<QEvent> copy(event->clone());
    FReplaying = true;
    QCoreApplication::sendEvent(View->viewport(), copy.get());
    FReplaying = false;
}

void TViewDrag::Preview(int x, int y)
{
    if (!Tracking || !Callbacks.OnLocalDrop)
        return;
    const bool ok = Callbacks.OnLocalDrop(x, y, false, true);
    // The callback may have cancelled the drag. Setting a cursor then would leave an override that
    // nothing removes.
    if (Tracking)
        SetCursor(ok ? Qt::ClosedHandCursor : Qt::ForbiddenCursor);
}

// Ends a held press or a followed drag without a drop. PressHeld stays as it is, and the callers
// that end the press reset it themselves.
void TViewDrag::Cancel()
{
    if (Tracking) {
        Tracking = false;
        ArrowCursor();
        NotifyDropClear();
    }
    PressPending = false;
    ReleaseHeldPress();
}

bool TViewDrag::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false passes the event on to the view, and true keeps it away.
    if (FReplaying || Detached || watched != View->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return MouseDown(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return MouseDragged(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return MouseUp(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonDblClick:
        return DoubleClick();
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // The cast also fits DragEnter, since QDragEnterEvent derives from QDragMoveEvent.
        return DragOver(static_cast<QDragMoveEvent *>(event));
    case QEvent::DragLeave:
        // The running timer shows that one of our drags was over the view. Leaves of other drags
        // need no clearing.
        if (FHover.isActive()) {
            FHover.stop();
            NotifyDropClear();
        }
        return false;
    case QEvent::Drop:
        return Drop(static_cast<QDropEvent *>(event));
    default:
        return false;
    }
}

bool TViewDrag::MouseDown(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // Ends whatever an earlier press left behind, for instance when its release never arrived.
    Cancel();
    PressHeld = false;
    // Clicks with a modifier key extend the selection: they belong to the view.
    constexpr Qt::KeyboardModifiers keys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((event->modifiers() & keys) || !Callbacks.OnPrepareDrag)
        return false;
    try {
        const QPoint p = event->position().toPoint();
        TNvNodeKind kind = nkRoot;
        // The press is held back only if the window agrees to a drag; otherwise the view handles
        // it at once.
        if (Callbacks.OnPrepareDrag(p.x(), p.y(), kind)) {
            DragKind = kind;
            HeldMouseDown.reset(static_cast<QMouseEvent *>(event->clone()));
            PressPoint = p;
            PressPending = true;
            PressHeld = true;
            return true;
        }
    } catch (const std::exception &e) {
        // After an error the press falls through to the view, which treats it as an ordinary
        // click.
        Report(e);
    }
    return false;
}

bool TViewDrag::MouseDragged(QMouseEvent *event)
{
    if (!PressHeld)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere; the press is over.
        Cancel();
        PressHeld = false;
        return false;
    }
    // The drag was cancelled but the button is still down. The moves are swallowed, or the view
    // would begin selecting with them.
    if (!PressPending && !Tracking)
        return true;
    try {
        const QPoint p = event->position().toPoint();
        if (PressPending) {
            // The distance is measured on each axis separately: 4 across and 4 down still counts
            // as a click, 5 across alone begins the drag.
            if (std::abs(p.x() - PressPoint.x()) < DragThreshold && std::abs(p.y() - PressPoint.y()) < DragThreshold)
                return true;
            // From here on the press can no longer become a click, so the held copy is dropped and
            // the view never sees it.
            PressPending = false;
            ReleaseHeldPress();
            Tracking = true;
        }
        const QRect bounds = View->viewport()->rect();
        // With a viewport 300 wide, x from -16 to 315 is still followed. Beyond that the system
        // drag takes over, as only it can reach other windows.
        if (p.x() >= -TrackMargin && p.y() >= -TrackMargin && p.x() < bounds.width() + TrackMargin &&
            p.y() < bounds.height() + TrackMargin) {
            Preview(p.x(), p.y());
            return true;
        }
        // The followed drag must end first, so that its override cursor and marks are gone before
        // the system drag shows its own.
        Cancel();
        if (!StartItemDragSession())
            Report(QStringLiteral("Could not start item dragging."));
    } catch (const std::exception &e) {
        Cancel();
        Report(e);
    }
    return true;
}

bool TViewDrag::MouseUp(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // Read before the flag is cleared on the next line; it tells a plain click from a drag.
    const bool wasPending = PressPending && HeldMouseDown;
    PressPending = false;
    if (!PressHeld)
        return false;
    // The button still counts as down, so this release does not end the drag.
    if (Tracking && PrimaryButtonHeld())
        return true;
    PressHeld = false;
    if (Tracking) {
        // Must come before the callback, because NativeLocalDrop refuses to perform a drop while
        // the view is still tracking.
        Tracking = false;
        const QPoint p = event->position().toPoint();
        try {
            if (Callbacks.OnLocalDrop)
                Callbacks.OnLocalDrop(p.x(), p.y(), true, false);
        } catch (const std::exception &e) {
            Report(e);
        }
        ArrowCursor();
        NotifyDropClear();
    } else if (wasPending) {
        // A click without movement: the view sees it as it came.
        const std::unique_ptr<QMouseEvent> press = std::move(HeldMouseDown);
        // Press and release are replayed in their original order. The real release is then
        // swallowed, as the view would otherwise get it twice.
        Replay(press.get());
        Replay(event);
    }
    return true;
}

bool TViewDrag::DoubleClick()
{
    // The view needs the press that belongs to this double click, so a held one is delivered
    // before the double click itself passes through.
    if (PressHeld && PressPending && HeldMouseDown) {
        const std::unique_ptr<QMouseEvent> press = std::move(HeldMouseDown);
        Replay(press.get());
    }
    Cancel();
    PressHeld = false;
    return false;
}

QMimeData *TViewDrag::BuildData(bool &copyOffered)
{
    QByteArray stream;
    try {
        if (Callbacks.OnWriteItems)
            Callbacks.OnWriteItems(stream);
    } catch (const std::exception &e) {
        // The drag goes on; it can only end as a move in its own view.
        Report(e);
        stream.clear();
    }
    // An empty or oversized stream is not offered as a copy.
    copyOffered = !stream.isEmpty() && stream.size() <= MaxItemDragBytes;
    // The data still gets one byte, so that the format is present and the own view can recognize
    // the drag for a move.
    if (!copyOffered)
        stream = QByteArray(1, '\0');
    auto *data = new QMimeData;
    data->setData(DragItemType(DragKind), stream);
    return data;
}

bool TViewDrag::StartItemDragSession()
{
    CopyOffered = false;
    QMimeData *data = BuildData(CopyOffered);
    const QPixmap picture = View->style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32);
    // No QDrag has taken the data yet, so it has to be deleted here.
    if (picture.isNull()) {
        delete data;
        return false;
    }
    // The view is given as the source, which is what OriginOf compares at the receiving end.
    auto *drag = new QDrag(View);
    drag->setMimeData(data);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    // exec runs an event loop of its own, in which the view and this state can be destroyed. The
    // guard is checked before any member is touched again.
    const QPointer<TViewDrag> alive(this);
    ++SessionsRunning;
    // Other windows get a copy at most; a move is only ever this view's own.
    drag->exec(CopyOffered ? Qt::CopyAction | Qt::MoveAction : Qt::MoveAction, Qt::MoveAction);
    --SessionsRunning;
    // The system drag took the release with it.
    if (alive)
        PressHeld = false;
    return true;
}

TOrigin TViewDrag::OriginOf(const QObject *source) const
{
    // Qt reports no source widget when the drag comes from another process.
    if (!source)
        return TOrigin::OtherWindow;
    const auto *view = qobject_cast<const QAbstractItemView *>(source);
    if (view == View)
        return TOrigin::Own;
    // Windows of one process (tests run two) count as other windows.
    if (view && StateOf(view))
        return TOrigin::OtherWindow;
    return TOrigin::Foreign;
}

// Asks the window what a drag may do at this point, and changes no data itself. Errors of the
// callbacks pass through to the callers, which catch them.
Qt::DropAction TViewDrag::Operation(TOrigin origin, Qt::DropActions actions, TNvNodeKind kind, const QPoint &p,
                                     bool preview)
{
    switch (origin) {
    case TOrigin::Own:
        if ((actions & Qt::MoveAction) && Callbacks.OnLocalDrop && Callbacks.OnLocalDrop(p.x(), p.y(), false, preview))
            return Qt::MoveAction;
        return Qt::IgnoreAction;
    case TOrigin::OtherWindow:
        // The sender offers a move alone when it could not write its items, and a move across
        // windows is not allowed.
        if (!(actions & Qt::CopyAction)) {
            Report(QStringLiteral("The sending book has not offered a copy."));
            return Qt::IgnoreAction;
        }
        if (Callbacks.OnDropCheck && Callbacks.OnDropCheck(kind, p.x(), p.y(), preview))
            return Qt::CopyAction;
        return Qt::IgnoreAction;
    case TOrigin::Foreign:
        break;
    }
    return Qt::IgnoreAction;
}

bool TViewDrag::DragOver(QDragMoveEvent *event)
{
    TNvNodeKind kind = nkRoot;
    // Without one of our formats the event is left to the view's own handling.
    if (!DraggedKind(event->mimeData(), kind))
        return false;
    FHoverOrigin = OriginOf(event->source());
    FHoverActions = event->possibleActions();
    FHoverKind = kind;
    FHoverPoint = event->position().toPoint();
    Qt::DropAction op = Qt::IgnoreAction;
    try {
        op = Operation(FHoverOrigin, FHoverActions, kind, FHoverPoint, true);
    } catch (const std::exception &e) {
        NotifyDropClear();
        Report(e);
        op = Qt::IgnoreAction;
    }
    // A refused position may still carry marks from the previous one.
    if (op == Qt::IgnoreAction)
        NotifyDropClear();
    // Started for refused positions too, because scrolling from there can bring an allowed row
    // under the pointer.
    if (!FHover.isActive())
        FHover.start();
    if (op != Qt::IgnoreAction) {
        // The action is set before accepting, so the sender learns whether it will be a copy or a
        // move.
        event->setDropAction(op);
        event->accept();
    } else {
        event->ignore();
    }
    return true;
}

// Repeats the last check at the same point. This scrolls the view under a resting pointer and
// renews the marks for the rows that come up.
void TViewDrag::HoverTick()
{
    try {
        if (Operation(FHoverOrigin, FHoverActions, FHoverKind, FHoverPoint, true) == Qt::IgnoreAction)
            NotifyDropClear();
    } catch (const std::exception &e) {
        NotifyDropClear();
        Report(e);
    }
}

bool TViewDrag::Drop(QDropEvent *event)
{
    TNvNodeKind kind = nkRoot;
    if (!DraggedKind(event->mimeData(), kind))
        return false;
    FHover.stop();
    const QPoint p = event->position().toPoint();
    Qt::DropAction op = Qt::IgnoreAction;
    bool done = false;
    try {
        // Checked once more without preview, so the rows do not scroll away from under the drop
        // point.
        op = Operation(OriginOf(event->source()), event->possibleActions(), kind, p, false);
        if (op == Qt::MoveAction) {
            // A move only queues work in the window here; the items change place after the system
            // drag has ended.
            done = !PrimaryButtonHeld() && Callbacks.OnLocalDrop && Callbacks.OnLocalDrop(p.x(), p.y(), true, false);
        } else if (op == Qt::CopyAction && Callbacks.OnDropReceive) {
            const QByteArray data = event->mimeData()->data(DragItemType(kind));
            // The size is checked again at this end, since the data may come from another process.
            if (!data.isEmpty() && data.size() <= MaxItemDragBytes)
                done = Callbacks.OnDropReceive(data, kind, p.x(), p.y());
        }
    } catch (const std::exception &e) {
        Report(e);
        done = false;
    }
    // The marks go whether or not the drop succeeded.
    NotifyDropClear();
    if (done) {
        event->setDropAction(op);
        event->accept();
    } else {
        event->ignore();
    }
    return true;
}

} // namespace

QString DragItemType(TNvNodeKind kind)
{
    // The kind's number is part of the format name, so both windows must number the kinds alike.
    // Renumbering the enumeration would change what a drag means between them.
    return DragTypePrefix + QString::number(int(kind));
}

bool DraggedKind(const QMimeData *data, TNvNodeKind &kind)
{
    if (!data)
        return false;
    // The first match in the search order wins, should the data carry several of the formats.
    for (TNvNodeKind k : SearchOrder)
        if (data->hasFormat(DragItemType(k))) {
            kind = k;
            return true;
        }
    return false;
}

bool AttachItemDrag(QAbstractItemView *view, const TItemDragCallbacks &callbacks)
{
    if (!view || !view->viewport())
        return false;
    // Attaching again replaces the earlier state, so a view never has two filters.
    if (StateOf(view))
        DetachItemDrag(view);
    auto *state = new TViewDrag(view);
    state->Callbacks = callbacks;
    return true;
}

void DetachItemDrag(QAbstractItemView *view)
{
    TViewDrag *state = StateOf(view);
    if (!state)
        return;
    state->Detach();
    // A handler of this state may still be running further up the stack.
    state->deleteLater();
}

// Reads the button state Qt keeps from the events it has processed.
bool PrimaryButtonHeld()
{
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

bool TrackingOverviewDrag(const QAbstractItemView *view)
{
    // A view without a state counts as not tracking.
    const TViewDrag *state = StateOf(view);
    return state && state->Tracking;
}

// Used by the scroll timer. An error ends the followed drag before it is reported, so the next
// tick does not raise it again.
void PreviewOverviewDrag(QAbstractItemView *view, int x, int y)
{
    TViewDrag *state = StateOf(view);
    if (!state)
        return;
    try {
        state->Preview(x, y);
    } catch (const std::exception &e) {
        state->Cancel();
        state->Report(e);
    }
}

void CancelOverviewDrag(QAbstractItemView *view)
{
    if (TViewDrag *state = StateOf(view))
        state->Cancel();
}

bool ItemDragSessionRunning()
{
    return SessionsRunning > 0;
}

// Builds the same data as a real drag without starting one. The caller owns the result, which is
// null for a view that is not attached.
QMimeData *ItemDragData(QAbstractItemView *view, bool &copyOffered)
{
    copyOffered = false;
    TViewDrag *state = StateOf(view);
    return state ? state->BuildData(copyOffered) : nullptr;
}
