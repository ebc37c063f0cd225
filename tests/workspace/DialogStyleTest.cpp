/*
 * Checks the colours, text cutting, line wrapping and result rows of the dialogs against exact
 * values. SystemColours fixes the application palette while it lives, and FakeCanvas gives
 * characters fixed widths and records each text with its box, so results don't hang on the
 * machine's theme or fonts. The text functions run on FakeCanvas alone. TWrappedResults is tested
 * twice, first by calling DrawItem on an image and then by grabbing the shown list. The look must
 * be set before the colours are read and held until the last comparison.
 */
#include "DialogStyle.h"

#include "Canvas.h"
#include "IconBar.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Replaces the application palette for as long as the object lives and puts the saved one back at
// the end. Nested objects must end in reverse order, or an outer palette would be lost.
class SystemColours
{
public:
    SystemColours(const QColor &button, const QColor &buttonText)
        : FSaved(QGuiApplication::palette())
    {
        // Starts from a copy of the current palette, so only the two button roles differ from it.
        QPalette p = FSaved;
        p.setColor(QPalette::Button, button);
        p.setColor(QPalette::ButtonText, buttonText);
        QApplication::setPalette(p);
    }
    ~SystemColours() { QApplication::setPalette(FSaved); }

private:
    QPalette FSaved;
};

// The caller must keep the returned pointer in a variable: dropping it restores the old palette at
// once, and the checks would run in the wrong look.
std::unique_ptr<SystemColours> UseLook(bool dark)
{
    if (dark)
        return std::make_unique<SystemColours>(QColor(50, 50, 50), QColor(255, 255, 255));
    return std::make_unique<SystemColours>(QColor(239, 239, 239), QColor(0, 0, 0));
}

// Compares colours by their three channels only, leaving alpha aside, and makes a failure
// readable, as in "182,196,217".
std::string Rgb(const QColor &c)
{
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// One piece of text as FakeCanvas received it, with its box. The equality is what lets whole lists
// of lines be compared at once.
struct Drawn {
    QRect box;
    QString text;
    bool operator==(const Drawn &o) const { return box == o.box && text == o.text; }
};

// Lets a failed comparison print a line as (10,7 100x20) "Short" instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Drawn &d)
{
    return os << "(" << d.box.x() << "," << d.box.y() << " " << d.box.width() << "x" << d.box.height() << ") \""
              << d.text.toStdString() << "\"";
}

// Every code point is 10 pixels wide, "W" 20, and the lines drawn are kept.
// With a painter it still paints, so that row colours can be sampled.
class FakeCanvas : public TCanvas
{
public:
    // Without a painter the canvas can only measure and record, which is enough for the text
    // functions.
    explicit FakeCanvas(QPainter *painter = nullptr)
        : TCanvas(painter)
    {
    }

    int TextWidth(const QString &text) const override
    {
        int w = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A pair counts once and the index skips its second half, so "a" and one smile are 20
            // pixels wide. The bound is checked first, since a cut text may end in a lone first
            // half.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                w += 10;
                ++i;
            } else if (!c.isSurrogate()) {
                w += c == QLatin1Char('W') ? 20 : 10;
            }
            // Half a pair is as wide as nothing, the worst a cut can meet.
        }
        return w;
    }

    // Records the text but doesn't paint it, so pixels sampled afterwards show the row's paper.
    // Each call also checks the alignment and that the brush is clear.
    void TextRect(const QRect &box, const QString &text, int alignment) override
    {
        EXPECT_EQ(alignment, int(Qt::AlignLeft | Qt::AlignVCenter));
        EXPECT_FALSE(Brush.Solid) << "text goes on a clear brush";
        Lines.append({box, text});
    }

    QList<Drawn> Lines;
};

// The ellipsis is a single code point, so it takes 10 pixels in the sums of the tests below.
const QString E = QString(QChar(0x2026));
const QString Smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two UTF-16 units

QString Repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(DialogStyle, PaletteAdditionsFollowTheLook)
{
    struct Case {
        bool dark;
        QColor detail, odd, even;
    };
    const Case cases[] = {
        {true, QColor(182, 196, 217), QColor(38, 44, 56), QColor(31, 37, 48)},
        {false, QColor(76, 94, 119), QColor(246, 248, 252), QColor(255, 255, 255)},
    };
    for (const Case &c : cases) {
        // Lives for one pass of the loop, so each case ends with the palette it started from.
        auto look = UseLook(c.dark);
        EXPECT_EQ(Rgb(DetailInk()), Rgb(c.detail)) << c.dark;
        EXPECT_EQ(Rgb(ListPaper(true)), Rgb(c.odd)) << c.dark;
        EXPECT_EQ(Rgb(ListPaper(false)), Rgb(c.even)) << c.dark;
    }
}

