// The Overview's kind pictures: sizes, colours, sample pixels of each
// figure, hard edges and the kind mapping.
#include "OverviewIcons.h"

#include "IconBar.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Distinct test inks, so that a pixel names the colour it was drawn in.
const TOverviewIconColours Inks{QColor(200, 0, 0), QColor(0, 160, 0), QColor(0, 0, 220), QColor(255, 255, 255)};

// Compares whole pixel values with the four inks, so a blended or transparent pixel matches none
// of them and gives '?'. The edge test relies on that. The position must lie inside the image.
char InkAt(const QImage &image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    if (p == Inks.Primary.rgb())
        return 'P';
    if (p == Inks.Accent.rgb())
        return 'A';
    if (p == Inks.Neutral.rgb())
        return 'N';
    if (p == Inks.Background.rgb())
        return '.';
    return '?';
}

// The runs of one row as "ink x count" words, e.g. ".3 P2 .1".
std::string Runs(const QImage &image, int y)
{
    std::string out;
    int x = 0;
    while (x < image.width()) {
        const char c = InkAt(image, x, y);
        int n = 0;
        // The ink was read at this same x, so the inner loop takes at least one pixel and the
        // outer loop moves on. A row that begins with three background pixels and two primary ones
        // gives ".3 P2".
        while (x < image.width() && InkAt(image, x, y) == c) {
            ++x;
            ++n;
        }
        out += std::string(out.empty() ? "" : " ") + c + std::to_string(n);
    }
    return out;
}

TEST(OverviewIcons, SizeAndPenFollowTheOverviewZoom)
{
    struct Case {
        int zoom, size, pen;
    };
    // The size is 22 pixels scaled by the zoom and rounded to the nearest: 120 gives 26.4, so 26,
    // and 130 gives 28.6, so 29. The pen is still 2 at size 29 and has become 3 at 31.
    const std::vector<Case> cases = {{100, 22, 2}, {110, 24, 2}, {120, 26, 2}, {130, 29, 2}, {140, 31, 3}, {150, 33, 3}};
    for (const Case &c : cases) {
        EXPECT_EQ(OverviewIconSize(c.zoom), c.size) << c.zoom;
        EXPECT_EQ(OverviewIconPenWidth(c.size), c.pen) << c.zoom;
    }
    // Even a very small picture keeps a line of one pixel, so that its figure does not vanish.
    EXPECT_EQ(OverviewIconPenWidth(8), 1);
}

TEST(OverviewIcons, SchemeColoursByLook)
{
    struct Case {
        int scheme;
        bool dark;
        QColor primary, accent, neutral;
    };
    const QColor lightNeutral(99, 110, 128), darkNeutral(178, 190, 211);
    // Schemes 3 and -1 expect the colours of scheme 0, so a number outside the known range falls
    // back to it. The neutral ink changes with the dark look but is the same for each scheme.
    const std::vector<Case> cases = {
        {0, false, {66, 108, 186}, {153, 105, 29}, lightNeutral},
        {0, true, {137, 177, 255}, {245, 193, 103}, darkNeutral},
        {1, false, {106, 60, 177}, {174, 55, 75}, lightNeutral},
        {1, true, {194, 165, 255}, {255, 154, 169}, darkNeutral},
        {2, false, {24, 112, 111}, {126, 64, 127}, lightNeutral},
        {2, true, {103, 218, 204}, {229, 173, 225}, darkNeutral},
        {3, false, {66, 108, 186}, {153, 105, 29}, lightNeutral},
        {-1, true, {137, 177, 255}, {245, 193, 103}, darkNeutral},
    };
    for (const Case &c : cases) {
        // Magenta is none of the scheme colours, so finding it again shows that the background is
        // passed through unchanged.
        const TOverviewIconColours got = OverviewIconColours(c.scheme, c.dark, Qt::magenta);
        EXPECT_EQ(got.Primary, c.primary) << c.scheme << c.dark;
        EXPECT_EQ(got.Accent, c.accent) << c.scheme << c.dark;
        EXPECT_EQ(got.Neutral, c.neutral) << c.scheme << c.dark;
        EXPECT_EQ(got.Background, QColor(Qt::magenta));
    }
}

