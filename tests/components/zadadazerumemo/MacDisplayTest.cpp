// The display: formats land on the right ranges of each block's layout,
// hidden link tags take no width, pictures sit above their lines, and the
// text-view services keep their neutral answers.
#include "ZadadazeruMemo.h"

#include "MacWriting.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QUndoStack>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

struct DisplayFixture : ::testing::Test {
    TZadadazeruMemo memo;
    void SetUp() override
    {
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPointSizeF(14);
        memo.setFont(f);
        memo.resize(600, 500);
        memo.show();
        QApplication::processEvents();
    }
    QList<QTextLayout::FormatRange> Formats(int block)
    {
        return memo.document()->findBlockByNumber(block).layout()->formats();
    }
    // The format over unit At of a block (the last range covering it wins).
    QTextCharFormat At(int block, int at)
    {
        QTextCharFormat f;
        for (const QTextLayout::FormatRange &r : Formats(block))
            if (at >= r.start && at < r.start + r.length)
                f.merge(r.format);
        return f;
    }
};

bool Hidden(const QTextCharFormat &f) { return f.foreground().color().alpha() == 0 && f.font().pixelSize() == 1; }

TEST_F(DisplayFixture, SpansGetTheirLook)
{
    memo.SetText(QStringLiteral("*word* **bold** __under__ {red}r{/red} {=yellow}y{/=yellow}"));
    struct Case {
        int At;
        const char *What;
    } cases[] = {{0, "hidden"}, {1, "italic"}, {5, "hidden"}, {9, "bold"}, {18, "underline"}, {26, "hidden"},
                 {31, "red"}, {48, "yellow"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.At);
        const QTextCharFormat f = At(0, c.At);
        const std::string what = c.What;
        if (what == "hidden") {
            EXPECT_TRUE(Hidden(f));
        } else if (what == "italic") {
            EXPECT_TRUE(f.fontItalic());
        } else if (what == "bold") {
            EXPECT_GE(f.fontWeight(), QFont::Bold);
        } else if (what == "underline") {
            EXPECT_TRUE(f.fontUnderline());
        } else if (what == "red") {
            EXPECT_EQ(f.foreground().color(), RgbColour(TextColourRgb[1]));
        } else if (what == "yellow") {
            EXPECT_EQ(f.background().color(), RgbColour(HighlightRgb[1]));
        }
    }
    memo.SetShowMarks(true);
    EXPECT_EQ(At(0, 0).foreground().color(), RgbColour(MarkGreyRgb));
    EXPECT_FALSE(Hidden(At(0, 0)));
}

TEST_F(DisplayFixture, HiddenLinkTagsTakeNoWidth)
{
    const QString open = LinkStart(QStringLiteral("https://example.com/a/rather/long/path/to/somewhere"));
    const QString text = QStringLiteral("Before ") + open + QStringLiteral("here{/link} after");
    memo.SetText(text);
    QApplication::processEvents();
    const QTextBlock b = memo.document()->firstBlock();
    QTextLayout *tl = b.layout();
    ASSERT_GT(tl->lineCount(), 0);
    const QTextLine line = tl->lineAt(0);
    const int tagStart = 7, tagEnd = 7 + int(open.size());
    const double openWidth = line.cursorToX(tagEnd) - line.cursorToX(tagStart);
    const int closeStart = tagEnd + 4, closeEnd = closeStart + 7;
    const double closeWidth = line.cursorToX(closeEnd) - line.cursorToX(closeStart);
    EXPECT_LT(openWidth, 1.5) << open.size() << " units";
    EXPECT_LT(closeWidth, 0.5);
    const QTextCharFormat f = At(0, tagEnd);
    EXPECT_TRUE(f.isAnchor());
    EXPECT_EQ(f.anchorHref(), QStringLiteral("https://example.com/a/rather/long/path/to/somewhere"));
    EXPECT_EQ(f.foreground().color(), RgbColour(LinkRgb));
    EXPECT_TRUE(f.fontUnderline());
}