TEST(DialogStyle, StylingSetsOnlyColoursAndFont)
{
    for (bool dark : {false, true}) {
        auto look = UseLook(dark);
        QWidget form;
        auto *panel = new QWidget(&form);
        auto *inPanel = new QLabel(QStringLiteral("inside"), panel);
        auto *detail = new QLabel(QStringLiteral("A remark"), &form);
        auto *section = new QLabel(QStringLiteral("Options"), &form);

        StyleDialog(&form);
        EXPECT_EQ(Rgb(form.palette().color(QPalette::Window)), Rgb(WorkspaceBackground()));
        EXPECT_EQ(Rgb(form.palette().color(QPalette::WindowText)), Rgb(WorkspaceText()));

        StylePanel(panel);
        EXPECT_TRUE(panel->autoFillBackground());
        // The panel keeps its own colours when its parent changes.
        QPalette other = form.palette();
        // Qt hands a parent's palette down for the roles a child hasn't set itself. Red and green
        // on the form would therefore reach the panel if StylePanel had not set both roles on it;
        // the label inside takes its colour from the panel.
        other.setColor(QPalette::Window, Qt::red);
        other.setColor(QPalette::WindowText, Qt::green);
        form.setPalette(other);
        EXPECT_EQ(Rgb(panel->palette().color(QPalette::Window)), Rgb(WorkspaceBackground()));
        EXPECT_EQ(Rgb(panel->palette().color(QPalette::WindowText)), Rgb(WorkspaceText()));
        EXPECT_EQ(Rgb(inPanel->palette().color(QPalette::WindowText)), Rgb(WorkspaceText()));

        DetailText(detail);
        EXPECT_EQ(Rgb(detail->palette().color(QPalette::WindowText)), Rgb(DetailInk()));
        // DetailText may change the colour only; the wording must stay as it was.
        EXPECT_EQ(detail->text(), QStringLiteral("A remark"));

        SectionText(section);
        EXPECT_TRUE(section->font().bold());
        EXPECT_EQ(Rgb(section->palette().color(QPalette::WindowText)), Rgb(WorkspaceText()));
        EXPECT_EQ(section->text(), QStringLiteral("Options"));
    }
}

TEST(DialogStyle, FittingTextCutsWholeCodePoints)
{
    struct Case {
        QString s;
        int width;
        QString want;
    };
    // The ellipsis counts towards the width. At 49 pixels it leaves 39, so three letters fit and
    // "Hel…" takes 40. At 70 it leaves 60, enough for "Hello" and a blank, and the blank is then
    // dropped. At 35 it leaves 25: the "a" and one smile, never half of one. At 9 not even the
    // ellipsis fits, yet it is still what comes back.
    const Case cases[] = {
        {QStringLiteral("Hello"), 50, QStringLiteral("Hello")},         // fits exactly, no ellipsis
        {QStringLiteral("Hello"), 49, QStringLiteral("Hel") + E},       // prefix + "…" at most the width
        {QStringLiteral("Hello world"), 70, QStringLiteral("Hello") + E}, // no blank before "…"
        {QStringLiteral("ab   cd"), 60, QStringLiteral("ab") + E},      // all trailing blanks go
        {QStringLiteral("ab\t\tcdef"), 50, QStringLiteral("ab") + E},
        {QStringLiteral("ab"), 9, E},                                    // nothing fits
        {QString(), 0, QString()},
        {QStringLiteral("WWWW"), 50, QStringLiteral("WW") + E},          // widths differ per letter
        {QStringLiteral("a") + Smile + Smile + QStringLiteral("b"), 35, QStringLiteral("a") + Smile + E},
        {Smile + Smile + Smile, 25, Smile + E},
        {Repeat(QStringLiteral("x"), 1000), 505, Repeat(QStringLiteral("x"), 49) + E},
    };
    FakeCanvas canvas;
    for (const Case &c : cases)
        EXPECT_EQ(FittingText(canvas, c.s, c.width).toStdString(), c.want.toStdString())
            << c.s.toStdString() << " in " << c.width;
}

