/*
 * Runs the edits on marked-up text one by one: the format at a caret, typed text, deletion, a
 * formatted piece, a soft line break, a paragraph break and the escaping of typed marks. The tests
 * are tables of cases, with the markup and a caret or range going in and the markup and caret
 * expected back. The editing calls return whether they did the work; where that is false, the
 * cases expect markup and position back just as given. Positions and lengths count whole
 * characters, marks included, not UTF-16 units.
 */
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include <gtest/gtest.h>

using namespace markuptest;

namespace {

const QString kUrl = U("https://example.com/a");
// One character that takes two UTF-16 units. In front of "*x*" the caret 3 lies just after the x,
// since the emoji counts as one position; counted in units it would lie before the x, and the
// expected format would be wrong.
const QString kEmoji = U("\xF0\x9F\x98\x80");
const QString kSoft = U("\xE2\x80\xA8");

} // namespace

// At the start of a paragraph there is no character before the caret, so the one after it decides:
// position 2 in "x\n*y*" gives italic. A caret just past a closing mark still belongs to the run
// it closes, as position 3 in "*a*\nb" does.
TEST(MarkupTyping, CaretStyleComesFromTheCharacterBefore)
{
    struct Case {
        const char *markup;
        int pos;
        quint32 fmt;
    } const cases[] = {
        {"a**b**c", 4, fmtBold}, {"a**b**c", 3, 0},       {"a**b**c", 0, 0},    {"a**b**c", 7, 0},
        {"**b**", 0, fmtBold},   {"#> ", 3, 0},           {"", 0, 0},           {"x\n*y*", 2, fmtItalic},
        {"*a*\nb", 3, fmtItalic}, {"\xF0\x9F\x98\x80*x*", 3, fmtItalic}, {"\xF0\x9F\x98\x80*x*", 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CaretInlineStyle(U(c.markup), c.pos), c.fmt) << c.markup << " " << c.pos;
}

// The requested format wins over the surroundings: at the end of "*a*" an italic x goes inside the
// mark, an unformatted one after it. New marks leave the caret before the closing one, so a bold x
// in "ab" gives "a**x**b" and caret 4. A lone star stays bare, while "*z*" would read as italic
// and gets backslashes. Refused are empty text, line breaks of both kinds, scene breaks, picture
// lines and a format bit that means nothing.
TEST(MarkupTyping, TypedTextTakesTheTypingFormat)
{
    const QString ls = LinkStart(kUrl);
    struct Case {
        QString markup;
        int pos;
        QString text;
        quint32 fmt;
        bool ok;
        QString result;
        int newPos;
    } const cases[] = {
        {U("ab"), 1, U("x"), fmtBold, true, U("a**x**b"), 4},
        {U("*a*"), 3, U("x"), fmtItalic, true, U("*ax*"), 3},
        {U("*a*"), 3, U("x"), 0, true, U("*a*x"), 4},
        {ls + U("ab{/link}"), int(ls.size()) + 1, U("x"), 0, true, ls + U("axb{/link}"), int(ls.size()) + 2},
        {ls + U("ab{/link}"), int(ls.size()) + 9, U("x"), 0, true, ls + U("ab{/link}x"), int(ls.size()) + 10},
        {U("->   T <-"), 5, U("x"), 0, true, U("->   xT <-"), 6},
        {U("-> T  <-"), 4, U("x"), 0, true, U("-> Tx  <-"), 5},
        {U("#> T"), 4, U("*"), 0, true, U("#> T*"), 5},
        {U("a b"), 1, U("*"), 0, true, U("a* b"), 2},
        {U("x y"), 2, U("*z*"), 0, true, U("x \\*z\\*y"), 7},
        {U("ab"), 1, U("x\ny"), 0, false, U("ab"), 1},
        {U("ab"), 1, kSoft, 0, false, U("ab"), 1},
        {U("ab"), 1, U(""), 0, false, U("ab"), 1},
        {U("***"), 1, U("x"), 0, false, U("***"), 1},
        {U("\xE2\x96\xA3 Picture: p"), 3, U("x"), 0, false, U("\xE2\x96\xA3 Picture: p"), 3},
        {U("a"), 1, U("b"), 1u << 3, false, U("a"), 1},
        // Characters beyond U+FFFF before the caret and in the typed text.
        {kEmoji + U("a"), 1, kEmoji, fmtItalic, true, kEmoji + U("*") + kEmoji + U("*a"), 3},
        {kEmoji + U("\n") + kEmoji + U("b"), 3, U("x"), fmtUnderline, true, kEmoji + U("\n") + kEmoji + U("__x__b"), 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.markup));
        QString result;
        // A value that no case expects, so a call that leaves the caret unset fails here.
        int newPos = -1;
        EXPECT_EQ(InsertStyledText(c.markup, c.pos, c.text, c.fmt, result, newPos), c.ok);
        EXPECT_EQ(S(result), S(c.result));
        EXPECT_EQ(newPos, c.newPos);
    }
}

