// The PDF back end: finding fonts, line breaking, pagination, and whole
// exports checked as PDF files.
#include "nvPdf.h"

#include "PublishTestSupport.h"
#include "nvProject.h"

#include <QFileInfo>
#include <QMap>
#include <QPainterPath>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace publishtest;

namespace {

// The font tests compare and copy files from this folder, so they need the DejaVu fonts installed
// at this Linux path.
const QString DejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");

// A writer with the DejaVu Serif fonts loaded.
struct LoadedWriter
{
    // Loads the fonts after the writer has its options and keeps the outcome in ok. A constructor
    // cannot use ASSERT, which returns from the function, so the tests assert ok themselves before
    // they measure anything.
    explicit LoadedWriter(TNvDocxOptions o = DefaultDocxOptions()) : w(o)
    {
        ok = w.LoadFonts(QStringLiteral("DejaVu Serif"));
    }
    TPdfWriter w;
    bool ok = false;
};

// Joins the segments of each line into plain text, so a test can check where lines break without
// regard to styles and colours.
QStringList LineTexts(const TBlock *b)
{
    QStringList lines;
    for (const TLine &line : b->Lines) {
        QString text;
        for (const TSeg &seg : line.Segs)
            text += seg.Text;
        lines << text;
    }
    return lines;
}

// ---- Fonts ----------------------------------------------------------------

TEST(PdfFonts, FamiliesAreFoundByFileNameOrByTheNameInsideTheFiles)
{
    // The four slots are regular, bold, italic and bold italic. The index is also the style number
    // used by Measure and in segments: 1 for bold plus 2 for italic.
    TFontFiles files;
    ASSERT_TRUE(FindFamilyFiles(QStringLiteral("dejavu serif"), files)) << "names inside files, any letter case";
    EXPECT_EQ(files[0], DejaVu + QStringLiteral("DejaVuSerif.ttf")) << "not a condensed face";
    EXPECT_EQ(files[1], DejaVu + QStringLiteral("DejaVuSerif-Bold.ttf"));
    EXPECT_EQ(files[2], DejaVu + QStringLiteral("DejaVuSerif-Italic.ttf"));
    EXPECT_EQ(files[3], DejaVu + QStringLiteral("DejaVuSerif-BoldItalic.ttf"));
    EXPECT_FALSE(FindFamilyFiles(QStringLiteral("  "), files));

    // A family installed in the user's font folder under its own file names.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString fonts = home.path() + QStringLiteral("/.fonts/");
    QDir().mkpath(fonts);
    // The copies still call themselves DejaVu Sans inside, so the family "Quill Test" can be found
    // by the file names alone.
    ASSERT_TRUE(QFile::copy(DejaVu + QStringLiteral("DejaVuSans.ttf"), fonts + QStringLiteral("Quill Test.ttf")));
    ASSERT_TRUE(QFile::copy(DejaVu + QStringLiteral("DejaVuSans-Bold.ttf"), fonts + QStringLiteral("Quill Test Bold.ttf")));
    // Both results are kept and asserted after HOME is put back, because a failed ASSERT leaves
    // the test at once and later tests would look for fonts in the temporary folder.
    const bool found = FindFamilyFiles(QStringLiteral("Quill Test"), files);
    LoadedWriter lw;
    const bool loaded = lw.w.LoadFonts(QStringLiteral("Quill Test"));
    qputenv("HOME", oldHome);
    ASSERT_TRUE(found);
    EXPECT_EQ(files[1], fonts + QStringLiteral("Quill Test Bold.ttf"));
    // The search leaves a missing style empty; it is LoadFonts that fills the gap with the regular
    // file, as the next checks show.
    EXPECT_TRUE(files[2].isEmpty() && files[3].isEmpty());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(lw.w.FontFiles[2], lw.w.FontFiles[0]) << "italic is set in the regular face";
    EXPECT_EQ(lw.w.FontFiles[3], lw.w.FontFiles[0]);
    const QString sample = QStringLiteral("Harbour lights");
    // Equal widths show that the italic slot really draws with the regular face. The bold width
    // must differ, or the bold file would not be in use.
    EXPECT_FLOAT_EQ(lw.w.Measure(sample, 2, 12), lw.w.Measure(sample, 0, 12));
    EXPECT_NE(lw.w.Measure(sample, 1, 12), lw.w.Measure(sample, 0, 12));
}

TEST(PdfFonts, MissingFamiliesFallBackAndAreRemembered)
{
    QString found;
    TFontFiles files;
    ASSERT_TRUE(FindFontFiles(QStringLiteral("No Such Family 7f3a"), found, files));
    // Which fallback is chosen depends on the machine, so the test accepts any family from the
    // list, as long as it has a regular file.
    EXPECT_TRUE(std::find(std::begin(FallbackFontFamilies), std::end(FallbackFontFamilies), found)
                != std::end(FallbackFontFamilies));
    EXPECT_FALSE(files[0].isEmpty());
    // The same answer from the cache, whatever the letter case asked.
    QString again;
    TFontFiles files2;
    ASSERT_TRUE(FindFontFiles(QStringLiteral("NO SUCH FAMILY 7F3A"), again, files2));
    EXPECT_EQ(again, found);
    EXPECT_EQ(files2, files);
}

TEST(PdfFonts, GeometryFollowsTheOptions)
{
    // Spacing is a percentage with a floor: 90 gives the factor 1.15, not 0.9, while 150 gives
    // 1.5. Double spacing overrides the percentage and gives 2.0. The widths are those of A4 and
    // Letter paper in points.
    struct Case
    {
        int spacing;
        bool doubled;
        bool a4;
        float factor;
        float width;
    } cases[] = {{90, false, true, 1.15f, 595}, {150, false, false, 1.5f, 612}, {150, true, true, 2.0f, 595}};
    for (const Case &c : cases) {
        TNvDocxOptions o = DefaultDocxOptions();
        o.LineSpacing = c.spacing;
        o.DoubleSpaced = c.doubled;
        o.A4 = c.a4;
        TPdfWriter w(o);
        EXPECT_FLOAT_EQ(w.LineFactor, c.factor);
        EXPECT_FLOAT_EQ(w.PageWidth, c.width);
        // No fonts are loaded in this writer, so the line height comes from its built-in metrics,
        // which add up to 1.149. For 12 points at a factor of 1.5 that is 20.682 points. Once
        // fonts are loaded, their own metrics take over, as the end of this test checks.
        EXPECT_FLOAT_EQ(w.NewBlock(12)->LineHeight, 12 * (0.891f + 0.216f + 0.042f) * c.factor);
    }
    LoadedWriter lw;
    ASSERT_TRUE(lw.ok);
    EXPECT_EQ(lw.w.Measure(QString(), 0, 12), 0);
    // Widths must add up letter by letter and grow in step with the point size. Kerning between
    // the letters would break the first rule.
    EXPECT_NEAR(lw.w.Measure(QStringLiteral("ab"), 0, 12),
                lw.w.Measure(QStringLiteral("a"), 0, 12) + lw.w.Measure(QStringLiteral("b"), 0, 12), 1e-3);
    EXPECT_NEAR(lw.w.Measure(QStringLiteral("ab"), 0, 24), 2 * lw.w.Measure(QStringLiteral("ab"), 0, 12), 1e-3);
    EXPECT_NE(lw.w.Ascent, 0.891f) << "the font's own metrics";
    EXPECT_GT(lw.w.Ascent, 0.5f);
}

// ---- Line breaking ------------------------------------------------------------

TEST(PdfLines, BreakAtSpacesAndSplitOverlongWords)
{
    LoadedWriter lw;
    ASSERT_TRUE(lw.ok);
    TPdfWriter &w = lw.w;
    // TextW is the full width between the margins, and the last argument of AddText is taken off
    // it. Passing room - wordWidth therefore leaves exactly the width of "aaa bbb".
    const float room = w.TextW();
    const float wordWidth = w.Measure(QStringLiteral("aaa bbb"), 0, 12);
    // Room for "aaa bbb" less a point: "bbb" moves down and the space goes.
    TBlock *b = w.AddText(QStringLiteral("  aaa bbb  "), false, 12, false, 0, 0, 0, 0, 0, 0, room - wordWidth + 1);
    EXPECT_EQ(LineTexts(b), (QStringList{"aaa", "bbb"}));
    b = w.AddText(QStringLiteral("aaa bbb"), false, 12, false, 0, 0, 0, 0, 0, 0, room - wordWidth);
    EXPECT_EQ(LineTexts(b), QStringList{"aaa bbb"}) << "a line may be filled exactly";
    // A blank text still yields one empty line, so an empty paragraph keeps its height on the
    // page.
    for (const QString &blank : {QString(), QStringLiteral("    ")})
        EXPECT_EQ(LineTexts(w.AddText(blank, false, 12, false, 0, 0, 0, 0, 0, 0, 0)), QStringList{QString()});

    QString url;
    // One word of 400 UTF-16 units without a space, far wider than a line, so it has to be cut
    // inside. The middle character is a surrogate pair, which gives the cut a chance to fall
    // between its halves.
    for (int i = 0; i < 100; ++i)
        url += QStringLiteral("x\U0001D49Cy");
    b = w.AddText(url, false, 12, false, 0, 0, 0, 0, 0, 0, 0);
    const QStringList lines = LineTexts(b);
    ASSERT_GE(lines.size(), 2);
    // Cutting neither loses a character nor adds a hyphen.
    EXPECT_EQ(lines.join(QString()), url);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_LE(b->Lines[i].Width, room + 0.01f);
        EXPECT_FALSE(lines[i].back().isHighSurrogate()) << "a character is never split";
        if (i + 1 < lines.size()) {
            // Except for the last one, each line is filled to within two wide characters of the
            // edge, so the word is not cut earlier than needed.
            EXPECT_GT(b->Lines[i].Width, room - 2 * w.Measure(QStringLiteral("\U0001D49C"), 0, 12));
        }
    }