TEST_F(DisplayFixture, HeadingsUseScaledBoldFonts)
{
    memo.SetText(HeadingMark(2, false) + QStringLiteral("Title *it*"));
    const int p = int(HeadingMark(2, false).size());
    const QTextCharFormat f = At(0, p);
    EXPECT_GE(f.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(f.font().pointSizeF(), 17.5);
    const QTextCharFormat it = At(0, p + 7);
    EXPECT_TRUE(it.fontItalic());
    EXPECT_GE(it.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(it.font().pointSizeF(), 17.5);
    EXPECT_DOUBLE_EQ(memo.document()->firstBlock().blockFormat().bottomMargin(), 6);
}

TEST_F(DisplayFixture, ParagraphKindsGetTheirBlockFormats)
{
    memo.MeasureHang();
    const double hang2 = memo.Options(-1).HangWidths[1];
    memo.SetText(QStringLiteral("plain\n\t\t12. item\n") + QString(10, u'\t') + QStringLiteral("deep\n") +
                 QStringLiteral("->  centred  <-\n") + DividerLine());
    auto bf = [&](int n) { return memo.document()->findBlockByNumber(n).blockFormat(); };
    EXPECT_DOUBLE_EQ(bf(0).textIndent(), 28);
    EXPECT_DOUBLE_EQ(bf(1).leftMargin(), 72 + hang2);
    EXPECT_DOUBLE_EQ(bf(1).textIndent(), -(72 + hang2));
    EXPECT_DOUBLE_EQ(bf(2).leftMargin(), 8 * 36);
    EXPECT_EQ(bf(3).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(bf(4).topMargin(), 6);
    // The divider's letters are spaced to fill the line.
    const QTextCharFormat d = At(4, 0);
    EXPECT_EQ(d.foreground().color(), RgbColour(MarkGreyRgb));
    EXPECT_NE(d.fontLetterSpacing(), 0);
}

TEST_F(DisplayFixture, StylingIsNoEditAndNoUndoStep)
{
    int changes = 0;
    QObject::connect(&memo, &TZadadazeruMemo::Changed, [&] { ++changes; });
    memo.SetText(QStringLiteral("#> Head\n->  c  <-\n*x*"));
    changes = 0;
    memo.Restyle();
    memo.SetLineSpacing(200);
    memo.SetShowMarks(true);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(TextUndoManager(&memo)->canUndo());
}

// What a block shows: its paragraph format, the formats over its text and,
// once laid out, the width of each of its lines.
struct BlockLook {
    QTextBlockFormat Paragraph;
    QList<QTextLayout::FormatRange> Formats;
    QList<double> Lines;
};

QList<BlockLook> LookOf(const TZadadazeruMemo &memo, bool lines)
{
    QList<BlockLook> out;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
        BlockLook look{b.blockFormat(), b.layout()->formats(), {}};
        if (lines) {
            // Asking for the block's rectangle lays it out if it is not.
            memo.document()->documentLayout()->blockBoundingRect(b);
            for (int i = 0; i < b.layout()->lineCount(); ++i)
                look.Lines.append(b.layout()->lineAt(i).naturalTextWidth());
        }
        out.append(look);
    }
    return out;
}

// Formats that lay a paragraph out alike (one may say outright what the
// other leaves at its default).
bool SameParagraphLook(const QTextBlockFormat &a, const QTextBlockFormat &b)
{
    return a.alignment() == b.alignment() && a.textIndent() == b.textIndent() && a.leftMargin() == b.leftMargin() &&
           a.topMargin() == b.topMargin() && a.bottomMargin() == b.bottomMargin() &&
           a.lineHeight() == b.lineHeight() && a.lineHeightType() == b.lineHeightType() &&
           a.nonBreakableLines() == b.nonBreakableLines();
}

void ExpectSameLook(const QList<BlockLook> &got, const QList<BlockLook> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameParagraphLook(got[i].Paragraph, want[i].Paragraph));
        EXPECT_TRUE(got[i].Formats == want[i].Formats);
        EXPECT_EQ(got[i].Lines, want[i].Lines);
    }
}

// The editor looks as a new one of its size looks when shown its text.
void ExpectLooksAsShownAfresh(const TZadadazeruMemo &memo)
{
    TZadadazeruMemo fresh;
    fresh.setFont(memo.font());
    fresh.resize(memo.size());
    fresh.show();
    QApplication::processEvents();
    fresh.SetText(memo.Text());
    QApplication::processEvents();
    ExpectSameLook(LookOf(memo, true), LookOf(fresh, true));
}

