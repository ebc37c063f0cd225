// A small drawing surface over QPainter that keeps the pixel conventions the
// workspace's self-drawn controls are designed in, so that their figures can
// be written as plain integer coordinates:
//
// - A coordinate names a pixel; pixel (x, y) is the square from (x, y) to
//   (x + 1, y + 1).
// - Boxes (rectangles, rounded boxes, ellipses, arcs) are given by left, top,
//   right and bottom, and the right and bottom edges lie just outside the
//   figure: a box from (0, 0) to (4, 4) covers pixels 0 to 3. The pen is laid
//   inside the box, so a wider pen never grows the figure.
// - Rounded boxes take the size of the corner ellipse, not its radius.
// - A pen of width w on a horizontal line at y covers rows y - w/2 up to
//   y - w/2 + w - 1 (integer halves): row y for width 1, rows y - 1 and y for
//   width 2; vertical lines likewise. A straight line covers the pixels from
//   its lower coordinate up to, not including, its higher one.
// - Text is placed by the top-left corner of its line box.
//
// Text measuring and line drawing are virtual so that tests can put a fake
// width measure in; everything else draws nothing without a painter.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

// A rectangle from its four edges, right and bottom just outside it.
QRect RectLTRB(int left, int top, int right, int bottom);
// The edge just right of, or just below, a rectangle.
inline int RectRight(const QRect &r) { return r.x() + r.width(); }
inline int RectBottom(const QRect &r) { return r.y() + r.height(); }

struct TCanvasPen {
    QColor Color = Qt::black;
    int Width = 1;
};

struct TCanvasBrush {
    QColor Color = Qt::white;
    bool Solid = true; // false: shapes are outlines only
};

class TCanvas
{
public:
    // The painter may be null for a canvas that only measures.
    explicit TCanvas(QPainter *painter);
    virtual ~TCanvas();

    TCanvasPen Pen;
    TCanvasBrush Brush;
    QFont Font;
    QColor FontColor = Qt::black;

    // Sets the font's size in logical pixels and its style.
    void SetFontStyle(int pixelSize, bool bold, bool italic, bool underline);

    void Line(int x1, int y1, int x2, int y2);
    void Polyline(const QList<QPoint> &points);
    // Closed; filled with the brush when it is solid.
    void Polygon(const QList<QPoint> &points);
    void Rectangle(int left, int top, int right, int bottom);
    void RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
    void Ellipse(int left, int top, int right, int bottom);
    // Angles in degrees, counter-clockwise from 3 o'clock.
    void Arc(int left, int top, int right, int bottom, int startDegrees, int sweepDegrees);
    // The brush colour over the rectangle, no outline.
    void FillRect(const QRect &rect);

    virtual int TextWidth(const QString &text) const;
    virtual int TextHeight(const QString &text) const;
    // Text never paints a background of its own.
    virtual void TextOut(int x, int y, const QString &text);
    // One line inside the box, clipped to it, with Qt alignment flags; no
    // accelerator prefixes.
    virtual void TextRect(const QRect &box, const QString &text, int alignment);

protected:
    QPainter *Painter() const { return FPainter; }

private:
    void ApplyPen(bool withBrush);

    QPainter *FPainter;
};