    // The first-line indent narrows line 0 only.
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word ");
    b = w.AddText(words, false, 12, false, 0, 0, 0, 28.35f, 0, 0, 0);
    ASSERT_GE(b->Lines.size(), 3);
    EXPECT_LE(b->Lines[0].Width, room - 28.35f);
    EXPECT_GT(b->Lines[1].Width, room - 28.35f);
}

TEST(PdfLines, ASoftLineBreakEndsTheLine)
{
    LoadedWriter lw;
    ASSERT_TRUE(lw.ok);
    // Two breaks in a row leave an empty line between them, and a break at the start leaves one
    // before the text. A break at the very end adds no line.
    const struct
    {
        QString markup;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("one\u2028two"), {"one", "two"}},
        {QStringLiteral("*one \u2028 two*"), {"one", "two"}},  // spaces around it go, like at a wrap
        {QStringLiteral("a\u2028\u2028b"), {"a", "", "b"}},
        {QStringLiteral("\u2028start"), {"", "start"}},
        {QStringLiteral("end\u2028"), {"end"}},
    };
    for (const auto &c : cases) {
        const TBlock *b = lw.w.AddText(c.markup, false, 12, false, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(LineTexts(b), c.lines) << c.markup.toStdString();
    }
    // The line after the break starts at the margin, not at the first-line indent.
    const TBlock *b = lw.w.AddText(QStringLiteral("one\u2028two"), false, 12, false, 0, 0, 0, 28.35f, 0, 0, 0);
    ASSERT_EQ(b->Lines.size(), 2);
    EXPECT_EQ(b->Lines[1].Segs[0].X, 0);
    EXPECT_FLOAT_EQ(b->Lines[1].Width, lw.w.Measure(QStringLiteral("two"), 0, 12));
}