QString VariedText()
{
    const QString link = LinkStart(QStringLiteral("https://example.com/notes"));
    QString t;
    for (int i = 0; i < 12; ++i) {
        t += QStringLiteral("#> Part %1\n").arg(i);
        t += QStringLiteral("Plain words then *italic*, **bold**, __under__ and ***both*** with {red}red{/red}, "
                            "{=yellow}marked{/=yellow}, {tmbsize110}large{/tmbsize110} and ") +
             link + QStringLiteral("a link{/link} that runs on over the end of the line.\n");
        t += QStringLiteral("##> A *slanted* heading\n->  centred  <-\n-> right ->\n<- flush *it*\n");
        t += QStringLiteral("\t\t12. a numbered item long enough to wrap onto a second line of the page\n");
        t += QStringLiteral("* * *\nAfter the break.\n\n");
    }
    return t + DividerLine();
}

// A text filled into a shown control is styled in one batch: it must come
// out as a control filled while hidden and shown afterwards shows it, and
// with formats equal to those of a control never shown at all.
TEST_F(DisplayFixture, AShownFillLooksAsAHiddenFillShownLater)
{
    const QString text = VariedText();
    memo.SetText(text);
    QApplication::processEvents();

    TZadadazeruMemo later;
    later.setFont(memo.font());
    later.SetText(text);
    later.resize(memo.size());
    later.show();
    // Shown, it fits its divider to its width after the restyle delay.
    QTest::qWait(500);
    ExpectSameLook(LookOf(memo, true), LookOf(later, true));

    TZadadazeruMemo hidden;
    hidden.setFont(memo.font());
    hidden.resize(memo.size());
    hidden.SetText(text.left(text.size() - DividerLine().size())); // its width is not the page's yet
    memo.SetText(hidden.Text());
    ExpectSameLook(LookOf(memo, false), LookOf(hidden, false));
}

// Right after a long text is filled in, it is laid out to its end and the
// scroll bar knows its height: a scroll position put back at once holds.
TEST_F(DisplayFixture, AFilledTextIsLaidOutToItsEndAtOnce)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += VariedText() + u'\n';
    memo.SetText(text);
    EXPECT_GT(memo.document()->lastBlock().layout()->lineCount(), 0);
    const int height = memo.verticalScrollBar()->maximum();
    SetScrollTop(&memo, height);
    QApplication::processEvents();
    EXPECT_EQ(memo.verticalScrollBar()->maximum(), height);
    EXPECT_EQ(GetScrollTop(&memo), height);
}

// A new text filled in over a long one keeps the page's width while it comes
// in (a change of width lays the whole text out again), and the scroll bar
// still follows the new text's height.
TEST_F(DisplayFixture, FillingTextKeepsThePageWidthUnlessTheScrollBarMustGo)
{
    struct ResizeCount : QObject {
        int Count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            Count += e->type() == QEvent::Resize ? 1 : 0;
            return false;
        }
    };
    QString longText;
    for (int i = 0; i < 6; ++i)
        longText += VariedText() + u'\n';
    const struct {
        QString Text;
        bool Bar;
        int Resizes;
    } fills[] = {{longText + QStringLiteral("More."), true, 0}, {QStringLiteral("A *short* one."), false, 1}};
    for (const auto &fill : fills) {
        SCOPED_TRACE(fill.Text.left(20).toStdString());
        memo.SetText(longText);
        QApplication::processEvents();
        ASSERT_TRUE(memo.verticalScrollBar()->isVisible());
        ResizeCount resizes;
        memo.viewport()->installEventFilter(&resizes);
        memo.SetText(fill.Text);
        QApplication::processEvents();
        memo.viewport()->removeEventFilter(&resizes);
        EXPECT_EQ(memo.verticalScrollBar()->isVisible(), fill.Bar);
        EXPECT_EQ(resizes.Count, fill.Resizes);
        EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        ExpectLooksAsShownAfresh(memo);
    }
}

