// The window's small controls of its own: the planning headings, the where
// chip, the Overview tree's press and drag rules, the pane splitters with
// the work area they divide, and the picture view.
#include "MainUnit.h"

#include "ColourFlags.h"
#include "MacItemDrag.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Covers code units 0 to 32, the space included. A no-break space (160) does not count as blank
// here.
bool BlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

// ---- TPlanningHeading ------------------------------------------------------

TPlanningHeading::TPlanningHeading(QWidget *owner)
    : QWidget(owner)
{
    // Promises Qt that the widget paints its whole area, so no background is cleared beforehand.
    // paintEvent keeps this by filling the rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 200, 24);
}

void TPlanningHeading::SetCaption(const QString &value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    update();
}

void TPlanningHeading::SetWordWrap(bool value)
{
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    update();
}

// Shortens the caption at the right end to the current width. It is worked out at each call, so a
// resize or a new font needs no stored text to be updated.
QString TPlanningHeading::DrawnLine() const
{
    return fontMetrics().elidedText(FCaption, Qt::ElideRight, width());
}

void TPlanningHeading::changeEvent(QEvent *event)
{
    // The base class goes first so that it has handled the change before the repaint is asked for.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
}

void TPlanningHeading::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // A wrapping heading draws its full caption over several lines, cut off at the widget's edge;
    // a single line ends in an ellipsis instead.
    if (FWordWrap)
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FCaption);
    else
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, DrawnLine());
}

// ---- TWhereChip ------------------------------------------------------------

QColor Blend(const QColor &a, const QColor &b, double t)
{
    // Moves each channel from a towards b: 200 and 100 at t = 0.08 give 192. With t = 0 the result
    // is a, with 1 it is b; alpha is not carried over, so the result is opaque.
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// Cuts from the end until the text with its ellipsis fits. The measuring function is passed in, so
// the cutting itself does not depend on a font. If nothing fits, the bare ellipsis is returned,
// even when it is wider than the width.
QString ShortenedItem(const QString &item, int width, const std::function<int(const QString &)> &measure)
{
    if (measure(item) <= width)
        return item;
    const QString ellipsis = QStringLiteral("\u2026");
    qsizetype n = item.size();
    QString cut;
    while (n > 0) {
        // One whole code point at a time, so that a pair is never split.
        --n;
        if (n > 0 && item.at(n).isLowSurrogate() && item.at(n - 1).isHighSurrogate())
            --n;
        cut = item.left(n);
        if (measure(cut + ellipsis) <= width)
            break;
    }
    if (n <= 0)
        return ellipsis;
    // Avoids a gap before the ellipsis: "Night train" cut to "Night " is shown as "Night…".
    // Removing characters here happens after the fit was found.
    while (!cut.isEmpty() && BlankOrControl(cut.back()))
        cut.chop(1);
    return cut + ellipsis;
}

// The colours come from the owner's palette until SetPlace gives others; without an owner they are
// black on light grey.
TWhereChip::TWhereChip(QWidget *owner)
    : QWidget(owner)
    , TextColour(owner ? owner->palette().color(QPalette::ButtonText) : QColor(Qt::black))
    , BackColour(owner ? owner->palette().color(QPalette::Button) : QColor(Qt::lightGray))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width(), 26);
}

void TWhereChip::SetPlace(const QString &chapter, const QString &item, const QColor &textColour,
                          const QColor &backColour)
{
    // Setting the same place again costs no repaint, and RepaintRequests counts real changes
    // alone.
    if (chapter == ChapterText && item == ItemText && textColour == TextColour && backColour == BackColour)
        return;
    ChapterText = chapter;
    ItemText = item;
    TextColour = textColour;
    BackColour = backColour;
    // The hint holds the full text, which the chip may have to shorten. Trimming removes the
    // joining space when one part is empty.
    setToolTip((chapter + QLatin1Char(' ') + item).trimmed());
    ++RepaintRequests;
    update();
}