TEST(PdfLines, SegmentsFollowStylesAndColours)
{
    const QString red = QStringLiteral("{red}");
    const QString redEnd = QStringLiteral("{/red}");
    // A segment is a stretch of one style and one colour within a line. Neighbours that agree in
    // both are merged: with colours dropped, "red" and " plain" become one segment, and with
    // colours kept they stay two although both have style 0. A bold block adds 1 to each style, so
    // italic in a heading is 3.
    struct Case
    {
        const char *name;
        QString markup;
        bool keepColours;
        bool bold;
        QStringList segs;  // text:style
    } cases[] = {
        {"an italic middle word", QStringLiteral("one *two* three"), false, false, {"one :0", "two:2", " three:0"}},
        {"a heading's italic is bold italic", QStringLiteral("Big *deal*"), false, true, {"Big :1", "deal:3"}},
        {"dropped colours merge", red + QStringLiteral("red") + redEnd + QStringLiteral(" plain"), false, false,
         {"red plain:0"}},
        {"kept colours stay apart", red + QStringLiteral("red") + redEnd + QStringLiteral(" plain"), true, false,
         {"red:0", " plain:0"}},
        {"two space stretches meet", QStringLiteral("a ") + red + QStringLiteral(" b") + redEnd, true, false,
         {"a :0", " b:0"}},
        {"tabs are spaces", QStringLiteral("a\tb"), false, false, {"a b:0"}},
    };
    for (const Case &c : cases) {
        TNvDocxOptions o = DefaultDocxOptions();
        o.KeepColours = c.keepColours;
        LoadedWriter lw(o);
        ASSERT_TRUE(lw.ok);
        const TBlock *b = lw.w.AddText(c.markup, false, 12, c.bold, 0, 0, 0, 0, 0, 0, 0);
        ASSERT_EQ(b->Lines.size(), 1) << c.name;
        QStringList segs;
        for (const TSeg &s : b->Lines[0].Segs)
            segs << s.Text + QLatin1Char(':') + QString::number(s.Style);
        EXPECT_EQ(segs, c.segs) << c.name;
    }

    // A word of two styles breaks only as a whole.
    LoadedWriter lw;
    const float room = lw.w.TextW();
    // The line is given the width of "Sea Sea" and one point more. The italic half of "Seaside"
    // would fit, and a break where the style changes would leave it there; instead the whole word
    // must move down.
    const float before = lw.w.Measure(QStringLiteral("Sea"), 0, 12);
    const TBlock *b = lw.w.AddText(QStringLiteral("Sea *Sea*side"), false, 12, false, 0, 0, 0, 0, 0, 0,
                                   room - before - lw.w.Measure(QStringLiteral(" Sea"), 0, 12) - 1);
    EXPECT_EQ(LineTexts(b), (QStringList{"Sea", "Seaside"}));
}

// ---- Pagination -------------------------------------------------------------------

// Blocks made by hand: n lines of one point size, no fonts needed.
TBlock *Lines(TPdfWriter &w, int n, float before = 0, float after = 0)
{
    // NewBlock also adds the block to the writer's Blocks, so the order of the calls to Lines
    // gives the block indexes that WhereLines asks for.
    TBlock *b = w.NewBlock(12);
    for (int i = 0; i < n; ++i)
        b->Lines.append(TLine());
    b->SpaceBefore = before;
    b->SpaceAfter = after;
    return b;
}

// "page:line" for each line of block index, in order.
QStringList WhereLines(const QList<TPdfPage> &pages, int block)
{
    QStringList at;
    // Rules and other placements are passed over. The page comes from Number and not from the
    // position in the list; in these tests, without a title page, the two run together.
    for (const TPdfPage &p : pages)
        for (const TPdfPlacement &item : p.Items)
            if (item.Block == block && item.What == TPdfPlacement::Line)
                at << QStringLiteral("%1:%2").arg(p.Number).arg(item.LineIndex);
    return at;
}

// Lines of the standard block that fill a page.
int LinesPerPage(const TPdfWriter &w, float lineHeight)
{
    // Top and bottom margins of 72 points each take 144 off the page. On A4, 842 points high, 698
    // remain, and at 20.682 points a line that makes 33 lines, since 34 would need 703. The small
    // addition keeps float rounding from losing a line that fits exactly.
    return int(std::floor((w.PageHeight - 144 + 0.01f) / lineHeight));
}

TEST(PdfPages, ParagraphsAvoidSingleLinesAtPageEnds)
{
    struct Case
    {
        int room;   // lines left on page 1
        int lines;  // of the paragraph
        QStringList where;
    } cases[] = {
        {1, 2, {"2:0", "2:1"}},
        {1, 3, {"2:0", "2:1", "2:2"}},
        {2, 3, {"1:0", "2:1", "2:2"}},
        {3, 4, {"1:0", "1:1", "2:2", "2:3"}},
        {5, 3, {"1:0", "1:1", "1:2"}},
    };
    for (const Case &c : cases) {
        TPdfWriter w(DefaultDocxOptions());
        // The block is made just to learn the line height and is then cleared away, so that the
        // filler has index 0 and the paragraph under test index 1.
        const float lh = w.NewBlock(12)->LineHeight;
        w.Blocks.clear();
        Lines(w, LinesPerPage(w, lh) - c.room);
        Lines(w, c.lines);
        EXPECT_EQ(WhereLines(w.Paginate(QString(), QString()), 1), c.where) << c.room << " " << c.lines;
    }
}

TEST(PdfPages, ASplitParagraphIsNotHeldBackAgainAndTallLinesStillGo)
{
    TPdfWriter w(DefaultDocxOptions());
    const float lh = w.NewBlock(12)->LineHeight;
    w.Blocks.clear();
    const int perPage = LinesPerPage(w, lh);
    // Two full pages and five lines. A full second page shows that the rest of a split paragraph
    // continues at once instead of being moved to a fresh page again.
    Lines(w, perPage * 2 + 5);
    const QList<TPdfPage> pages = w.Paginate(QString(), QString());
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[1].Items.size(), perPage);
    EXPECT_EQ(pages[2].Items.size(), 5);

    TPdfWriter tall(DefaultDocxOptions());
    TBlock *b = Lines(tall, 3);
    // At 800 points a line is taller than the space between the margins of an A4 page. It must
    // still be placed, one to a page, because moving it on to the next page would not give it more
    // room.
    b->LineHeight = 800;
    const QList<TPdfPage> tallPages = tall.Paginate(QString(), QString());
    EXPECT_EQ(WhereLines(tallPages, 0), (QStringList{"1:0", "2:1", "3:2"}));
}

