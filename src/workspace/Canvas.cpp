/*
 * Turns whole-pixel coordinates into antialiased QPainter calls by moving each path half a pen
 * where that is needed to fill exact pixels. A shape method first drops empty input, then ApplyPen
 * copies the public Pen and Brush into the painter, so a changed field takes effect at the next
 * drawing call. Text methods hand over Font and FontColor in the same late way. Measuring reads
 * Font alone and therefore works without a painter.
 */
#include "Canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace {

// Odd pens sit on pixel centres, even pens on pixel edges, so that both
// cover whole pixels.
double PenShift(int width)
{
    // Width 1 at y = 5 is centred on 5.5 and fills 5 to 6; width 2 stays on 5 and fills 4 to 6.
    // Unshifted, the thin line would blur over two rows.
    return (width % 2) ? 0.5 : 0.0;
}

// The path a pen follows so that its stroke stays inside the box.
QRectF InsetBox(int left, int top, int right, int bottom, int penWidth)
{
    const double half = penWidth / 2.0;
    // A box 4 wide with pen 1 gives a path from 0.5 to 3.5, whose stroke reaches 0 and 4. A pen
    // wider than the box gives 0, not a negative size.
    const double w = std::max(0.0, (right - left) - 2 * half);
    const double h = std::max(0.0, (bottom - top) - 2 * half);
    return QRectF(left + half, top + half, w, h);
}

} // namespace

QRect RectLTRB(int left, int top, int right, int bottom)
{
    // The difference is the width itself, whereas QRect's own right() is one less than the edge
    // given here.
    return QRect(left, top, right - left, bottom - top);
}

TCanvas::TCanvas(QPainter *painter)
    : FPainter(painter)
{
    if (FPainter)
        FPainter->setRenderHint(QPainter::Antialiasing, true);
}

TCanvas::~TCanvas() = default;

void TCanvas::SetFontStyle(int pixelSize, bool bold, bool italic, bool underline)
{
    // QFont rejects pixel sizes of zero or less, hence the floor of 1.
    Font.setPixelSize(std::max(1, pixelSize));
    Font.setBold(bold);
    Font.setItalic(italic);
    Font.setUnderline(underline);
}

void TCanvas::ApplyPen(bool withBrush)
{
    QPen pen(Pen.Color);
    // Qt treats width 0 as a cosmetic pen that ignores scaling. Callers apply the same floor for
    // their shift or inset, and the two must agree.
    pen.setWidth(std::max(1, Pen.Width));
    // Qt's default square cap would carry a line half a pen past its end coordinate.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    FPainter->setPen(pen);
    // The painter keeps its brush between calls, so the outline case has to clear it explicitly.
    if (withBrush && Brush.Solid)
        FPainter->setBrush(Brush.Color);
    else
        FPainter->setBrush(Qt::NoBrush);
}

void TCanvas::Line(int x1, int y1, int x2, int y2)
{
    if (!FPainter || (x1 == x2 && y1 == y2))
        return;
    ApplyPen(false);
    const double s = PenShift(std::max(1, Pen.Width));
    // Straight lines shift only across their run, so that they end exactly
    // on their end coordinate.
    if (y1 == y2)
        FPainter->drawLine(QPointF(x1, y1 + s), QPointF(x2, y2 + s));
    else if (x1 == x2)
        FPainter->drawLine(QPointF(x1 + s, y1), QPointF(x2 + s, y2));
    else
        FPainter->drawLine(QPointF(x1 + s, y1 + s), QPointF(x2 + s, y2 + s));
}

void TCanvas::Polyline(const QList<QPoint> &points)
{
    if (!FPainter || points.size() < 2)
        return;
    ApplyPen(false);
    const double s = PenShift(std::max(1, Pen.Width));
    QPolygonF poly;
    poly.reserve(points.size());
    // Both axes shift for every point, slanted or not, so that neighbouring segments still meet at
    // their joints.
    for (const QPoint &p : points)
        poly << QPointF(p.x() + s, p.y() + s);
    FPainter->drawPolyline(poly);
}

void TCanvas::Polygon(const QList<QPoint> &points)
{
    if (!FPainter || points.size() < 2)
        return;
    ApplyPen(true);
    const double s = PenShift(std::max(1, Pen.Width));
    QPolygonF poly;
    poly.reserve(points.size());
    for (const QPoint &p : points)
        poly << QPointF(p.x() + s, p.y() + s);
    // Where the outline crosses itself, areas enclosed an even number of times stay unfilled.
    FPainter->drawPolygon(poly, Qt::OddEvenFill);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (!FPainter || right <= left || bottom <= top)
        return;
    ApplyPen(true);
    FPainter->drawRect(InsetBox(left, top, right, bottom, std::max(1, Pen.Width)));
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    if (!FPainter || right <= left || bottom <= top)
        return;
    ApplyPen(true);
    const int pw = std::max(1, Pen.Width);
    // The corner ellipse bounds the outer edge of the stroke; the path runs
    // half a pen further in.
    const double rx = std::max(0.0, (ellipseWidth - pw) / 2.0);
    // Ellipse height 10 with pen 2 gives a path radius of 4, and the outer half of the stroke
    // brings it back to 5.
    const double ry = std::max(0.0, (ellipseHeight - pw) / 2.0);
    FPainter->drawRoundedRect(InsetBox(left, top, right, bottom, pw), rx, ry, Qt::AbsoluteSize);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    if (!FPainter || right <= left || bottom <= top)
        return;
    ApplyPen(true);
    FPainter->drawEllipse(InsetBox(left, top, right, bottom, std::max(1, Pen.Width)));
}

void TCanvas::Arc(int left, int top, int right, int bottom, int startDegrees, int sweepDegrees)
{
    if (!FPainter || right <= left || bottom <= top)
        return;
    ApplyPen(false);
    // Qt counts angles in sixteenths of a degree: 90 becomes 1440.
    FPainter->drawArc(InsetBox(left, top, right, bottom, std::max(1, Pen.Width)), startDegrees * 16,
                      sweepDegrees * 16);
}

void TCanvas::FillRect(const QRect &rect)
{
    if (!FPainter || rect.isEmpty())
        return;
    // Integer rectangles already lie on pixel edges, so no shift is needed. Brush.Solid is not
    // consulted.
    FPainter->fillRect(rect, Brush.Color);
}

int TCanvas::TextWidth(const QString &text) const
{
    return QFontMetrics(Font).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString &) const
{
    return QFontMetrics(Font).height();
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    if (!FPainter || text.isEmpty())
        return;
    FPainter->setFont(Font);
    FPainter->setPen(FontColor);
    // Qt places this text by its baseline, so the ascent is added to y to make y the top.
    FPainter->drawText(QPointF(x, y + QFontMetrics(Font).ascent()), text);
}

void TCanvas::TextRect(const QRect &box, const QString &text, int alignment)
{
    if (!FPainter || text.isEmpty() || box.isEmpty())
        return;
    // Saving confines the clip to this call; intersecting keeps an outer clip in force.
    FPainter->save();
    FPainter->setClipRect(box, Qt::IntersectClip);
    FPainter->setFont(Font);
    FPainter->setPen(FontColor);
    FPainter->drawText(box, alignment | Qt::TextSingleLine, text);
    FPainter->restore();
}