// Must agree with the offsets in paintEvent. Without a chapter that is 30 before the text and 12
// after it, 42 in all, so 52 leaves 10 spare. A chapter adds 6 + 12 around its arrow: 60, with 70
// again leaving 10.
int TWhereChip::Wanted() const
{
    const QFontMetrics fm = fontMetrics();
    if (ChapterText.isEmpty())
        return fm.horizontalAdvance(ItemText) + 52;
    return fm.horizontalAdvance(ChapterText) + fm.horizontalAdvance(ItemText) + 70;
}

void TWhereChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, BackColour);
    if (ItemText.isEmpty())
        return;
    int left = r.left();
    // One past the last pixel, since QRect::right() would give one less. Widths below are then
    // plain differences.
    const int right = r.left() + r.width();
    const int top = r.top();
    const int bottom = r.top() + r.height();
    // With room to spare the chip sits at the right end: 300 wide and 200 wanted gives left = 100.
    // Otherwise it fills the widget and the item is shortened.
    if (Wanted() < r.width())
        left = right - Wanted();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Blend(BackColour, TextColour, 0.08));
    // Half the height makes the ends full half circles: 13 at a height of 26.
    const double corner = (bottom - top) / 2.0;
    p.drawRoundedRect(QRectF(left, top, right - left, bottom - top), corner, corner);

    const int mid = (top + bottom) / 2;
    const QColor muted = Blend(BackColour, TextColour, 0.62);
    QPen pen(muted);
    pen.setWidth(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A ring with two lines that meet at left + 17, below its centre, forms a small map pin.
    p.drawEllipse(QRect(left + 12, mid - 7, 10, 10));
    p.drawLine(left + 13, mid + 1, left + 17, mid + 7);
    p.drawLine(left + 21, mid + 1, left + 17, mid + 7);
    pen.setWidth(1);
    // The painter holds a copy of the pen, so the thinner width takes effect when it is set again.
    p.setPen(pen);
    p.setFont(font());
    const QFontMetrics fm = fontMetrics();

    int x = left + 30;
    if (!ChapterText.isEmpty()) {
        // drawText takes the baseline, so the ascent is added to the top of a line centred on mid.
        p.drawText(x, mid - fm.height() / 2 + fm.ascent(), ChapterText);
        const int c = x + fm.horizontalAdvance(ChapterText) + 6;
        p.drawLine(c, mid - 3, c + 4, mid + 1);
        p.drawLine(c + 4, mid + 1, c, mid + 5);
        x = c + 12;
    }
    // The chapter is drawn in full and takes its room first; the item gets what is left, and is
    // dropped when nothing is.
    const int area = right - 12 - x;
    if (area <= 0)
        return;
    const QString shown = ShortenedItem(ItemText, area, [&fm](const QString &s) { return fm.horizontalAdvance(s); });
    p.setPen(TextColour);
    p.drawText(x, mid - fm.height() / 2 + fm.ascent(), shown);
}

// ---- TTreeView -------------------------------------------------------------

namespace {

// Rows take the tree's row height, so that they grow with the Overview's
// zoom instead of hugging the font.
class TRowDelegate : public QStyledItemDelegate
{
public:
    // The tree is the delegate's parent and deletes it. The cast is there because a QObject parent
    // cannot be const.
    explicit TRowDelegate(const TTreeView *tree)
        : QStyledItemDelegate(const_cast<TTreeView *>(tree)), FTree(tree)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // RowHeight is read at each call, so a new zoom applies the next time the rows are laid
        // out. A font taller than the row still gets its full height.
        size.setHeight(std::max(size.height(), FTree->RowHeight));
        return size;
    }

private:
    const TTreeView *FTree;
};

} // namespace

TTreeView::TTreeView(QWidget *owner)
    : QTreeWidget(owner)
{
    // setItemDelegate does not take ownership; the parent given to the delegate does.
    setItemDelegate(new TRowDelegate(this));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setExpandsOnDoubleClick(false);
    // Clicks and keys do not start an edit in the view; it has to be begun from code.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    // Drops are taken by the item drag and by the tree's own drag; the view's
    // own drop handling into its model is never used.
    setDragDropMode(QAbstractItemView::DragDrop);
    // The tree paints its own marks in paintEvent, from SetInsertMark and SetDropTarget.
    setDropIndicatorShown(false);
}