// A length of 0 means one character before or after the caret, as backward says; a longer range
// ignores the direction in these cases. True with unchanged markup means the key must do nothing:
// Backspace at 2 in "**a**" has no character to take, and a plain deletion would eat a star. False
// leaves the work to the plain deletion, also for ranges that reach outside the text. Taking the
// last character of a paragraph takes its marks along, so "#> A" becomes empty.
TEST(MarkupTyping, DeletionNeverCutsAMark)
{
    struct Case {
        QString markup;
        int start, len;
        bool backward;
        bool handled;
        QString result;
        int newPos;
    } const cases[] = {
        {U("**a**"), 5, 0, true, true, U(""), 0},
        {U("**a**"), 2, 0, true, true, U("**a**"), 2},
        {U("*b*c"), 0, 0, false, true, U("c"), 0},
        // Joining under a heading: the plain deletion already gives "#> T*x*".
        {U("#> T\n*x*"), 5, 0, true, false, U("#> T\n*x*"), 5},
        {U("#> T\n**x**"), 7, 0, true, true, U("#> T**x**"), 6},
        {U("***\n*x*"), 4, 0, true, true, U("***\n*x*"), 4},
        {U("***\nx"), 4, 0, true, false, U("***\nx"), 4},
        {U("#> A"), 4, 0, true, true, U(""), 0},
        {U("plain"), 3, 0, true, false, U("plain"), 3},
        {U("plain"), 3, 0, false, false, U("plain"), 3},
        {U("x\\*y\\*{red}z{/red}"), 18, 0, true, true, U("x\\*y\\*"), 6},
        {U("a **bc** d"), 4, 1, true, false, U("a **bc** d"), 4},
        {U("a**b**"), 4, 0, false, true, U("a**b**"), 4},
        {U("**b**c"), 5, 0, true, true, U("c"), 0},
        {U("a **b**"), 0, 7, true, false, U("a **b**"), 0},
        {U("***\nab*c*"), 1, 5, true, true, U("***\nab*c*"), 1},
        {U("***\n*ab*"), 0, 5, true, true, U("*ab*"), 1},
        {U("-> *a* <-\nb"), 9, 1, false, true, U("-> *a*b <-"), 6},
        {U("a\nb"), 1, 1, false, false, U("a\nb"), 1},
        // Runs whose marks would run together at the join: only the unit at
        // the seam gives up what the two runs do not share.
        {U("**Bold**\n*it*"), 9, 0, true, true, U("**Bold**i*t*"), 8},
        {U("{red}*a*{/red}\n{red}**bc**{/red}"), 14, 0, false, true, U("{red}*a*b**c**{/red}"), 8},
        {U("ab"), -1, 0, true, false, U("ab"), -1},
        {U("ab"), 1, 5, true, false, U("ab"), 1},
        // Characters beyond U+FFFF next to and inside the range.
        {kEmoji + U("**") + kEmoji + U("**"), 6, 0, true, true, kEmoji, 1},
        {kEmoji + U("*") + kEmoji + U("*x"), 1, 0, false, true, kEmoji + U("x"), 1},
        {kEmoji + U("**a") + kEmoji + U("**b"), 3, 2, true, true, kEmoji + U("b"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.markup) + " at " + std::to_string(c.start));
        QString result;
        // Not -1 as in the other tests, because the case with start -1 expects that value back and
        // would pass even if nothing were written.
        int newPos = -7;
        EXPECT_EQ(ProtectedDelete(c.markup, c.start, c.len, c.backward, result, newPos), c.handled);
        EXPECT_EQ(S(result), S(c.result));
        EXPECT_EQ(newPos, c.newPos);
    }
}