TEST(PdfPages, HeadingsKeepWithTheirFirstLinesAndSpaceBeforeGoesAtThePageTop)
{
    TPdfWriter w(DefaultDocxOptions());
    const float lh = w.NewBlock(12)->LineHeight;
    w.Blocks.clear();
    Lines(w, LinesPerPage(w, lh) - 3);         // 3 lines of room left
    TBlock *head = Lines(w, 1, 6, 6);          // an in-text heading
    // By itself the heading would fit, needing one line and 6 points where three lines are free.
    // It is this flag that takes it to page 2 with the text it heads.
    head->KeepWithNext = true;
    Lines(w, 5);
    const QList<TPdfPage> pages = w.Paginate(QString(), QString());
    EXPECT_EQ(WhereLines(pages, 1), QStringList{"2:0"});
    ASSERT_EQ(pages.size(), 2);
    // 72 is the top margin; with its space before, the heading would start at 78.
    EXPECT_FLOAT_EQ(pages[1].Items[0].Top, 72) << "its space before is dropped on a fresh page";

    // Its space after counts too: here heading and line fit only without it.
    TPdfWriter a(DefaultDocxOptions());
    TBlock *filler = Lines(a, 1);
    TBlock *h = Lines(a, 1, 6, 6);
    h->KeepWithNext = true;
    Lines(a, 1);
    // Leaves 6 points, two lines and 3 points below the filler. The heading needs 6 before, its
    // line, 6 after and one line of text, which is 3 points too many. If the space after were left
    // out of the sum, it would fit with 3 points to spare and stay on page 1.
    filler->LineHeight = (a.PageHeight - 72) - 72 - 6 - 2 * h->LineHeight - 3;
    EXPECT_EQ(WhereLines(a.Paginate(QString(), QString()), 1), QStringList{"2:0"});

    // Chapter headings start pages and keep their space before.
    TPdfWriter c(DefaultDocxOptions());
    Lines(c, 2);
    // With a page break before it the space before is kept, so the heading starts at 72 + 72 =
    // 144, unlike the in-text heading above.
    TBlock *chapter = Lines(c, 1, 72, 24);
    chapter->PageBreakBefore = true;
    chapter->KeepWithNext = true;
    Lines(c, 1);
    const QList<TPdfPage> cp = c.Paginate(QStringLiteral("A. Writer"), QStringLiteral("Night"));
    ASSERT_EQ(cp.size(), 2);
    EXPECT_FLOAT_EQ(cp[1].Items[0].Top, 144);
    EXPECT_EQ(cp[1].Head, QStringLiteral("A. Writer / Night / 2"));
}

TEST(PdfPages, TitlePagesTakePageOneAndItsNumber)
{
    // Both rounds set the same heading and text. With a title page that page has an empty header
    // and the text page after it is numbered 1; without one, the text page is the first and is
    // also numbered 1.
    for (const bool titlePage : {true, false}) {
        TNvDocxOptions o = DefaultDocxOptions();
        o.TitlePage = titlePage;
        LoadedWriter lw(o);
        ASSERT_TRUE(lw.ok);
        if (titlePage)
            lw.w.TitlePage(QStringLiteral("Night"), QStringLiteral("A. Writer"), 12345, QStringLiteral("1 Quay\nPort"),
                           QString(), QString());
        lw.w.Heading(QStringLiteral("One"));
        lw.w.Para(pkNormal, 0, QStringLiteral("Text."));
        const QList<TPdfPage> pages = lw.w.Paginate(QStringLiteral("A. Writer"), QStringLiteral("Night"));
        if (titlePage) {
            ASSERT_EQ(pages.size(), 2);
            EXPECT_TRUE(pages[0].Head.isEmpty());
            EXPECT_TRUE(pages[0].WordsLine);
            // The count of 12,345 is shown rounded to thousands.
            EXPECT_EQ(lw.w.WordsText, QStringLiteral("Approx. 12,000 words"));
            // Contact lines at the top, the title 180 points below the margin.
            const TBlock &title = *lw.w.Blocks[2];
            EXPECT_FLOAT_EQ(title.SpaceBefore, 180 - 2 * lw.w.Blocks[0]->LineHeight);
            // The two contact lines and the title's space before add up to 180 points, so the
            // title starts at 252 whatever the line height is.
            EXPECT_FLOAT_EQ(pages[0].Items[2].Top, 72 + 180);
            EXPECT_EQ(pages[1].Head, QStringLiteral("A. Writer / Night / 1"));
        } else {
            ASSERT_EQ(pages.size(), 1);
            EXPECT_EQ(pages[0].Head, QStringLiteral("A. Writer / Night / 1"));
            // The heading keeps its space before at the top of the first page too, as a chapter
            // heading does after a page break.
            EXPECT_FLOAT_EQ(pages[0].Items[0].Top, 144) << "72 points below the top margin";
        }
    }
}