// Detaches while the tree still exists. The drag cursor is set for the whole application, so it
// would outlive the tree if it were not put back.
TTreeView::~TTreeView()
{
    if (FAttached)
        DetachItemDrag(this);
    FAttached = false;
    SetDragCursor(Qt::ArrowCursor);
}

// The node's address is kept in the row's user data as a number. A row without one gives 0, and so
// null; the tree does not own the node, so rows must go before their nodes do.
TNvNode *TTreeView::NodeOf(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    return reinterpret_cast<TNvNode *>(item->data(0, Qt::UserRole).value<quintptr>());
}

void TTreeView::AttachNativeDrag()
{
    if (!NativeDragEnabled)
        return;
    // Needs the tree to stand inside the main window already; anywhere else nothing is attached.
    auto *form = qobject_cast<TMainForm *>(window());
    if (!form)
        return;
    FAttached = AttachItemDrag(this, form->ItemDragCallbacks());
    if (!FAttached)
        form->SetStatusText(form->StatusMessage,
                            QStringLiteral("Native item dragging is unavailable; use Copy Item / Paste Item."));
}

// The root and the three fixed folders stay in place, and an empty part of the view has no row to
// drag.
bool TTreeView::CanBeginDrag(const QPoint &pos) const
{
    const QTreeWidgetItem *row = itemAt(pos);
    const TNvNode *node = NodeOf(row);
    if (!node)
        return false;
    if (node->Kind == nkRoot || node->Kind == nkResearch || node->Kind == nkUnused || node->Kind == nkPeople)
        return false;
    // Left of the row's text lie its indentation and its expand sign.
    const QRect r = visualItemRect(row);
    return pos.x() >= r.x();
}

// Records the press before the base class acts on it, since that can change the selection.
// startDrag reads the position and the expander test later.
void TTreeView::mousePressEvent(QMouseEvent *event)
{
    // On macOS Qt reports the Control key as MetaModifier, so a Control-click counts as a context
    // click like the right button.
    ContextClick = event->button() == Qt::RightButton ||
                   (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier));
    const QPoint pos = event->position().toPoint();
    NodeAtMouseDown = itemAt(pos);
    PressOnExpander = NodeAtMouseDown && pos.x() < visualItemRect(NodeAtMouseDown).x();
    FPressPos = pos;
    FMovePos = pos;
    // Command (Ctrl here) already adds to the selection as Control does on
    // the platform the behaviour comes from.
    QTreeWidget::mousePressEvent(event);
}

bool TTreeView::viewportEvent(QEvent *event)
{
    // The tree's hint belongs to the row under the mouse, and is set as
    // the mouse moves; rows carry no hints of their own.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (toolTip().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), toolTip(), viewport());
        // Reporting the event as handled keeps the base view from asking the row for a hint.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

// Ends an edit by keeping the text. The commit comes first, because closing the editor does not
// store what was typed.
void TTreeView::EndEdit()
{
    if (!Editing())
        return;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Rebuilds the style option a row is drawn with, asks the style for the text area and compares it
// with the caption's width. It must follow drawRow in font and icon, or its answer will differ
// from what is seen.
bool TTreeView::CaptionCutShort(const QTreeWidgetItem *row) const
{
    if (!row)
        return false;
    const QModelIndex index = indexFromItem(row);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // A row inside a collapsed parent has no rectangle, so nothing of it is cut short.
    if (option.rect.isEmpty())
        return false;
    // Text running past the visible edge counts as cut. A QRect's right edge is inclusive, so a
    // viewport of 200 ends at 199.
    option.rect.setRight(std::min(option.rect.right(), viewport()->width() - 1));
    option.text = row->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    if (!row->icon(0).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = row->icon(0);
        option.decorationSize = iconSize();
    }
    option.font.setBold(BoldCaption(NodeOf(row)));
    // The option keeps its metrics apart from its font, so they are made anew after the bold
    // setting.
    option.fontMetrics = QFontMetrics(option.font);
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The style keeps this margin on each side of an item's text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a margin of 3, a text area of 100 has room for 94, and a caption of 95 is cut short.
    return option.fontMetrics.horizontalAdvance(option.text) > text.width() - 2 * margin;
}

void TTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *node = reinterpret_cast<const TNvNode *>(index.data(Qt::UserRole).value<quintptr>());
    QStyleOptionViewItem row = option;
    if (node) {
        // Painted before the row so that text and expand sign lie on top, and across the whole
        // viewport, indentation included. Values outside 1 to 6 get no tint.
        if (CanHaveFlag(node) && node->ColourFlag >= 1 && node->ColourFlag <= 6)
            painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()),
                              FlagTint(node->ColourFlag, viewport()->palette().color(viewport()->backgroundRole())));
        row.font.setBold(BoldCaption(node));
        row.fontMetrics = QFontMetrics(row.font);
    }
    QTreeWidget::drawRow(painter, row, index);
}