// Typing, Return and Backspace restyle the touched paragraphs while the
// document is still laying the keystroke out; with the timed restyle after
// them the control looks as a fresh fill of the same text.
TEST_F(DisplayFixture, KeysAndTheTimedRestyleLeaveTheLookOfAFreshFill)
{
    memo.SetText(VariedText());
    memo.setFocus();
    QApplication::processEvents();
    const struct {
        int At;
        QString Keys;
    } edits[] = {{40, QStringLiteral("more ")}, {5, QStringLiteral("\r")}, {300, QStringLiteral("\b\b\b")},
                 {120, QStringLiteral("#> ")},  {700, QStringLiteral("\r\r")}, {0, QStringLiteral("x")}};
    for (const auto &e : edits) {
        QTextCursor c(memo.document());
        c.setPosition(qMin(e.At, memo.TextLength()));
        memo.setTextCursor(c);
        for (QChar k : e.Keys) {
            if (k == u'\r')
                QTest::keyClick(&memo, Qt::Key_Return);
            else if (k == u'\b')
                QTest::keyClick(&memo, Qt::Key_Backspace);
            else
                QTest::keyClicks(&memo, QString(k));
        }
    }
    memo.DoRestyle(false, -1, -1);
    QApplication::processEvents();

    ExpectLooksAsShownAfresh(memo);
}

// Where each line of each paragraph lies, and how tall it is.
QList<QRectF> LinesOf(const TZadadazeruMemo &memo)
{
    QList<QRectF> out;
    QAbstractTextDocumentLayout *lay = memo.document()->documentLayout();
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
        const QRectF block = lay->blockBoundingRect(b);
        out.append(block);
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            out.append(b.layout()->lineAt(i).rect().translated(block.topLeft()));
    }
    return out;
}

// The document is laid out for a stand-in of the viewport that keeps its
// measures: after a fill and after keys that move every paragraph below
// them, the lines lie exactly where a layout for the viewport itself puts
// them.
TEST_F(DisplayFixture, TheTextIsLaidOutAsForTheViewportItself)
{
    memo.SetLineSpacing(115);
    memo.SetText(VariedText());
    memo.setFocus();
    QTextCursor c(memo.document());
    c.setPosition(60);
    memo.setTextCursor(c);
    QTest::keyClicks(&memo, QStringLiteral("a few more words "));
    QTest::keyClick(&memo, Qt::Key_Return);
    QApplication::processEvents();
    const QList<QRectF> kept = LinesOf(memo);

    QAbstractTextDocumentLayout *lay = memo.document()->documentLayout();
    ASSERT_NE(lay->paintDevice(), memo.viewport());
    lay->setPaintDevice(memo.viewport());
    memo.document()->markContentsDirty(0, memo.document()->characterCount());
    EXPECT_EQ(LinesOf(memo), kept);
}

// Qt asks the layout's device every measure a widget has; none of the
// answers may come with a warning (the program would print one per editor).
QStringList *gWarnings = nullptr;
void KeepWarning(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (gWarnings && type != QtDebugMsg && type != QtInfoMsg)
        gWarnings->append(msg);
}