// A formatted piece put in among words that carry marks reads as the
// writer saw both: the marks that meet are written again, the paragraph's
// own mark stays.
TEST(MarkupTyping, MarkupPieceJoinsTheMarksItMeets)
{
    // The range is removed before the piece goes in. In "<- *ab* cd" the range 5, 3 covers "b* ",
    // closing mark included; the italic piece joins the italic a, the mark is closed again behind
    // it, and the caret stands at 6, before that mark.
    struct Case {
        const char *what;
        QString markup;
        int start, len;
        QString piece;
        bool ok;
        QString result;
        int newPos;
    } const cases[] = {
        {"italic among italic words", U("*ab cd*"), 2, 0, U("*x*"), true, U("*axb cd*"), 3},
        // Italic then bold cannot be written mark by mark: nothing is lost,
        // the piece goes in as it is.
        {"bold among italic words", U("*ab*"), 2, 0, U("**x**"), false, U("*ab*"), 2},
        {"over a closing mark", U("<- *ab* cd"), 5, 3, U("*x*"), true, U("<- *ax*cd"), 6},
        {"in a centred paragraph", U("-> *ab* <-"), 5, 0, U("*x*"), true, U("-> *axb* <-"), 6},
        {"a piece without formats", U("*ab*"), 2, 0, U("x"), false, U("*ab*"), 2},
        {"a piece with a paragraph mark", U("*ab*"), 2, 0, U("<- *x*"), false, U("*ab*"), 2},
        {"a piece of two lines", U("*ab*"), 2, 0, U("*x*\n*y*"), false, U("*ab*"), 2},
        {"a scene break", U("***"), 1, 0, U("*x*"), false, U("***"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString result;
        int newPos = -1;
        EXPECT_EQ(InsertMarkupPiece(c.markup, c.start, c.len, c.piece, result, newPos), c.ok);
        EXPECT_EQ(S(result), S(c.result));
        EXPECT_EQ(newPos, c.newPos);
    }
}

// Between two characters of the same run the break stays in the run: replacing the b of "**abc**"
// gives one bold run with the break in it. At the edge of a run it goes outside, even when the
// caret stands behind the opening mark, as position 2 in "**abc**" does. A range over two
// paragraphs and a scene break are refused.
TEST(MarkupTyping, SoftLineBreakStaysOutsideMarks)
{
    struct Case {
        QString markup;
        int start, len;
        bool ok;
        QString result;
        int newPos;
    } const cases[] = {
        {U("**abc**"), 3, 1, true, U("**a") + kSoft + U("c**"), 4},
        {U("**abc**"), 2, 0, true, kSoft + U("**abc**"), 1},
        {U("a\nb"), 0, 3, false, U("a\nb"), 0},
        {U("***"), 1, 0, false, U("***"), 1},
        {U("ab"), 2, 0, true, U("ab") + kSoft, 3},
        {U("#> T"), 4, 0, true, U("#> T") + kSoft, 5},
        {kEmoji + U("*x*"), 1, 0, true, kEmoji + kSoft + U("*x*"), 2},
        {U("a\n") + kEmoji + U("**") + kEmoji + U("b**"), 5, 1, true, U("a\n") + kEmoji + kSoft + U("**b**"), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.markup));
        QString result;
        int newPos = -1;
        EXPECT_EQ(InsertSoftLineBreak(c.markup, c.start, c.len, result, newPos), c.ok);
        EXPECT_EQ(S(result), S(c.result));
        EXPECT_EQ(newPos, c.newPos);
    }
}

// Return inside a paragraph with marks splits it so that no mark is cut in
// half: inline formats close and open again, an aligned paragraph or a
// heading stays so on both sides, a flush first line keeps its mark on its
// first part; where the plain line break gives the same, it is left to the
// key.
TEST(MarkupTyping, ReturnSplitsAParagraphKeepingItsMarksWhole)
{
    // The new caret stands behind the marks that open the second part. For "-> Centre me <-" split
    // at 6, the first part "-> Cen <-" has 9 characters, the line break makes 10 and "-> " makes
    // 13. A split at the end of the text leaves an empty paragraph without marks, and one at the
    // start puts an empty line in front. Blanks at the cut leave the run: "*it al*" gives "*it* "
    // and "*al*".
    struct Case {
        const char *markup;
        int start, len;
        bool ok;
        const char *result;
        int newPos;
    } const cases[] = {
        {"Text *it al* x", 9, 0, true, "Text *it* \n*al* x", 12},
        {"-> Centre me <-", 6, 0, true, "-> Cen <-\n-> tre me <-", 13},
        {"-> Centre me <-", 12, 0, true, "-> Centre me <-\n", 16},
        {"-> Centre me <-", 3, 0, true, "\n-> Centre me <-", 4},
        {"-> Right me ->", 5, 0, true, "-> Ri ->\n-> ght me ->", 12},
        {"##>> Centred head", 8, 0, true, "##>> Cen\n##>> tred head", 14},
        {"#> Heading text", 15, 0, false, "#> Heading text", 15},
        {"<- Flush text", 6, 0, false, "<- Flush text", 6},
        {"\t<- Flush text", 4, 0, true, "\n\t<- Flush text", 5},
        {"**bold** words", 2, 4, true, "\n words", 1},
        {"**bold** words", 4, 0, true, "**bo**\n**ld** words", 9},
        {"one\n-> Two <-", 8, 0, true, "one\n-> T <-\n-> wo <-", 15},
        {"plain words", 5, 0, false, "plain words", 5},
        {"***", 1, 0, false, "***", 1},
        {"-> a <-\nb", 3, 6, false, "-> a <-\nb", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markup);
        QString result;
        int newPos = -1;
        EXPECT_EQ(InsertParagraphBreak(U(c.markup), c.start, c.len, result, newPos), c.ok);
        EXPECT_EQ(S(result), c.result);
        EXPECT_EQ(newPos, c.newPos);
    }
}

// A line of stars and blanks alone stays as it is, even between other lines, and a backslash that
// stands before no mark is not doubled. A single star is escaped here, unlike in InsertStyledText.
TEST(MarkupTyping, EscapedTextReadsBackAsTyped)
{
    struct Case {
        const char *text, *escaped;
    } const cases[] = {
        {"a*b_c{d", "a\\*b\\_c\\{d"},
        {"* * *", "* * *"},
        {"x\n* *\ny_", "x\n* *\ny\\_"},
        {"back\\slash *", "back\\slash \\*"},
        {"", ""},
        {"\n", "\n"},
    };
    for (const Case &c : cases) {
        const QString escaped = EscapeTypedMarkup(U(c.text));
        EXPECT_EQ(S(escaped), c.escaped) << c.text;
        // Each line is parsed by itself and must show no format at all; star-only lines are left
        // out because they were not escaped.
        for (const QString &line : escaped.split(u'\n')) {
            if (!IsStarOnlyLine(line)) {
                EXPECT_EQ(Parse(line).Fmt, TFormatWords(Parse(line).Fmt.size(), 0)) << S(line);
            }
        }
    }
}