TEST(PdfPages, NotesRulesStandAboveLaterChapterHeadings)
{
    TNvDocxOptions o = DefaultDocxOptions();
    o.NotesMode = true;
    LoadedWriter lw(o);
    ASSERT_TRUE(lw.ok);
    // Set before NoteTitle, which then adds two blocks, title and subtitle. The block indexes used
    // below count on that.
    lw.w.SubtitleText = QStringLiteral("Notes");
    lw.w.NoteTitle(QStringLiteral("Book"));
    lw.w.NoteHeading(QStringLiteral("One"), true);
    lw.w.Para(pkNormal, 0, QStringLiteral("a"));
    // Raised by hand because the test drives the writer directly. The first chapter heading came
    // before it and has no rule; the next chapter heading gets one.
    lw.w.NotesStarted = true;
    lw.w.NoteHeading(QStringLiteral("Two"), true);
    lw.w.InSceneNotes = true;
    lw.w.NoteHeading(QStringLiteral("Scene"), false);
    lw.w.Para(pkNormal, 0, QStringLiteral("b"));
    const QList<TPdfPage> pages = lw.w.Paginate(QString(), QString());
    ASSERT_EQ(pages.size(), 1);
    int rules = 0;
    for (const TPdfPlacement &item : pages[0].Items)
        if (item.What == TPdfPlacement::Rule) {
            ++rules;
            // Block 4 is "Two": title and subtitle are 0 and 1, "One" is 2 and its note 3. The
            // scene heading, 5, was added with false and has no rule.
            EXPECT_EQ(item.Block, 4);
        }
    EXPECT_EQ(rules, 1);
    // InSceneNotes was raised before these two blocks, so the scene's heading and its note are
    // both indented by 18 points.
    EXPECT_FLOAT_EQ(lw.w.Blocks[5]->LeftIndent, 18);
    EXPECT_FLOAT_EQ(lw.w.Blocks[6]->LeftIndent, 18);
    EXPECT_FLOAT_EQ(lw.w.Blocks[6]->SpaceAfter, 6);
}

// ---- Drawing -------------------------------------------------------------------

// Page 1 painted four times larger into an image.
QImage Painted(TPdfWriter &w, const QList<TPdfPage> &pages)
{
    // The image has four pixels to a point, so that thin lines cover whole pixels and can be
    // sampled by colour. It is filled with white first because a new QImage has undefined
    // contents, and painting ends before the image is returned.
    QImage image(int(w.PageWidth * 4), int(w.PageHeight * 4), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(4, 4);
    QHash<QString, QImage> images;
    w.PaintPage(painter, pages[0], true, images);
    painter.end();
    return image;
}

// Takes a place on the page in points, measured from the top left, and returns the colour there.
// The mask removes the alpha byte, so the result compares directly with a six-digit colour value.
// The place must lie on the page.
QRgb At(const QImage &image, float x, float y) { return image.pixel(int(x * 4), int(y * 4)) & 0xFFFFFF; }

TEST(PdfDrawing, UnderlinesAndHighlightsTakeTheirColours)
{
    for (const bool keep : {true, false}) {
        TNvDocxOptions o = DefaultDocxOptions();
        o.KeepColours = keep;
        // The wider line spacing opens the gap between the two highlight boxes that is sampled
        // below.
        o.LineSpacing = 150;
        LoadedWriter lw(o);
        ASSERT_TRUE(lw.ok);
        TPdfWriter &w = lw.w;
        // A red underlined word, then a highlight that runs over a line break.
        QString lit;
        // Forty words are more than one line holds, so the highlight has to be drawn in two
        // pieces.
        for (int i = 0; i < 40; ++i)
            lit += QStringLiteral("lit ");
        w.Para(pkFlush, 0, QStringLiteral("{red}__under__{/red} {=yellow}") + lit + QStringLiteral("{/=yellow}"));
        const QList<TPdfPage> pages = w.Paginate(QString(), QString());
        const QImage image = Painted(w, pages);
        const TBlock &b = *w.Blocks[0];
        ASSERT_GE(b.Lines.size(), 2);
        const TSeg &under = b.Lines[0].Segs[0];
        const float top = pages[0].Items[0].Top;
        const float baseline = top + b.Ascent;
        // Samples the middle of the word, past the left margin of 72 points and 1.44 points below
        // the baseline, where the underline runs. No letter of "under" reaches below the baseline,
        // so the colour found is that of the line.
        const QRgb line = At(image, 72 + under.X + under.Width / 2, baseline + 12 * 0.12f);
        EXPECT_EQ(line, keep ? QRgb(0xD01C1C) : QRgb(0x000000)) << keep;
        if (!keep)
            continue;
        // Box on both lines, as tall as ascent plus descent, with white between.
        const TSeg &box2 = b.Lines[1].Segs[0];
        const float top2 = pages[0].Items[1].Top;
        EXPECT_EQ(At(image, 72 + box2.X + 1, top2 + 1), QRgb(0xFFEB5A));
        EXPECT_EQ(At(image, 72 + box2.X + 1, top2 + b.Ascent + b.Descent - 1), QRgb(0xFFEB5A));
        EXPECT_EQ(At(image, 72 + box2.X + 1, top2 - 1), QRgb(0xFFFFFF)) << "a gap between the two boxes";
        const TSeg &box1 = b.Lines[0].Segs.last();
        // The first line's highlight must reach to the end of its last segment, so it is sampled
        // one point before that end.
        EXPECT_EQ(At(image, 72 + box1.X + box1.Width - 1, top + 1), QRgb(0xFFEB5A));
    }
}

// ---- Whole files -----------------------------------------------------------------

bool HasMediaBox(const QByteArray &pdf, int w, int h)
{
    // The sizes may be written as whole numbers or with zero decimals, so both 595 and 595.0
    // match. Reading the file as Latin-1 gives one character for each byte, which lets a pattern
    // run over binary data.
    const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 %1(\\.0+)? %2(\\.0+)?\\]").arg(w).arg(h));
    return QString::fromLatin1(pdf).contains(box);
}