TEST(LayoutDevice, AnEditorShownTypedInAndPaintedWarnsOfNothing)
{
    QStringList warnings;
    gWarnings = &warnings;
    const QtMessageHandler old = qInstallMessageHandler(KeepWarning);
    {
        TZadadazeruMemo memo;
        memo.resize(400, 300);
        memo.show();
        memo.SetText(QStringLiteral("One *two* three.\nFour **five**."));
        memo.setFocus();
        QTest::keyClicks(&memo, QStringLiteral("six "));
        memo.grab();
        QApplication::processEvents();
    }
    qInstallMessageHandler(old);
    gWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// A line break put in at the start of a marked paragraph, by a paste or by
// Return at its visible start, moves the paragraph into a block of its own:
// it keeps its look.
TEST_F(DisplayFixture, AParagraphMovedOnByALineBreakKeepsItsLook)
{
    const QString text = VariedText();
    for (const bool key : {false, true}) {
        SCOPED_TRACE(key ? "Return" : "paste");
        memo.SetText(text);
        memo.setFocus();
        QApplication::processEvents();
        const int at = int(text.indexOf(QStringLiteral("->  centred")));
        memo.SelectAfterEdit(key ? at + 4 : at, 0); // Return at the visible start
        if (key)
            QTest::keyClick(&memo, Qt::Key_Return);
        else
            memo.PasteAsWords(QStringLiteral("\n"), false);
        QApplication::processEvents();
        ASSERT_EQ(memo.Text(), text.left(at) + u'\n' + text.mid(at));

        ExpectLooksAsShownAfresh(memo);
    }
}

// The word under the caret is still being typed: a keystroke leaves its
// spelling to the restyle after the pause, while the other words of the
// paragraph keep their marks. A word ignored is no longer marked.
TEST_F(DisplayFixture, TheWordBeingTypedIsCheckedAfterThePause)
{
    if (!SpellingAvailable())
        GTEST_SKIP() << "no dictionary";
    memo.SetContinuousSpellChecking(true);
    memo.SetText(QStringLiteral("Fine wrodd and more"));
    memo.setFocus();
    QTextCursor c(memo.document());
    c.setPosition(memo.TextLength());
    memo.setTextCursor(c);
    auto marked = [&](const QString &word) {
        const int at = int(memo.Text().indexOf(word));
        for (const QTextLayout::FormatRange &r : Formats(0))
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline && r.start == at &&
                r.length == word.size())
                return true;
        return false;
    };
    EXPECT_TRUE(marked(QStringLiteral("wrodd")));
    QTest::keyClicks(&memo, QStringLiteral(" xqzt"));
    EXPECT_TRUE(marked(QStringLiteral("wrodd")));
    EXPECT_FALSE(marked(QStringLiteral("xqzt")));
    memo.DoRestyle(false, -1, -1);
    EXPECT_TRUE(marked(QStringLiteral("xqzt")));
    memo.ignoreSpelling(QStringLiteral("wrodd"));
    EXPECT_FALSE(marked(QStringLiteral("wrodd")));
    EXPECT_TRUE(marked(QStringLiteral("xqzt")));
}

TEST(PictureHeight, ScaledToTheLineAndCapped)
{
    struct Case {
        int W, H;
        double Avail, Font, Want;
    } cases[] = {{2000, 1000, 500, 14, 250}, {300, 3000, 500, 14, 308}, {400, 300, 20, 14, 0},
                 {100, 5000, 500, 100, 1400}, {400, 300, 500, 14, 300}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(PictureDrawHeight(QSize(c.W, c.H), c.Avail, c.Font), c.Want) << c.W << "x" << c.H;
}

TEST_F(DisplayFixture, PictureIsDrawnAboveItsLineAndAClickSelectsTheLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.png"));
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(file));
    memo.BeginUpdateStyle();
    memo.SetPictureFiles({file});
    memo.SetText(QStringLiteral("Text before\n") + PictureLine(u"p.png") + QStringLiteral("\nafter"));
    memo.EndUpdateStyle();
    QApplication::processEvents();

    const QTextBlock pb = memo.document()->findBlockByNumber(1);
    EXPECT_DOUBLE_EQ(pb.blockFormat().topMargin(), 200 + 12);
    EXPECT_TRUE(Hidden(At(1, 0)));   // the prefix is hidden
    EXPECT_FALSE(Hidden(At(1, 11))); // the name shows, small and grey
    EXPECT_EQ(At(1, 11).foreground().color(), RgbColour(MarkGreyRgb));

    const TPictureSpots spots = memo.PictureSpotsIn(QRectF(0, 0, 600, 2000));
    ASSERT_EQ(spots.size(), 1);
    const TPictureSpot &s = spots[0];
    EXPECT_DOUBLE_EQ(s.W, 400);
    EXPECT_DOUBLE_EQ(s.H, 200);
    const double avail = memo.AvailableWidth();
    EXPECT_DOUBLE_EQ(s.X, memo.document()->documentMargin() + (avail - 400) / 2);
    // Between the line above and the picture line's own text.
    QTextLayout *tl = pb.layout();
    const QTextLine line = tl->lineForTextPosition(11);
    const double baseline = tl->position().y() + line.y() + line.ascent();
    QFont lineFont = memo.document()->defaultFont();
    lineFont.setPointSizeF(14 * 0.85);
    EXPECT_NEAR(s.Y, baseline - QFontMetricsF(lineFont).ascent() - 6 - 200, 0.01);
    EXPECT_EQ(s.Start, pb.position());
    EXPECT_EQ(s.Length, pb.length() - 1);

    const QPoint centre(int(s.X + s.W / 2), int(s.Y + s.H / 2) - memo.verticalScrollBar()->value());
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, centre);
    const QTextCursor c = memo.textCursor();
    EXPECT_EQ(c.selectionStart(), pb.position());
    EXPECT_EQ(c.selectionEnd(), pb.position() + pb.length() - 1);
}