TEST(DialogStyle, DrawLinesWrapsAtBlanksOverEqualLines)
{
    // Ten code points fit each line of the 100-pixel box; three lines of 20.
    const QRect box(10, 7, 100, 60);
    // The box is 60 high, so three lines get 20 each, at 7, 27 and 47.
    const QRect l1(10, 7, 100, 20), l2(10, 27, 100, 20), l3(10, 47, 100, 20);
    struct Case {
        const char *name;
        QString s;
        int lines;
        QRect rect;
        QList<Drawn> want;
    };
    // A line that is cut keeps room for an ellipsis even where none is shown: the alphabet breaks
    // after nine letters, not ten, while its last eight fit whole. "The quick" is nine long too,
    // but its last word ends right at the cut and so moves to the next line. Only the last line
    // shows an ellipsis, and a box too narrow for anything gets no text at all.
    const Case cases[] = {
        {"short text: one line at the top", QStringLiteral("Short"), 3, box, {{l1, QStringLiteral("Short")}}},
        {"empty text draws nothing", QString(), 3, box, {}},
        {"long text fills three lines, the last ends in an ellipsis",
         QStringLiteral("aaa bbb ccc ddd eee fff ggg hhh"), 3, box,
         {{l1, QStringLiteral("aaa bbb")}, {l2, QStringLiteral("ccc ddd")}, {l3, QStringLiteral("eee fff g") + E}}},
        {"the rest fits on the second line", QStringLiteral("aaa bbb ccc dd"), 3, box,
         {{l1, QStringLiteral("aaa bbb")}, {l2, QStringLiteral("ccc dd")}}},
        {"a word wider than the line is broken inside", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 3, box,
         {{l1, QStringLiteral("abcdefghi")}, {l2, QStringLiteral("jklmnopqr")}, {l3, QStringLiteral("stuvwxyz")}}},
        {"a hard break keeps pairs whole", Repeat(Smile, 12), 3, box,
         {{l1, Repeat(Smile, 9)}, {l2, Repeat(Smile, 3)}}},
        {"blanks around a break are dropped", QStringLiteral("aaa    bbb ccc ddd eee"), 3, box,
         {{l1, QStringLiteral("aaa")}, {l2, QStringLiteral("bbb ccc")}, {l3, QStringLiteral("ddd eee")}}},
        {"a word that ends at the cut moves on", QStringLiteral("The quick brown fox"), 3, box,
         {{l1, QStringLiteral("The")}, {l2, QStringLiteral("quick")}, {l3, QStringLiteral("brown fox")}}},
        {"one line", QStringLiteral("aaa bbb ccc ddd"), 1, box,
         {{QRect(10, 7, 100, 60), QStringLiteral("aaa bbb c") + E}}},
        {"too narrow for anything", QStringLiteral("aaa bbb"), 3, QRect(0, 0, 5, 60), {}},
        {"no width at all", QStringLiteral("aaa bbb"), 1, QRect(0, 0, 0, 60), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCanvas canvas;
        DrawLines(canvas, c.rect, c.s, c.lines);
        EXPECT_EQ(canvas.Lines, c.want);
        // TextRect expects a clear brush during drawing, so DrawLines has to clear it and set it
        // back before it returns.
        EXPECT_TRUE(canvas.Brush.Solid) << "the brush is solid again afterwards";
    }
}

TEST(WrappedResults, RowTextRectangle)
{
    struct Case {
        QRect row;
        int clientWidth;
        QRect want;
    };
    // The text box starts 10 pixels in and 7 down, is 20 narrower than the row and 60 high. A
    // 300-wide row in a 200-wide client is first cut to 200, which gives 180; a wider client adds
    // nothing.
    const Case cases[] = {
        {QRect(0, 0, 300, 72), 300, QRect(10, 7, 280, 60)},
        {QRect(0, 72, 300, 72), 300, QRect(10, 79, 280, 60)},
        {QRect(0, 0, 300, 72), 200, QRect(10, 7, 180, 60)}, // cut at the client width first
        {QRect(0, 0, 300, 72), 400, QRect(10, 7, 280, 60)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResultTextRect(c.row, c.clientWidth), c.want) << c.clientWidth;
}

TEST(WrappedResults, RowsAlternatePapersAndWrapTheirText)
{
    auto look = UseLook(false);
    TWrappedResults list;
    list.resize(400, 300);
    list.addItem(QStringLiteral("first"));
    // Sixty words make 300 characters, 3000 pixels on the fake canvas and far more than three
    // lines can hold.
    list.addItem(Repeat(QStringLiteral("word "), 60));
    list.addItem(QStringLiteral("third"));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Read from the viewport once the window is up, as the list's own width may include a frame or
    // a scroll bar.
    const int client = list.viewport()->width();

    struct Case {
        const char *name;
        int index;
        bool selected;
        QColor paper; // invalid: nothing painted
        int lines;
    };
    // Rows count from 0, so the second one is odd. The selection colour replaces either paper but
    // leaves the wrapping alone, and an index outside the list must paint nothing.
    const Case cases[] = {
        {"row 0 is even", 0, false, ListPaper(false), 1},
        {"row 1 is odd and fills three lines", 1, false, ListPaper(true), 3},
        {"a selected row takes the selection", 1, true, WorkspaceSelection(), 3},
        {"a selected even row too", 2, true, WorkspaceSelection(), 1},
        {"past the end", 3, false, QColor(), 0},
        {"before the start", -1, false, QColor(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A row wider than the list: its text stops 10 pixels inside the client.
        const QRect row(0, 0, client + 200, 72);
        QImage img(row.size(), QImage::Format_ARGB32);
        // A colour that no row uses, so untouched pixels can be told from painted ones.
        img.fill(Qt::magenta);
        QPainter painter(&img);
        FakeCanvas canvas(&painter);
        list.DrawItem(canvas, c.index, row, c.selected);
        painter.end();
        if (!c.paper.isValid()) {
            EXPECT_EQ(Rgb(img.pixelColor(3, 3)), Rgb(Qt::magenta));
            EXPECT_TRUE(canvas.Lines.isEmpty());
            continue;
        }
        EXPECT_EQ(Rgb(img.pixelColor(3, 3)), Rgb(c.paper));
        // This point lies beyond the client's width and near the bottom of the row: the paper must
        // cover the whole row although the text stops earlier.
        EXPECT_EQ(Rgb(img.pixelColor(client + 150, 70)), Rgb(c.paper));
        // Has to stop the test on a mismatch, because first() and last() below need a list that
        // isn't empty.
        ASSERT_EQ(canvas.Lines.size(), c.lines);
        EXPECT_EQ(canvas.Lines.first().box, QRect(10, 7, client - 20, 20));
        // With three lines the last starts at 7 + 40 = 47; with one it is the first line again, at
        // 7.
        EXPECT_EQ(canvas.Lines.last().box.y(), 7 + 20 * (c.lines - 1));
        EXPECT_EQ(canvas.FontColor, WorkspaceText());
        if (c.lines == 3) {
            EXPECT_TRUE(canvas.Lines.last().text.endsWith(E));
        }
    }
}

TEST(WrappedResults, ListPaintsFixedRowsThroughItsDelegate)
{
    auto look = UseLook(true);
    TWrappedResults list;
    list.resize(360, 300);
    for (const char *s : {"one", "two", "three"})
        list.addItem(QString::fromLatin1(s));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Makes the third row the selected one, for the sample at height 150 below.
    list.setCurrentRow(2);

    EXPECT_EQ(list.visualItemRect(list.item(1)).top(), 72);
    EXPECT_EQ(list.visualItemRect(list.item(1)).height(), 72);

    const QImage img = list.viewport()->grab().toImage();
    const int right = list.viewport()->width() - 3;
    EXPECT_EQ(Rgb(img.pixelColor(3, 3)), Rgb(ListPaper(false)));
    EXPECT_EQ(Rgb(img.pixelColor(right, 70)), Rgb(ListPaper(false)));
    // Rows are 72 high, so 75 falls in the second row and 150 in the third, which starts at 144.
    EXPECT_EQ(Rgb(img.pixelColor(3, 75)), Rgb(ListPaper(true)));
    EXPECT_EQ(Rgb(img.pixelColor(right, 150)), Rgb(WorkspaceSelection()));

    // The first line of text lies in the top 20 pixels of the text box.
    int ink = 0, below = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 100; ++x) {
            // In the dark look the text is light on dark paper, so a light pixel counts as ink.
            const bool lit = img.pixelColor(x, y).lightness() > 120;
            if (y >= 7 && y < 27)
                ink += lit;
            else
                below += lit;
        }
    EXPECT_GT(ink, 10);
    // Takes in the strip above the line as well as the space under it: a short text must leave
    // both empty.
    EXPECT_EQ(below, 0);

    // With AMBLET_SHOT_DIR set, a list of real results in both looks is
    // written there for checking by eye.
    const QString dir = qEnvironmentVariable("AMBLET_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        // Nested inside the dark look set at the top of the test, which comes back at the end of
        // each pass.
        auto shotLook = UseLook(dark);
        TWrappedResults shot;
        shot.resize(420, 4 * 72 + 4);
        shot.addItem(QStringLiteral("Chapter 3, \u201cThe Harbour\u201d: a short line"));
        shot.addItem(QStringLiteral("Scene 12: \u201cShe stood at the window for a long time, watching the boats come "
                                    "in one by one, and did not say a word to anyone who came up the stairs behind "
                                    "her, not even to her brother, who had waited all evening.\u201d"));
        shot.addItem(QStringLiteral("Averyveryveryverylongwordwithoutanyblanksthatmustbebrokeninsideitselfsomewhere"));
        shot.addItem(QStringLiteral("Selected row with two lines of text that wraps once over the width here."));
        shot.setCurrentRow(3);
        shot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shot));
        const QString path = QDir(dir).filePath(dark ? QStringLiteral("results-dark.png") : QStringLiteral("results-light.png"));
        EXPECT_TRUE(shot.grab().save(path)) << path.toStdString();
    }
}

} // namespace