// The cross-reference table the trailer points to names, for every object
// in use, the offset where that object begins.
bool CrossReferencesHold(const QByteArray &pdf)
{
    // The last startxref is the one in force; the line after it holds the offset of the table.
    const qsizetype at = pdf.lastIndexOf("startxref");
    if (at < 0)
        return false;
    const QList<QByteArray> tail = pdf.mid(at).split('\n');
    if (tail.size() < 2)
        return false;
    const qsizetype xref = tail[1].trimmed().toLongLong();
    if (pdf.mid(xref, 4) != "xref")
        return false;
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const QList<QByteArray> range = lines.value(1).trimmed().split(' ');
    // The line after "xref" gives the first object number and the count of entries. At least two
    // are expected, since the table opens with a free entry and an empty file would prove nothing.
    // The size check keeps lines[2 + i] inside the list.
    const int count = range.value(1).toInt();
    if (count < 2 || lines.size() < count + 2)
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray entry = lines[2 + i].trimmed();
        // Entries in use end in "n"; free ones name no object and are skipped. The first ten
        // digits of an entry are the byte offset.
        if (!entry.endsWith(" n"))
            continue;
        const qsizetype offset = entry.left(10).toLongLong();
        // An entry's object number follows from its place: the first number of the range plus i.
        // An entry off by a few bytes fails here, because the object's header has to begin exactly
        // at the offset.
        if (!pdf.mid(offset, 24).startsWith(QByteArray::number(range[0].toInt() + i) + " 0 obj"))
            return false;
    }
    return true;
}

int PageObjects(const QByteArray &pdf)
{
    // The look-ahead keeps "/Pages", the node of the page tree, out of the count, along with
    // longer names that begin with "/Page".
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    return int(QString::fromLatin1(pdf).count(page));
}

// The document information dictionary the trailer names, its text strings
// decoded (hexadecimal or literal, UTF-16 with a byte-order mark or not).
QMap<QString, QString> DocumentInfo(const QByteArray &pdf)
{
    QMap<QString, QString> info;
    static const QRegularExpression infoRef(QStringLiteral("/Info\\s+(\\d+)\\s+0\\s+R"));
    const QRegularExpressionMatch ref = infoRef.match(QString::fromLatin1(pdf.mid(pdf.lastIndexOf("trailer"))));
    if (!ref.hasMatch())
        return info;
    // The line break in front makes the number match as a whole: a search for "5 0 obj" would
    // otherwise also find "15 0 obj".
    const QByteArray head = "\n" + ref.captured(1).toLatin1() + " 0 obj";
    const qsizetype at = pdf.indexOf(head);
    if (at < 0)
        return info;
    const QByteArray object = pdf.mid(at, pdf.indexOf("endobj", at) - at);
    // Matches a name followed by a hexadecimal string or by a literal one in parentheses. Within a
    // literal a backslash takes the next character with it, so an escaped parenthesis does not end
    // the string. Entries with other kinds of values are passed over.
    static const QRegularExpression entry(QStringLiteral("/(\\w+)\\s*(<[0-9A-Fa-f]*>|\\((?:[^\\\\)]|\\\\.)*\\))"));
    auto it = entry.globalMatch(QString::fromLatin1(object));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString raw = m.captured(2);
        QByteArray bytes;
        if (raw.startsWith(u'<')) {
            bytes = QByteArray::fromHex(raw.mid(1, raw.size() - 2).toLatin1());
        } else {
            const QByteArray literal = raw.mid(1, raw.size() - 2).toLatin1();
            // An escaped byte is taken as it stands and its backslash dropped, so "\(" gives "(".
            // The index moves on inside the expression, which keeps the escaped byte from being
            // read twice.
            for (qsizetype i = 0; i < literal.size(); ++i)
                bytes += literal[i] == '\\' && i + 1 < literal.size() ? literal[++i] : literal[i];
        }
        QString text;
        // After the byte-order mark, two bytes make one UTF-16 unit, high byte first: 4E 2D gives
        // U+4E2D. The casts to uchar matter because char may be signed, and a byte above 7F would
        // otherwise fill the upper bits.
        if (bytes.startsWith("\xFE\xFF"))
            for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
                text += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
        else
            text = QString::fromLatin1(bytes);
        info.insert(m.captured(1), text);
    }
    return info;
}

// The output of a program given the file, or a null string when the
// program is not installed; a failing run is a failure of the test.
QString ToolOutput(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QString();
    QProcess run;
    run.start(path, arguments);
    if (!run.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        // Empty but not null, so the caller does not mistake a program that hangs for one that is
        // not installed.
        return QStringLiteral("");
    }
    // Both streams are joined, so a message is found wherever the program prints it, and a failure
    // shows all of it.
    const QString output = QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << program.toStdString() << ": " << output.toStdString();
    return output;
}

class PdfExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        book.Folder = dir.filePath(QStringLiteral("Book.tmblproj"));
        book.Title = QStringLiteral("Night");
        book.Author = QStringLiteral("A. Writer");
        target = dir.filePath(QStringLiteral("Night.pdf"));
        // Named in the options, so that a writer the test loads from the same options sets the
        // text in the same fonts and finds the same page breaks.
        options.FontName = QStringLiteral("DejaVu Serif");
    }
    QTemporaryDir dir;
    TNvProject book;
    QString target;
    TNvDocxOptions options = DefaultDocxOptions();
};

