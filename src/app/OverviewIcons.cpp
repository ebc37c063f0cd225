/*
 * Draws the row pictures as outlines and turns their background transparent. MakeIcons takes the
 * pixel size from the zoom and the colours from the scheme and the workspace look, has
 * DrawOverviewIcons paint one opaque image per picture number, and then clears each pixel that has
 * the background colour. Figures are given in grid units and become pixels through TGrid, so one
 * set of coordinates serves every size. The position in the list is the TOverviewIcon value, which
 * is also what IconForKind returns, so the enum, the drawing switch and the mapping must stay in
 * step.
 */
#include "OverviewIcons.h"

#include "Canvas.h"
#include "IconBar.h"
#include "Numbers.h"

#include <QPainter>
#include <QPoint>

#include <algorithm>

namespace {

struct TSchemeInk {
    QRgb LightPrimary, LightAccent, DarkPrimary, DarkAccent;
};

constexpr TSchemeInk kSchemes[3] = {
    {qRgb(66, 108, 186), qRgb(153, 105, 29), qRgb(137, 177, 255), qRgb(245, 193, 103)},  // blue and gold
    {qRgb(106, 60, 177), qRgb(174, 55, 75), qRgb(194, 165, 255), qRgb(255, 154, 169)},   // purple and red
    {qRgb(24, 112, 111), qRgb(126, 64, 127), qRgb(103, 218, 204), qRgb(229, 173, 225)},  // teal and plum
};

// Grid units to pixels for one picture size.
class TGrid
{
public:
    explicit TGrid(int size) : FScale(size / 16.0) {}
    // Each coordinate is scaled and rounded by itself. At 22 pixels a unit is 1.375 pixels, so 5
    // becomes 6.875 and lands on 7.
    int operator()(double n) const { return int(RoundHalfEven(n * FScale)); }
    QList<QPoint> Points(std::initializer_list<QPoint> grid) const
    {
        QList<QPoint> out;
        out.reserve(qsizetype(grid.size()));
        for (const QPoint &p : grid)
            out.append(QPoint((*this)(p.x()), (*this)(p.y())));
        return out;
    }

private:
    double FScale;
};

void Folder(TCanvas &c, const TGrid &g)
{
    c.Polygon(g.Points({{1, 3}, {6, 3}, {8, 5}, {15, 5}, {15, 14}, {1, 14}}));
}

void RoundBox(TCanvas &c, const TGrid &g, int l, int t, int r, int b, int corner)
{
    c.RoundRect(g(l), g(t), g(r), g(b), g(corner), g(corner));
}

void Ellipse(TCanvas &c, const TGrid &g, int l, int t, int r, int b) { c.Ellipse(g(l), g(t), g(r), g(b)); }

void HLine(TCanvas &c, const TGrid &g, int y, int x1, int x2) { c.Line(g(x1), g(y), g(x2), g(y)); }

// Uses the pen and brush set by the caller. A number without a case draws nothing and leaves a
// plain background, so a new picture needs a case here.
void DrawFigure(TCanvas &c, const TGrid &g, int icon)
{
    switch (icon) {
    case oiChapter:
        RoundBox(c, g, 2, 1, 14, 15, 3);
        c.Line(g(5), g(2), g(5), g(14));
        HLine(c, g, 5, 7, 11);
        break;
    case oiScene:
        c.Polygon(g.Points({{3, 1}, {10, 1}, {14, 5}, {14, 15}, {3, 15}}));
        c.Polyline(g.Points({{10, 1}, {10, 5}, {14, 5}}));
        HLine(c, g, 8, 5, 11);
        HLine(c, g, 11, 5, 11);
        break;
    case oiNote:
        RoundBox(c, g, 2, 2, 14, 14, 3);
        HLine(c, g, 5, 5, 11);
        HLine(c, g, 8, 5, 11);
        HLine(c, g, 11, 5, 11);
        break;
    case oiResearch:
    case oiUnused:
    case oiStory:
    case oiFolder:
        Folder(c, g);
        break;
    case oiPart:
        c.Polygon(g.Points({{4, 1}, {12, 1}, {12, 15}, {8, 11}, {4, 15}}));
        break;
    case oiPicture:
        RoundBox(c, g, 1, 2, 15, 14, 2);
        Ellipse(c, g, 9, 4, 12, 7);
        c.Polyline(g.Points({{2, 12}, {6, 7}, {9, 10}, {11, 8}, {14, 12}}));
        break;
    case oiPeople:
        Ellipse(c, g, 9, 2, 14, 7);
        c.Polyline(g.Points({{11, 9}, {13, 9}, {15, 11}, {15, 13}}));
        Ellipse(c, g, 3, 4, 8, 9);
        c.Polyline(g.Points({{1, 15}, {1, 13}, {3, 11}, {8, 11}, {10, 13}, {10, 15}}));
        break;
    case oiPerson:
        Ellipse(c, g, 5, 1, 11, 7);
        c.Polyline(g.Points({{2, 15}, {2, 13}, {4, 10}, {12, 10}, {14, 13}, {14, 15}}));
        break;
    case oiPlace:
        c.Polygon(g.Points({{8, 15}, {4, 9}, {3, 6}, {5, 2}, {8, 1}, {11, 2}, {13, 6}, {12, 9}}));
        Ellipse(c, g, 6, 4, 10, 8);
        break;
    default:
        break;
    }
}

// The story and its parts, chapters and scenes share the primary colour and the unused row is
// neutral; a new picture gets the accent colour unless it is listed.
QColor InkOf(int icon, const TOverviewIconColours &colours)
{
    switch (icon) {
    case oiChapter:
    case oiScene:
    case oiStory:
    case oiPart:
        return colours.Primary;
    case oiUnused:
        return colours.Neutral;
    default:
        return colours.Accent;
    }
}

} // namespace