TEST_F(DisplayFixture, PictureOnTheFirstLineGetsRoomAboveIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.png"));
    QImage img(100, 50, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(file));
    memo.BeginUpdateStyle();
    memo.SetPictureFiles({file});
    memo.SetText(PictureLine(u"p.png"));
    memo.EndUpdateStyle();
    QApplication::processEvents();
    const TPictureSpots spots = memo.PictureSpotsIn(QRectF(0, 0, 600, 600));
    ASSERT_EQ(spots.size(), 1);
    EXPECT_GE(spots[0].Y, 0);
}

TEST(PictureCache, KeepsAtMostFortyEight)
{
    QTemporaryDir dir;
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::green);
    for (int i = 0; i < 49; ++i) {
        const QString f = dir.filePath(QStringLiteral("%1.png").arg(i));
        ASSERT_TRUE(img.save(f));
        EXPECT_FALSE(PictureImage(f).isNull());
    }
    EXPECT_EQ(PictureCacheSize(), 48);
    EXPECT_TRUE(PictureImage(dir.filePath(QStringLiteral("none.png"))).isNull());
    EXPECT_TRUE(PictureImage(QString()).isNull());
}

TEST(WindowClear, PlacementAvoidsTheHit)
{
    const QRectF screen(0, 0, 1600, 1000);
    struct Case {
        const char *Name;
        QRectF Hit, Frame;
        QPointF Want;
    } cases[] = {
        {"already clear", {100, 500, 200, 20}, {800, 100, 300, 200}, {800, 100}},
        {"near the top goes below", {100, 20, 200, 20}, {50, 0, 300, 200}, {50, 20 + 20 + 6 + 30}},
        {"above when its centre is above", {100, 600, 200, 20}, {100, 500, 300, 200}, {100, 600 - 6 - 30 - 200}},
        {"kept on the screen", {1500, 20, 80, 20}, {1400, 0, 300, 200}, {1300, 76}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QPointF p = ClearPlacement(c.Hit, c.Frame, screen);
        EXPECT_DOUBLE_EQ(p.x(), c.Want.x());
        EXPECT_DOUBLE_EQ(p.y(), c.Want.y());
    }
}

TEST_F(DisplayFixture, ServicesGiveNeutralAnswers)
{
    QLabel other;
    EXPECT_EQ(GetScrollTop(&other), -1);
    EXPECT_FALSE(SelectRangeInPlace(&other, 0, 0));
    EXPECT_FALSE(ReplaceRange16(&other, 0, 0, QStringLiteral("x"), true));
    EXPECT_TRUE(InKeyWindow(nullptr));

    memo.SetText(QStringLiteral("hello"));
    EXPECT_EQ(GetScrollTop(&memo), 0);
    SetScrollTop(&memo, -1);
    EXPECT_EQ(GetScrollTop(&memo), 0);
    EXPECT_TRUE(SelectRangeInPlace(&memo, 5, 0));
    EXPECT_EQ(memo.textCursor().position(), 5);
    EXPECT_FALSE(SelectRangeInPlace(&memo, 5, 1));
    EXPECT_FALSE(SelectRangeInPlace(&memo, -1, 1));

    memo.setReadOnly(true);
    EXPECT_FALSE(ReplaceRange16(&memo, 0, 1, QStringLiteral("j"), true));
    EXPECT_EQ(memo.Text(), QStringLiteral("hello"));
    EXPECT_TRUE(ReplaceRange16(&memo, 0, 1, QStringLiteral("j"), false));
    EXPECT_EQ(memo.Text(), QStringLiteral("jello"));
    EXPECT_FALSE(TextUndoManager(&memo)->canUndo());
}

} // namespace
