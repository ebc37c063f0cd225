/*
 * Colours dialog widgets and paints a result list whose rows wrap their text over up to three
 * lines. The styling functions change a copy of the widget's palette or font and set it back,
 * leaving other roles alone. For a row, the delegate wraps the painter in a canvas and calls
 * DrawItem, which fills the paper and passes the inner rectangle to DrawLines. That function asks
 * FittingText how much fits, breaks there or at a space, and paints line by line. The canvas font
 * must be set before this, since measuring and painting both use it.
 */
#include "DialogStyle.h"

#include "Canvas.h"
#include "IconBar.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QWidget>

#include <algorithm>

namespace {

const QChar Ellipsis(0x2026);

bool IsBlank(QChar c)
{
    // Tabs, line feeds and other control characters count as blank too; a no-break space does not.
    return c.unicode() <= 0x20;
}

QString TrimRightBlanks(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && IsBlank(s.at(n - 1)))
        --n;
    return s.left(n);
}

QString TrimLeftBlanks(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && IsBlank(s.at(i)))
        ++i;
    return s.mid(i);
}

void SetColours(QWidget *w, const QColor &paper, const QColor &ink)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, paper);
    pal.setColor(QPalette::WindowText, ink);
    w->setPalette(pal);
}

void SetInk(QWidget *w, const QColor &ink)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ink);
    w->setPalette(pal);
}

void DrawLineText(TCanvas &canvas, const QRect &rect, const QString &s)
{
    if (s.isEmpty() || rect.width() <= 0)
        return;
    const QString text = FittingText(canvas, s, rect.width());
    canvas.Brush.Solid = false;
    canvas.TextRect(rect, text, Qt::AlignLeft | Qt::AlignVCenter);
    canvas.Brush.Solid = true;
}

class TWrappedResultsDelegate : public QStyledItemDelegate
{
public:
    explicit TWrappedResultsDelegate(TWrappedResults *list)
        : QStyledItemDelegate(list)
        , FList(list)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The canvas switches on antialiasing and changes font and pen, which must not leak into
        // the view's further painting.
        painter->save();
        TCanvas canvas(painter);
        FList->DrawItem(canvas, index.row(), option.rect, option.state & QStyle::State_Selected);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The list view stretches rows to its viewport, so only the height matters here.
        return QSize(1, WrappedResultsRowHeight);
    }

private:
    TWrappedResults *FList;
};

} // namespace

QColor DetailInk()
{
    return WorkspaceDark() ? QColor(182, 196, 217) : QColor(76, 94, 119);
}

QColor ListPaper(bool odd)
{
    if (WorkspaceDark())
        return odd ? QColor(38, 44, 56) : QColor(31, 37, 48);
    return odd ? QColor(246, 248, 252) : QColor(255, 255, 255);
}

void StyleDialog(QWidget *form)
{
    SetColours(form, WorkspaceBackground(), WorkspaceText());
    form->setAutoFillBackground(true);
}

void StylePanel(QWidget *panel)
{
    // Colours set on the widget itself win over what its parent passes down.
    SetColours(panel, WorkspaceBackground(), WorkspaceText());
    // Without this a child widget shows its parent's background and its own Window colour goes
    // unused.
    panel->setAutoFillBackground(true);
}

void DetailText(QLabel *label)
{
    SetInk(label, DetailInk());
}

void SectionText(QLabel *label)
{
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    SetInk(label, WorkspaceText());
}

QString FittingText(const TCanvas &canvas, const QString &s, int width)
{
    if (canvas.TextWidth(s) <= width)
        return s;
    // Where each code point starts, so that prefixes never split a pair.
    QList<qsizetype> starts;
    starts.reserve(s.size() + 1);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // For an "a", a surrogate pair and a "b", the starts are 0, 1 and 3.
        if (i > 0 && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate())
            continue;
        starts << i;
    }
    const qsizetype length = starts.size();
    // With the end added, entry n is the length in QChars of the first n code points, up to the
    // whole text.
    starts << s.size();

    qsizetype lo = 0;
    qsizetype hi = length;
    while (lo < hi) {
        // Rounding up is what ends the search: with lo 3 and hi 4, rounding down would pick 3
        // again and again.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (canvas.TextWidth(s.left(starts.at(mid)) + Ellipsis) > width)
            hi = mid - 1;
        else
            lo = mid;
    }
    // When nothing fits, lo stays 0 and the ellipsis is returned alone, even if it is itself too
    // wide.
    return TrimRightBlanks(s.left(starts.at(lo))) + Ellipsis;
}

void DrawLines(TCanvas &canvas, const QRect &rect, const QString &s, int lines)
{
    // Also keeps the division below from dividing by zero.
    if (lines < 1)
        return;
    const int lineHeight = rect.height() / lines;
    QRect line(rect.x(), rect.y(), rect.width(), lineHeight);
    QString rest = s;
    for (int i = 1; i <= lines && !rest.isEmpty(); ++i) {
        const QString fitted = FittingText(canvas, rest, rect.width());
        // The last line keeps its ellipsis to show that text was cut; earlier lines are broken
        // instead.
        if (fitted == rest || i == lines) {
            DrawLineText(canvas, line, fitted);
            return;
        }
        // The prefix before "…" always ends on a code-point boundary.
        const qsizetype k = fitted.size() - 1;
        // Only the ellipsis came back, so there is no prefix to break and the remaining text is
        // not drawn.
        if (k < 1)
            return;
        // If "red green blue" fits as "red gre…", k is 7, the space is at 3 and the cut at 4:
        // "red" is drawn and "green blue" remains. Without a space the word itself is split at k.
        const qsizetype space = rest.lastIndexOf(QLatin1Char(' '), k - 1);
        const qsizetype cut = space >= 0 ? space + 1 : k;
        DrawLineText(canvas, line, TrimRightBlanks(rest.left(cut)));
        rest = TrimLeftBlanks(rest.mid(cut));
        line.translate(0, lineHeight);
    }
}

QRect ResultTextRect(const QRect &row, int clientWidth)
{
    // A row from 0 to 240 in a viewport 200 wide ends its text at 190, so wrapping follows the
    // visible width.
    const int right = std::min(RectRight(row), clientWidth);
    return RectLTRB(row.x() + 10, row.y() + 7, right - 10, RectBottom(row) - 5);
}

TWrappedResults::TWrappedResults(QWidget *owner)
    : QListWidget(owner)
{
    // Lets the view reuse one size hint for all rows, which holds because sizeHint is constant.
    setUniformItemSizes(true);
    // The view does not take ownership of a delegate; passing the list as parent ties its lifetime
    // to the list.
    setItemDelegate(new TWrappedResultsDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TWrappedResults::DrawItem(TCanvas &canvas, int index, const QRect &rect, bool selected)
{
    if (index < 0 || index >= count())
        return;
    canvas.Font = font();
    canvas.FontColor = WorkspaceText();
    canvas.Brush.Solid = true;
    canvas.Brush.Color = selected ? WorkspaceSelection() : ListPaper(index % 2 == 1);
    canvas.FillRect(rect);
    DrawLines(canvas, ResultTextRect(rect, viewport()->width()), item(index)->text(), 3);
}