// Replaces Qt's drag with one tracked through the tree's own mouse events. It goes by where the
// button was pressed, not by where the mouse is now.
void TTreeView::startDrag(Qt::DropActions)
{
    if (FDragging || PressOnExpander || !CanBeginDrag(FPressPos))
        return;
    FDragging = true;
    FDragInside = false;
    FDragAccepted = false;
    // Reports the current position at once, so the first row is marked without waiting for another
    // move.
    DragTo(FMovePos);
}

void TTreeView::mouseMoveEvent(QMouseEvent *event)
{
    FMovePos = event->position().toPoint();
    if (FDragging) {
        // The view would take a move with the button held for selecting.
        DragTo(FMovePos);
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
    if (OnMouseMove)
        OnMouseMove(FMovePos);
}

void TTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!FDragging) {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    // One last step at the release point makes the acceptance belong to that point and not to an
    // earlier move.
    const QPoint pos = event->position().toPoint();
    DragTo(pos);
    // Cleared before the drop is reported, so that events arriving while it is handled do not
    // continue the drag.
    FDragging = false;
    if (FDragInside && FDragAccepted && OnDragDrop)
        OnDragDrop(this, pos.x(), pos.y());
    EndDrag();
}

void TTreeView::keyPressEvent(QKeyEvent *event)
{
    if (FDragging && event->key() == Qt::Key_Escape) {
        CancelDrag();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Gives the receiver a leave, so it can drop its marks, and then ends like a finished drag. Does
// nothing when no drag is running.
void TTreeView::CancelDrag()
{
    if (!FDragging)
        return;
    FDragging = false;
    if (FDragInside && OnDragOver)
        OnDragOver(this, FMovePos.x(), FMovePos.y(), dsDragLeave);
    EndDrag();
}

// Turns positions into enter, move and leave. Two points inside and then two outside give enter,
// move, leave and nothing. Without an OnDragOver handler no position is accepted.
void TTreeView::DragTo(const QPoint &pos)
{
    if (viewport()->rect().contains(pos)) {
        const TDragState state = FDragInside ? dsDragMove : dsDragEnter;
        FDragInside = true;
        FDragAccepted = OnDragOver && OnDragOver(this, pos.x(), pos.y(), state);
    } else if (FDragInside) {
        FDragInside = false;
        FDragAccepted = false;
        if (OnDragOver)
            OnDragOver(this, pos.x(), pos.y(), dsDragLeave);
    }
}

// Shared by drop and cancel. The cursor is reset last, so one set by the handler does not stay.
void TTreeView::EndDrag()
{
    FDragInside = false;
    FDragAccepted = false;
    if (OnEndDrag)
        OnEndDrag();
    SetDragCursor(Qt::ArrowCursor);
}

void TTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refused here and in the next two handlers, so that QTreeWidget cannot move rows by itself
    // and leave them out of step with the nodes.
    event->ignore();
}

void TTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void TTreeView::dropEvent(QDropEvent *event)
{
    event->ignore();
}

void TTreeView::SetInsertMark(QTreeWidgetItem *row, TTreeViewInsertMarkType type)
{
    // A persistent index follows its row when others are added and turns invalid when the row is
    // removed, where a stored row pointer would dangle. No row and tvimNone both mean no mark.
    const QPersistentModelIndex index = row && type != tvimNone ? QPersistentModelIndex(indexFromItem(row)) : QPersistentModelIndex();
    const TTreeViewInsertMarkType shown = index.isValid() ? type : tvimNone;
    if (index == FMarkIndex && shown == FMarkType)
        return;
    FMarkIndex = index;
    FMarkType = shown;
    viewport()->update();
}

void TTreeView::SetDropTarget(QTreeWidgetItem *row)
{
    const QPersistentModelIndex index = row ? QPersistentModelIndex(indexFromItem(row)) : QPersistentModelIndex();
    // Called for many positions on one row during a drag, so an unchanged target asks for no
    // repaint.
    if (index == FTargetIndex)
        return;
    FTargetIndex = index;
    viewport()->update();
}

QTreeWidgetItem *TTreeView::InsertMarkRow() const
{
    return FMarkIndex.isValid() ? itemFromIndex(FMarkIndex) : nullptr;
}

QTreeWidgetItem *TTreeView::DropTargetRow() const
{
    return FTargetIndex.isValid() ? itemFromIndex(FTargetIndex) : nullptr;
}

// Override cursors form a stack, so the old one is taken off before another is put on; this keeps
// at most one entry from the tree. The arrow stands for having none.
void TTreeView::SetDragCursor(Qt::CursorShape shape)
{
    if (shape == FCursor)
        return;
    if (FCursor != Qt::ArrowCursor)
        QGuiApplication::restoreOverrideCursor();
    FCursor = shape;
    if (shape != Qt::ArrowCursor)
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

void TTreeView::paintEvent(QPaintEvent *event)
{
    // The rows are painted first, so the marks lie over them.
    QTreeWidget::paintEvent(event);
    if (!FTargetIndex.isValid() && !FMarkIndex.isValid())
        return;
    QPainter p(viewport());
    // The selection colour is a pale tint here; the mark must stand out from it.
    const QColor mark = palette().color(QPalette::Highlight).darker(190);
    if (FTargetIndex.isValid()) {
        const QRect r = visualRect(FTargetIndex);
        if (r.isValid()) {
            QPen pen(mark);
            pen.setWidth(2);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRect(r.x() + 1, r.y() + 1, viewport()->width() - r.x() - 3, r.height() - 2), 3, 3);
        }
    }
    if (FMarkIndex.isValid() && FMarkType != tvimNone) {
        const QRect r = visualRect(FMarkIndex);
        if (r.isValid()) {
            int x = r.x();
            // A mark after the row lies on its lower edge, one before it on the upper edge, and a
            // first-child mark on the lower edge one indentation further in. For a row at 40 with
            // height 20, y is 59 and the bar covers 58 to 60.
            int y = r.y() + r.height() - 1;
            if (FMarkType == tvimAsPrevSibling)
                y = r.y();
            else if (FMarkType == tvimAsFirstChild)
                x += indentation();
            p.fillRect(QRect(x, y - 1, std::max(0, viewport()->width() - x - 2), 3), mark);
        }
    }
}

// ---- TPaneSplitter and TWorkArea ---------------------------------------------

TPaneSplitter::TPaneSplitter(QWidget *owner, bool left)
    : QWidget(owner)
    , IsLeft(left)
{
    setCursor(Qt::SplitHCursor);
    setFixedWidth(5);
}

void TPaneSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = true;
    FMoved = false;
    // Screen coordinates are used because the splitter itself moves during the drag, which would
    // shift local ones.
    FStartX = int(event->globalPosition().x());
    FStartSize = CurrentSize ? CurrentSize() : 0;
}

void TPaneSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!FDragging)
        return;
    // Measured from the press rather than the last move, so refused steps leave no offset. From
    // 250, a move of 30 to the right gives 280 for the left pane and 220 for the right one.
    const int delta = int(event->globalPosition().x()) - FStartX;
    int newSize = IsLeft ? FStartSize + delta : FStartSize - delta;
    bool accept = true;
    if (CanResize)
        CanResize(newSize, accept);
    if (accept && Resize) {
        Resize(newSize);
        FMoved = true;
    }
}

void TPaneSplitter::mouseReleaseEvent(QMouseEvent *)
{
    if (!FDragging)
        return;
    FDragging = false;
    // Reported once at the end, and not for a click that resized nothing.
    if (FMoved && Moved)
        Moved();
}

void TPaneSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

TWorkArea::TWorkArea(QWidget *owner)
    : QWidget(owner)
{
}

void TWorkArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

// Takes the side panes off both ends and gives the scene what lies between x and right. Call it
// after a width, margin or visibility changes; until the three panels are set it does nothing.
void TWorkArea::Relayout()
{
    if (!TreePanel || !ScenePanel || !NotesPanel)
        return;
    const int w = width();
    const int h = height();
    int x = 0;
    // isHidden() tells whether the panel was hidden itself, so the layout also works before the
    // window is shown.
    if (!TreePanel->isHidden()) {
        TreePanel->setGeometry(0, 0, TreeWidth, h);
        x = TreeWidth;
    }
    if (LeftSplitter && !LeftSplitter->isHidden()) {
        LeftSplitter->setGeometry(x, 0, LeftSplitter->width(), h);
        x += LeftSplitter->width();
    }
    int right = w;
    if (!NotesPanel->isHidden()) {
        // The notes take the room right of the tree, and right = x leaves the scene no width.
        if (NotesFill) {
            NotesPanel->setGeometry(x, 0, std::max(0, w - x), h);
            right = x;
        } else {
            NotesPanel->setGeometry(w - NotesWidth, 0, NotesWidth, h);
            right = w - NotesWidth;
        }
    }
    if (RightSplitter && !RightSplitter->isHidden()) {
        RightSplitter->setGeometry(right - RightSplitter->width(), 0, RightSplitter->width(), h);
        right -= RightSplitter->width();
    }
    // The margin is capped at half the space. From x = 255 to right = 695 there are 440: a margin
    // of 40 puts the scene at 295 with width 360, while one of 300 is cut to 220 and leaves width
    // 0.
    const int margin = std::max(0, std::min(SceneMargin, (right - x) / 2));
    ScenePanel->setGeometry(x + margin, 0, std::max(0, right - x - 2 * margin), h);
}