TEST(OverviewIcons, FiguresAtTheirGridPositions)
{
    const QList<QImage> icons = DrawOverviewIcons(22, Inks);
    // The samples below index this list by icon, so a wrong count has to stop the test here.
    ASSERT_EQ(icons.size(), OverviewIconCount);
    for (const QImage &image : icons)
        EXPECT_EQ(image.size(), QSize(22, 22));

    // Grid n is pixel round(n * 22 / 16): 1->1, 2->3, 3->4, 5->7, 7->10,
    // 8->11, 11->15, 12->16, 14->19, 15->21. Two-pixel lines cover the
    // pixel before their coordinate and the one at it; box outlines lie
    // inside the box.
    struct Sample {
        int icon, x, y;
        char ink;
        const char *what;
    };
    // Many samples pair an inked pixel with a blank one beside it, which pins both the place and
    // the thickness of a line. The chapter's title at grid y 5 is pixel 7 and covers rows 6 and 7,
    // so row 7 is inked and row 8 is blank.
    const std::vector<Sample> samples = {
        {oiChapter, 3, 11, 'P', "book's left edge"},
        {oiChapter, 5, 11, '.', "inside the book"},
        {oiChapter, 6, 10, 'P', "spine at grid x 5"},
        {oiChapter, 7, 10, 'P', "spine at grid x 5"},
        {oiChapter, 8, 10, '.', "right of the spine"},
        {oiChapter, 12, 7, 'P', "title at grid y 5"},
        {oiChapter, 12, 8, '.', "below the title"},
        {oiChapter, 18, 11, 'P', "book's right edge"},
        {oiChapter, 19, 11, '.', "outside the book"},
        {oiScene, 3, 10, 'P', "page's left edge"},
        {oiScene, 13, 3, 'P', "fold at grid x 10"},
        {oiScene, 15, 4, '.', "inside the fold"},
        {oiScene, 10, 10, 'P', "line at grid y 8"},
        {oiScene, 10, 12, '.', "between the lines"},
        {oiScene, 10, 15, 'P', "line at grid y 11"},
        {oiResearch, 0, 10, 'A', "folder's left side"},
        {oiResearch, 10, 10, '.', "inside the folder"},
        {oiResearch, 15, 6, 'A', "folder's top behind the tab"},
        {oiResearch, 15, 3, '.', "right of the tab"},
        {oiResearch, 10, 19, 'A', "folder's bottom"},
        {oiNote, 3, 10, 'A', "card's edge"},
        {oiNote, 10, 6, 'A', "line at grid y 5"},
        {oiNote, 10, 9, '.', "between the lines"},
        {oiUnused, 0, 10, 'N', "folder in the neutral ink"},
        {oiStory, 0, 10, 'P', "folder in the primary ink"},
        {oiFolder, 0, 10, 'A', "folder in the accent ink"},
        {oiPart, 5, 10, 'P', "ribbon's left side"},
        {oiPart, 16, 10, 'P', "ribbon's right side"},
        {oiPart, 10, 10, '.', "inside the ribbon"},
        {oiPart, 11, 14, 'P', "the notch at grid (8, 11)"},
        {oiPicture, 1, 10, 'A', "frame's left edge"},
        {oiPicture, 13, 7, 'A', "the sun"},
        {oiPicture, 7, 9, 'A', "the first hill's top"},
        {oiPicture, 9, 14, '.', "below the hills"},
        {oiPeople, 15, 3, 'A', "head behind"},
        {oiPeople, 5, 8, 'A', "head in front"},
        {oiPeople, 7, 8, '.', "inside the front head"},
        {oiPeople, 0, 18, 'A', "front body's left side"},
        {oiPerson, 7, 5, 'A', "head's left side"},
        {oiPerson, 10, 5, '.', "inside the head"},
        {oiPerson, 2, 19, 'A', "body's left side"},
        {oiPlace, 10, 0, 'A', "pin's top"},
        {oiPlace, 8, 8, 'A', "ring's left side"},
        {oiPlace, 10, 8, '.', "inside the ring"},
    };
    for (const Sample &s : samples)
        EXPECT_EQ(InkAt(icons[s.icon], s.x, s.y), s.ink) << s.icon << " " << s.what;
}