TEST_F(PdfExport, WritesAWholePdfWithEmbeddedFonts)
{
    SaveImage(book.Folder + QStringLiteral("/pictures/map.png"), 200, 100);
    QString longText;
    // Long enough to run over several pages, with all four styles, a colour and a highlight in
    // each repeat.
    for (int i = 0; i < 400; ++i)
        longText += QStringLiteral("**Bold** and *italic* __under__ {red}words{/red} {=yellow}lit{/=yellow} run on. ");
    TNvNode *one = Chapter(book, QStringLiteral("One"), longText);
    PictureItem(book, one, QStringLiteral("Map"), QStringLiteral("map.png"));
    // No such file is saved: a missing picture must not stop this export, unlike the history,
    // which refuses to run without one.
    PictureItem(book, one, QStringLiteral("Gone"), QStringLiteral("gone.png"));
    Scene(one, QStringLiteral("s"), QStringLiteral("After the map."));
    Chapter(book, QStringLiteral("Two"), QStringLiteral("Short."));
    options.KeepColours = true;
    ExportPdf(book, target, options);

    const QByteArray pdf = ReadAll(target);
    ASSERT_TRUE(pdf.startsWith("%PDF-1."));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_TRUE(CrossReferencesHold(pdf));
    EXPECT_TRUE(pdf.contains("/FontFile2")) << "fonts are embedded";
    EXPECT_TRUE(HasMediaBox(pdf, 595, 842));
    EXPECT_TRUE(pdf.contains("<x:xmpmeta")) << "title and author in the metadata";
    // The export is built under this name beside the target; once it has succeeded, nothing of it
    // may remain.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
    const QString checked = ToolOutput(QStringLiteral("qpdf"), {QStringLiteral("--check"), target});
    // A null result means qpdf is not installed, and the check then passes, as the structure has
    // already been tested above.
    EXPECT_TRUE(checked.isNull() || checked.contains(QStringLiteral("No syntax or stream encoding errors")))
        << checked.toStdString();

    TPdfWriter again(options);
    ASSERT_TRUE(again.LoadFonts(options.FontName));
    // Feeds the same book to a second writer and paginates it without making a file. The number of
    // pages found there must equal the page objects in the export.
    WriteZadadazeru(book, options, again);
    const int expected = int(again.Paginate(book.Author, book.Title).size());
    EXPECT_GE(expected, 4);
    EXPECT_EQ(PageObjects(pdf), expected);

    TPdfWriter small(options);
    ASSERT_TRUE(small.LoadFonts(options.FontName));
    small.Heading(QStringLiteral("One"));
    small.Para(pkNormal, 0, QStringLiteral("**Short** *text*."));
    // The last argument turns font embedding off, and the page must still come out whole.
    const QByteArray outlines = small.RenderToBytes(book.Author, book.Title, false);
    EXPECT_FALSE(outlines.contains("/FontFile2")) << "without subsetting the text is drawn as outlines";
    EXPECT_EQ(PageObjects(outlines), 1);
}

TEST_F(PdfExport, NotesOnLetterPaper)
{
    Chapter(book, QStringLiteral("One"))->PutNotes(QStringLiteral("A note."));
    options.NotesMode = true;
    options.A4 = false;
    // Switched on to show that notes mode takes precedence over it: one page is expected, not two.
    options.TitlePage = true;
    ExportPdf(book, target, options);
    const QByteArray pdf = ReadAll(target);
    EXPECT_TRUE(HasMediaBox(pdf, 612, 792));
    EXPECT_TRUE(CrossReferencesHold(pdf));
    EXPECT_EQ(PageObjects(pdf), 1) << "no title page in a notes document";
    EXPECT_TRUE(pdf.contains("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Night (notes)</rdf:li>"))
        << "the notes title is the document title";
    EXPECT_TRUE(pdf.contains("<dc:creator><rdf:Seq><rdf:li>A. Writer</rdf:li>"));
}

TEST_F(PdfExport, TheDocumentInformationAgreesWithTheMetadata)
{
    Chapter(book, QStringLiteral("One"), QStringLiteral("Text."));
    // The second title needs each form of escaping: the ampersand in the XML metadata, the
    // parentheses and the backslash in a PDF string, and a character outside Latin-1 that calls
    // for UTF-16. An author of blanks counts as none and must be missing from both places.
    const struct
    {
        QString title, author;
        bool hasAuthor;
    } cases[] = {
        {QStringLiteral("Night"), QStringLiteral("A. Writer"), true},
        {QStringLiteral("\u00D6 & (x) \\ \u4E2D"), QStringLiteral("  "), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        book.Title = c.title;
        book.Author = c.author;
        ExportPdf(book, target, options);
        const QByteArray pdf = ReadAll(target);
        const QMap<QString, QString> info = DocumentInfo(pdf);
        EXPECT_EQ(info.value(QStringLiteral("Title")), c.title);
        EXPECT_EQ(info.contains(QStringLiteral("Author")), c.hasAuthor);
        if (c.hasAuthor) {
            EXPECT_EQ(info.value(QStringLiteral("Author")), c.author);
        }
        EXPECT_EQ(info.value(QStringLiteral("Producer")), QStringLiteral("Amblet"));
        EXPECT_EQ(info.value(QStringLiteral("Creator")), QStringLiteral("Amblet"));
        EXPECT_TRUE(info.value(QStringLiteral("CreationDate")).startsWith(QStringLiteral("D:")));
        EXPECT_TRUE(pdf.contains("<pdf:Producer>Amblet</pdf:Producer>"));
        EXPECT_EQ(pdf.contains("<dc:creator>"), c.hasAuthor);
        EXPECT_TRUE(CrossReferencesHold(pdf));

        // Every font is a subset named with its six-letter tag, the same
        // in the font and in its descriptor.
        static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/(\\S+)"));
        static const QRegularExpression fontName(QStringLiteral("/FontName\\s*/(\\S+)"));
        QSet<QString> described;
        // The descriptors' names are gathered first, so that the next loop can look up each font
        // name among them.
        for (auto it = fontName.globalMatch(QString::fromLatin1(pdf)); it.hasNext();)
            described.insert(it.next().captured(1));
        int fonts = 0;
        for (auto it = baseFont.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); ++fonts) {
            const QString name = it.next().captured(1);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")).match(name).hasMatch()) << name.toStdString();
            EXPECT_TRUE(described.contains(name)) << name.toStdString();
        }
        EXPECT_GE(fonts, 4) << "a font and its descendant for each style used";

        const QString checked = ToolOutput(QStringLiteral("qpdf"), {QStringLiteral("--check"), target});
        if (checked.isNull())
            GTEST_SKIP() << "qpdf is not installed";
        EXPECT_TRUE(checked.contains(QStringLiteral("No syntax or stream encoding errors"))) << checked.toStdString();
        const QString shown = ToolOutput(QStringLiteral("pdfinfo"), {target});
        EXPECT_TRUE(shown.isNull() || shown.contains(QStringLiteral("Producer:        Amblet"))) << shown.toStdString();
    }
}