// ---- TPictureView ------------------------------------------------------------

TPictureView::TPictureView(QWidget *owner)
    : QWidget(owner)
{
}

// A file that cannot be read gives a null image, so the former picture goes as well and the view
// turns empty. Auto transform applies the orientation stored in a photo.
bool TPictureView::LoadFromFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    FPicture = reader.read();
    update();
    return !FPicture.isNull();
}

void TPictureView::Clear()
{
    FPicture = QImage();
    update();
}

// Shrinks to fit but does not enlarge, and centres the result. A picture of 4000 x 3000 in a view
// of 800 x 800 becomes 800 x 600 at (0, 100); one of 100 x 50 in 300 x 200 keeps its size at (100,
// 75).
QRect TPictureView::PictureRect(const QSize &picture, const QSize &view)
{
    if (picture.isEmpty() || view.isEmpty())
        return QRect();
    QSize shown = picture;
    if (shown.width() > view.width() || shown.height() > view.height())
        shown = picture.scaled(view, Qt::KeepAspectRatio);
    return QRect((view.width() - shown.width()) / 2, (view.height() - shown.height()) / 2, shown.width(),
                 shown.height());
}

void TPictureView::paintEvent(QPaintEvent *)
{
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled from the full image at each paint, so repeated resizing does not wear down its
    // quality.
    p.drawImage(PictureRect(FPicture.size(), size()), FPicture);
}