TEST(OverviewIcons, LineWidthGrowsWithTheZoom)
{
    // A row through the middle of the book: edge, spine, edge.
    EXPECT_EQ(Runs(DrawOverviewIcons(22, Inks)[oiChapter], 11), ".3 P2 .1 P2 .9 P2 .3");
    // A three-pixel line also covers the pixel after its coordinate. The spine at grid x 5 is 5 *
    // 33 / 16, rounded to 10, and covers 9 to 11: that is 4 + 3 + 2 pixels before it, then P3. The
    // runs of the row add up to 33.
    EXPECT_EQ(Runs(DrawOverviewIcons(33, Inks)[oiChapter], 16), ".4 P3 .2 P3 .14 P3 .4");
}

TEST(OverviewIcons, EdgesAreHard)
{
    // These are the sizes of the six zoom steps tested above. Smoothed drawing would mix two inks
    // along an edge and show up as '?'. The assertion ends the test at the first such pixel
    // instead of reporting thousands.
    for (int size : {22, 24, 26, 29, 31, 33})
        for (const QImage &image : DrawOverviewIcons(size, Inks))
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    ASSERT_NE(InkAt(image, x, y), '?') << size << " at " << x << "," << y;
}

TEST(OverviewIcons, ImageListFollowsThePresentLook)
{
    // The palette belongs to the whole application, so it is kept here and put back after the loop
    // for the tests that follow.
    const QPalette saved = QGuiApplication::palette();
    struct Case {
        QColor button, buttonText;
        QColor primary;
    };
    // The expected inks are the light and dark primaries of scheme 1, the scheme passed to
    // MakeIcons. Only the palette differs between the cases, so the look must be worked out from
    // it.
    const std::vector<Case> cases = {
        {QColor(239, 239, 239), QColor(0, 0, 0), QColor(106, 60, 177)},
        {QColor(50, 50, 50), QColor(255, 255, 255), QColor(194, 165, 255)},
    };
    for (const Case &c : cases) {
        QPalette p = saved;
        p.setColor(QPalette::Button, c.button);
        p.setColor(QPalette::ButtonText, c.buttonText);
        QApplication::setPalette(p);
        const QList<QImage> icons = MakeIcons(150, 1);
        ASSERT_EQ(icons.size(), OverviewIconCount);
        const QImage &book = icons[oiChapter];
        EXPECT_EQ(book.size(), QSize(33, 33));
        EXPECT_TRUE(book.hasAlphaChannel());
        EXPECT_EQ(qAlpha(book.pixel(0, 0)), 0) << "the sidebar colour is the mask";
        // At size 33 the book's left edge covers x 4 to 6, so (4, 16) is its first inked pixel in
        // the middle row.
        EXPECT_EQ(book.pixelColor(4, 16), c.primary);
    }
    QApplication::setPalette(saved);
}

TEST(OverviewIcons, KindToPicture)
{
    struct Case {
        TNvNodeKind kind;
        int icon;
    };
    // Pictures are given as plain numbers, so a change in their order is noticed here. Both folder
    // kinds, nkNoteFolder and nkPeopleFolder, share picture 6.
    const std::vector<Case> cases = {
        {nkRoot, 5},   {nkChapter, 0},    {nkScene, 1},   {nkResearch, 2},  {nkUnused, 4},
        {nkNote, 3},   {nkNoteFolder, 6}, {nkPicture, 8}, {nkPart, 7},      {nkPeople, 9},
        {nkPerson, 10}, {nkPlace, 11},    {nkPeopleFolder, 6},
    };
    // The nodes hold on to this project, so it is declared outside the loop and outlives each of
    // them.
    TNvProject book;
    for (const Case &c : cases) {
        TNvNode node(&book, c.kind);
        EXPECT_EQ(IconFor(&node), c.icon) << c.kind;
    }
    // No node at all, or a kind outside the known ones, falls back to picture 0, the one a chapter
    // has.
    EXPECT_EQ(IconFor(nullptr), 0);
    EXPECT_EQ(IconForKind(TNvNodeKind(99)), 0);
}

} // namespace