TEST_F(PdfExport, CharactersTheBooksFontLacksComeFromAnInstalledFont)
{
    // The sample has Chinese characters and emoji, two of them outside the first Unicode plane.
    // The test relies on other installed fonts to supply what the book's font lacks.
    const QString text = QStringLiteral("Chinese \u4E2D\u6587\u5B57, emoji \U0001F600\U0001F63A and \u2615 stay.");
    Chapter(book, QStringLiteral("One"), text + QStringLiteral(" **Bold \u4E2D\U0001F600.**"));
    ExportPdf(book, target, options);
    // The dash sends the text to standard output. Finding the sample there shows that glyphs from
    // other fonts can still be turned back into the right characters.
    const QString extracted = ToolOutput(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
    if (extracted.isNull())
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_TRUE(extracted.contains(text)) << extracted.toStdString();
    EXPECT_TRUE(extracted.contains(QStringLiteral("Bold \u4E2D\U0001F600."))) << extracted.toStdString();
    const QString fonts = ToolOutput(QStringLiteral("pdffonts"), {target});
    // The first two lines are the table's heading and its underline; each later line that is not
    // blank describes one font.
    for (const QString &line : fonts.split(u'\n').mid(2))
        if (!line.trimmed().isEmpty()) {
            EXPECT_TRUE(line.contains(QStringLiteral("yes yes yes"))) << "embedded, subset, mapped: " << line.toStdString();
        }
    // Three pieces are not fonts: the two heading lines and the empty piece after the last line
    // break.
    EXPECT_GE(fonts.split(u'\n').size() - 3, 4) << fonts.toStdString();
    EXPECT_TRUE(ToolOutput(QStringLiteral("qpdf"), {QStringLiteral("--check"), target})
                    .contains(QStringLiteral("No syntax or stream encoding errors")));
}

TEST(PdfFonts, ACharacterNoFontHasIsABoxAndInvisibleOnesTakeNoRoom)
{
    LoadedWriter lw;
    ASSERT_TRUE(lw.ok);
    // A private-use character no installed font draws.
    const QList<QGlyphRun> box = lw.w.WordGlyphs(QStringLiteral("\U000F0001"), 0, 12, 0, 20);
    ASSERT_EQ(box.size(), 1);
    ASSERT_EQ(box[0].glyphIndexes().size(), 1);
    // An outline that is not empty means something is drawn, so a reader can see that a character
    // is missing.
    EXPECT_FALSE(box[0].rawFont().pathForGlyph(box[0].glyphIndexes()[0]).isEmpty()) << "the missing-glyph box shows";
    EXPECT_GT(lw.w.Measure(QStringLiteral("\U000F0001"), 0, 12), 0);
    for (const QString &invisible : {QStringLiteral("\u200D"), QStringLiteral("\uFE0F"), QStringLiteral("\u0001")}) {
        // The loops also pass when no glyphs are returned at all; what counts is that nothing is
        // drawn and, below, that no width is taken.
        for (const QGlyphRun &run : lw.w.WordGlyphs(invisible, 0, 12, 0, 20))
            for (const quint32 glyph : run.glyphIndexes()) {
                EXPECT_TRUE(run.rawFont().pathForGlyph(glyph).isEmpty()) << invisible.toStdString();
            }
        EXPECT_EQ(lw.w.Measure(invisible, 0, 12), 0) << invisible.toStdString();
    }
    // A stand-in glyph is measured as it is drawn, in its own font.
    const QList<QGlyphRun> mixed = lw.w.WordGlyphs(QStringLiteral("a\u4E2Db"), 0, 12, 0, 20);
    // Glyphs are grouped by font, not by order: "a" and "b" share the first run and the character
    // between them has the second. The second position in the first run is therefore where "b"
    // starts, and it must equal the measured width of the two characters before it.
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[0].glyphIndexes().size(), 2);
    EXPECT_NE(mixed[1].rawFont().familyName(), lw.w.Fonts[0].familyName());
    EXPECT_FLOAT_EQ(float(mixed[0].positions()[1].x()), lw.w.Measure(QStringLiteral("a\u4E2D"), 0, 12));
}

TEST_F(PdfExport, TheTargetIsReplacedWholeOrNotAtAll)
{
    Chapter(book, QStringLiteral("One"), QStringLiteral("Text."));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old pdf");
    old.close();
    // A link planted where the ".part" file goes is not followed.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
    QFile other(elsewhere);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
    ASSERT_TRUE(QFile::link(elsewhere, target + QStringLiteral(".part")));
    // The export has to stop before it touches anything: both the old target and the file behind
    // the link keep their contents.
    EXPECT_TRUE(MessageOf([&] { ExportPdf(book, target, options); }).startsWith(QStringLiteral("Unable to create file")));
    EXPECT_EQ(ReadAll(target), QByteArray("old pdf"));
    EXPECT_EQ(ReadAll(elsewhere), QByteArray("keep me"));

    // Removes the link itself, not the file it points to. With the name free, the same export
    // succeeds and replaces the old target.
    QFile::remove(target + QStringLiteral(".part"));
    ExportPdf(book, target, options);
    EXPECT_TRUE(ReadAll(target).startsWith("%PDF-"));
}

} // namespace

namespace {

TEST_F(PdfExport, HostileTextsStillMakeAPdf)
{
    // Each text serves as title and as body, for a chapter and for a scene within it, so it passes
    // through headings and paragraphs alike.
    for (const QString &text : HostileTexts())
        Scene(Chapter(book, text, text), text, text);
    // The title also goes into the page headers and the metadata, and with the title page switched
    // on it is set there too.
    book.Title = HostileTexts().value(1);
    options.TitlePage = true;
    ExportPdf(book, target, options);
    const QByteArray pdf = ReadAll(target);
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(CrossReferencesHold(pdf));
    const QString checked = ToolOutput(QStringLiteral("qpdf"), {QStringLiteral("--check"), target});
    EXPECT_TRUE(checked.isNull() || checked.contains(QStringLiteral("No syntax or stream encoding errors")))
        << checked.toStdString();
}

} // namespace