TOverviewIconColours OverviewIconColours(int scheme, bool dark, const QColor &background)
{
    const TSchemeInk &ink = kSchemes[(scheme >= 0 && scheme < 3) ? scheme : 0];
    TOverviewIconColours c;
    c.Primary = QColor::fromRgb(dark ? ink.DarkPrimary : ink.LightPrimary);
    c.Accent = QColor::fromRgb(dark ? ink.DarkAccent : ink.LightAccent);
    c.Neutral = dark ? QColor(178, 190, 211) : QColor(99, 110, 128);
    c.Background = background;
    return c;
}

int OverviewIconSize(int overviewZoom)
{
    // A zoom of 150 gives 33 pixels.
    return int(RoundHalfEven(overviewZoom * 22 / 100.0));
}

int OverviewIconPenWidth(int size)
{
    // Small sizes would round to no width at all: 4 pixels give 0.34, which is raised to 1.
    return std::max(1, int(RoundHalfEven(size / 16.0 * 1.35)));
}

QList<QImage> DrawOverviewIcons(int size, const TOverviewIconColours &colours)
{
    QList<QImage> out;
    // An image of zero or negative size would be null and could not be painted on.
    size = std::max(1, size);
    const TGrid grid(size);
    const int pen = OverviewIconPenWidth(size);
    out.reserve(OverviewIconCount);
    for (int icon = 0; icon < OverviewIconCount; ++icon) {
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(colours.Background);
        QPainter painter(&image);
        TCanvas canvas(&painter);
        // Hard edges: the background must stay one exact colour.
        painter.setRenderHint(QPainter::Antialiasing, false);
        canvas.Pen.Color = InkOf(icon, colours);
        canvas.Pen.Width = pen;
        // Without a solid brush the shapes stay outlines, so the background shows inside them and
        // lines drawn earlier are not covered.
        canvas.Brush.Solid = false;
        DrawFigure(canvas, grid, icon);
        // Painting has to end before the image is put in the list, since the painter still holds
        // it until then.
        painter.end();
        out.append(image);
    }
    return out;
}

QList<QImage> MakeIcons(int overviewZoom, int scheme)
{
    const QColor back = WorkspaceSidebar();
    QList<QImage> icons = DrawOverviewIcons(OverviewIconSize(overviewZoom),
                                            OverviewIconColours(scheme, WorkspaceDark(), back));
    const QRgb backRgb = back.rgb();
    for (QImage &image : icons) {
        // The drawn format has no alpha channel, so transparency needs this conversion first.
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((row[x] | 0xFF000000u) == (backRgb | 0xFF000000u))
                    row[x] = qRgba(0, 0, 0, 0);
        }
    }
    return icons;
}

int IconForKind(TNvNodeKind kind)
{
    switch (kind) {
    case nkRoot:
        return oiStory;
    case nkChapter:
        return oiChapter;
    case nkScene:
        return oiScene;
    case nkResearch:
        return oiResearch;
    case nkUnused:
        return oiUnused;
    case nkNote:
        return oiNote;
    case nkNoteFolder:
    case nkPeopleFolder:
        return oiFolder;
    case nkPicture:
        return oiPicture;
    case nkPart:
        return oiPart;
    case nkPeople:
        return oiPeople;
    case nkPerson:
        return oiPerson;
    case nkPlace:
        return oiPlace;
    }
    // 0 is also the number of the chapter picture, so an unlisted kind looks like a chapter.
    // IconFor gives the same number for a null node.
    return 0;
}

int IconFor(const TNvNode *node)
{
    return node ? IconForKind(node->Kind) : 0;
}
