/*
 * Runs the editing functions on a markup and a selection: setting paragraph marks, indenting,
 * marking the first line, and taking out plain text, markup or text to speak. Positions and
 * lengths count code points from 0, so an emoji is one step. ApplyParagraphMark and
 * IndentParagraphs return the new markup and write the new selection and a changed flag, and the
 * tables check these together.
 */
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include <gtest/gtest.h>

using namespace markuptest;

namespace {

// RunCommand uses these values as indexes into its flags table, so the order here and there must
// stay the same.
enum Command { Centre, AlignLeft, AlignRight, NoIndent, IndentFirstLine, Heading1, Heading2, Heading3, NormalText };

// The flags the main window's paragraph commands pass.
QString RunCommand(Command c, const QString &markup, int start, int len, int &newStart, int &newLen, bool &changed)
{
    struct Flags {
        TParaMark mark;
        bool toggle, firstLine, heading, alignLeft;
    };
    // AlignLeft, IndentFirstLine and NormalText all pass pmNormal and differ in their flag alone.
    // That flag decides what is taken away: AlignLeft turns ##>> Title into ##> Title, while
    // NormalText turns #>> Title into -> Title <-.
    static const Flags flags[] = {
        {pmCentre, true, false, false, false},   {pmNormal, false, false, false, true},
        {pmRight, true, false, false, false},    {pmFlush, false, true, false, false},
        {pmNormal, false, true, false, false},   {pmHeading1, false, false, true, false},
        {pmHeading2, false, false, true, false}, {pmHeading3, false, false, true, false},
        {pmNormal, false, false, true, false},
    };
    const Flags &f = flags[c];
    return ApplyParagraphMark(markup, start, len, f.mark, f.toggle, newStart, newLen, changed, f.firstLine,
                              f.heading, f.alignLeft);
}

} // namespace

TEST(MarkupParagraph, ParagraphMarksFollowTheCommand)
{
    // A toggling command removes its mark when all marked paragraphs of the selection have it and
    // otherwise adds it where it is lacking, so one plain and one centred paragraph both end up
    // centred. Scene breaks, pictures and blank lines are left alone. A selection grows to full
    // paragraphs: the emoji case starts at 1 with 3 characters and ends at 0 with 8 + 1 + 9 = 18.
    struct Case {
        const char *markup;
        int start, len;
        Command command;
        const char *result;
        // A heading change keeps the caret at its place in the text: 2 in Hello becomes 3 + 2 = 5
        // once the mark and its space are added. In the rows where Centre or AlignRight add or
        // drop arrows, the caret goes to the start of the paragraph.
        int newStart, newLen;
    } const cases[] = {
        {"Hello", 2, 0, Centre, "-> Hello <-", 0, 0},
        {"-> Hello <-", 4, 0, Centre, "Hello", 0, 0},
        {"\tHello", 0, 0, Centre, "\t-> Hello <-", 0, 0},
        {"Hello\n-> World <-", 0, 17, Centre, "-> Hello <-\n-> World <-", 0, 23},
        {"-> A <-\n-> B <-", 0, 15, Centre, "A\nB", 0, 3},
        {"#> Title", 4, 0, Centre, "#>> Title", 5, 0},
        {"#>> Title", 5, 0, Centre, "#> Title", 4, 0},
        {"##>> Title", 0, 10, AlignLeft, "##> Title", 0, 9},
        {"-> Go ->", 0, 0, AlignLeft, "Go", 0, 0},
        {"Plain", 0, 0, AlignLeft, "Plain", 0, 0},
        {"Go", 1, 0, AlignRight, "-> Go ->", 0, 0},
        {"-> Go ->", 1, 0, AlignRight, "Go", 0, 0},
        {"-> Title <-", 0, 0, Heading2, "##>> Title", 5, 0},
        {"\tWords", 0, 0, Heading1, "#> Words", 3, 0},
        {"#>> Title", 6, 0, NormalText, "-> Title <-", 5, 0},
        {"##> Hello", 6, 0, NormalText, "Hello", 2, 0},
        {"Hello", 2, 0, Heading1, "#> Hello", 5, 0},
        {"#> Hello", 5, 0, Heading3, "###> Hello", 7, 0},
        {"#> A\nB", 0, 6, Heading1, "#> A\n#> B", 0, 9},
        {"Text", 0, 0, NoIndent, "<- Text", 0, 0},
        {"<- Text", 0, 0, IndentFirstLine, "Text", 0, 0},
        {"-> T <-", 0, 0, NoIndent, "-> T <-", 0, 0},
        {"#> T", 0, 0, NoIndent, "#> T", 0, 0},
        {"***", 1, 0, Centre, "***", 1, 0},
        {"\xE2\x96\xA3 Picture: p", 0, 0, Heading1, "\xE2\x96\xA3 Picture: p", 0, 0},
        {"   ", 0, 0, Centre, "   ", 0, 0},
        {"#> ", 0, 0, Heading2, "##> ", 4, 0},
        {"a\n***\nb", 0, 7, Centre, "-> a <-\n***\n-> b <-", 0, 19},
        // A caret right after an LF belongs to the next paragraph; a
        // selection ending right after one does not reach it.
        {"a\nb", 2, 0, Centre, "a\n-> b <-", 2, 0},
        {"a\nb", 0, 2, Centre, "-> a <-\nb", 0, 7},
        // Characters beyond U+FFFF count once, before and inside the range.
        {"\xF0\x9F\x98\x80" "a\n\xF0\x9F\x98\x80" "bc", 1, 3, Centre,
         "-> \xF0\x9F\x98\x80" "a <-\n-> \xF0\x9F\x98\x80" "bc <-", 0, 18},
        {"\xF0\x9F\x98\x80 Hello", 3, 0, Heading1, "#> \xF0\x9F\x98\x80 Hello", 6, 0},
        {"x\n\xF0\x9F\x98\x80 Hi", 4, 0, Centre, "x\n-> \xF0\x9F\x98\x80 Hi <-", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markup);
        // The start values are impossible results, so the function has to write the selection even
        // when the text stays as it was.
        int newStart = -1, newLen = -1;
        bool changed = false;
        const QString result = RunCommand(c.command, U(c.markup), c.start, c.len, newStart, newLen, changed);
        EXPECT_EQ(S(result), c.result);
        EXPECT_EQ(changed, result != U(c.markup));
        EXPECT_EQ(newStart, c.newStart);
        EXPECT_EQ(newLen, c.newLen);
    }
}

TEST(MarkupParagraph, IndentMovesBlockLevelAndCaret)
{
    // The indent stops at eight TABs and does not go below none; headings, scene breaks and blank
    // lines do not move. A caret travels with its character, so 2 becomes 3, but at 0 before a
    // removed TAB it stays at 0.
    struct Case {
        const char *markup;
        int start, len, delta;
        const char *result;
        int newStart, newLen;
    } const cases[] = {
        {"Text", 2, 0, 1, "\tText", 3, 0},
        {"\tText", 0, 0, -1, "Text", 0, 0},
        {"\tText", 3, 0, -1, "Text", 2, 0},
        {"\t\t\t\t\t\t\t\tText", 9, 0, 1, "\t\t\t\t\t\t\t\tText", 9, 0},
        {"Text", 1, 0, -1, "Text", 1, 0},
        {"#> H", 1, 0, 1, "#> H", 1, 0},
        {"a\n\n***\nb", 0, 8, 1, "\ta\n\n***\n\tb", 0, 10},
        {"\xE2\x96\xA3 Picture: p", 0, 0, 1, "\t\xE2\x96\xA3 Picture: p", 1, 0},
        {"-> c <-", 0, 0, 1, "\t-> c <-", 1, 0},
        {"\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80x", 3, 0, 1, "\xF0\x9F\x98\x80\n\t\xF0\x9F\x98\x80x", 4, 0},
        {"\xF0\x9F\x98\x80 a\nb", 1, 4, 1, "\t\xF0\x9F\x98\x80 a\n\tb", 0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markup);
        int newStart = -1, newLen = -1;
        bool changed = false;
        const QString result = IndentParagraphs(U(c.markup), c.start, c.len, c.delta, newStart, newLen, changed);
        EXPECT_EQ(S(result), c.result);
        EXPECT_EQ(changed, result != U(c.markup));
        EXPECT_EQ(newStart, c.newStart);
        EXPECT_EQ(newLen, c.newLen);
    }
}

TEST(MarkupParagraph, FirstLineMarkGoesOnTheFirstOrdinaryParagraph)
{
    // The search passes over blank lines, pictures and centred or right-aligned lines, and stops
    // without a change at a heading, a scene break or an existing flush mark. A TAB before the
    // text stays in front of the new mark, while leading spaces give way to it.
    struct Case {
        const char *text, *result;
    } const cases[] = {
        {"-> Title <-\n\n\tOnce upon", "-> Title <-\n\n\t<- Once upon"},
        {"#> One\nText", "#> One\nText"},
        {"***\nText", "***\nText"},
        {"<- Done\nText", "<- Done\nText"},
        {"\n  Once", "\n<- Once"},
        {"-> a ->\nB\nC", "-> a ->\n<- B\nC"},
        // A leading picture stays a picture; the text after it is marked.
        {"\xE2\x96\xA3 Picture: x\nOnce", "\xE2\x96\xA3 Picture: x\n<- Once"},
        {"\xE2\x96\xA3 Picture: x", "\xE2\x96\xA3 Picture: x"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(S(AddFirstLineMark(U(c.text))), c.result) << c.text;
        // Marking is done once.
        EXPECT_EQ(AddFirstLineMark(AddFirstLineMark(U(c.text))), AddFirstLineMark(U(c.text)));
    }
}

TEST(MarkupParagraph, PlainTextDropsEveryMark)
{
    const QString link = LinkStart(U("https://a.b"));
    // Selections may cut through marks: the first 6 characters of #> **Hi** are the heading mark,
    // two stars and the H, so H is left. A length past the end is cut to the text. Scene breaks
    // and picture lines count as content here and stay whole.
    struct Case {
        QString markup;
        int start, len;
        QString plain;
    } const cases[] = {
        {U("#> **Hi**"), 0, 9, U("Hi")},
        {U("#> **Hi**"), 0, 6, U("H")},
        {U("a *b*\n-> c <-"), 0, 99, U("a b\nc")},
        {U("***\nx"), 0, 5, U("***\nx")},
        {U("\xF0\x9F\x98\x80*a*\xF0\x9F\x98\x80\nb"), 1, 4, U("a\xF0\x9F\x98\x80")},
        {U("\xF0\x9F\x98\x80*a*\xF0\x9F\x98\x80\nb"), 1, 5, U("a\xF0\x9F\x98\x80\n")},
        {U("line\r\nnext"), 0, 99, U("line\nnext")},
        {U("\xE2\x96\xA3 Picture: p"), 0, 20, U("\xE2\x96\xA3 Picture: p")},
        {U("a\\*b"), 0, 4, U("a*b")},
        {U("x ") + link + U("y{/link}"), 0, 99, U("x y")},
        {U("abc"), 1, 0, U("")},
        {U("a\n\nb"), 1, 2, U("\n\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S(PlainTextOf(c.markup, c.start, c.len)), S(c.plain)) << S(c.markup);
}

TEST(MarkupParagraph, SelectionMarkupStandsOnItsOwn)
{
    // Marks open at the start of the selection are put back around it, and a star that pairs with
    // nothing gets a backslash so that it stays a star. In the second link case the opening tag
    // takes 23 units, so position 27 is the i of lin, and the star and the tag before it are
    // written again. A scene break cut in the middle comes out whole, and blank paragraphs at the
    // end are dropped.
    struct Case {
        QString markup;
        int start, len;
        QString result;
    } const cases[] = {
        {U("**abc**"), 3, 1, U("**b**")},
        {U("#> T\n*x*"), 0, 8, U("#> T\n*x*")},
        // The TABs of an ordinary paragraph come once, whether or not the
        // selection holds them.
        {U("\tText\nnext"), 0, 10, U("\tText\nnext")},
        {U("\tText\nnext"), 1, 9, U("\tText\nnext")},
        {U("\t\tText\nnext"), 1, 10, U("\t\tText\nnext")},
        {U("\t-> C <-\nx"), 0, 10, U("\t-> C <-\nx")},
        {U("<- f\n-> r ->"), 0, 12, U("<- f\n-> r ->")},
        {U("***\nab"), 1, 4, U("***\na")},
        // Links go with their text, as far as the selection takes it.
        {LinkStart(U("https://a.b")) + U("w{/link}"), 0, 50, LinkStart(U("https://a.b")) + U("w{/link}")},
        {U("a ") + LinkStart(U("https://a.b")) + U("*lin*k{/link} b"), 27, 4,
         U("*") + LinkStart(U("https://a.b")) + U("in*k{/link}")},
        {U("#> ") + LinkStart(U("https://a.b")) + U("T{/link}\nx*y"), 0, 50,
         U("#> ") + LinkStart(U("https://a.b")) + U("T{/link}\nx\\*y")},
        {U("a\n\n"), 0, 3, U("a")},
        {U("a*b"), 0, 3, U("a\\*b")},
        {U("\\*x"), 0, 3, U("\\*x")},
        {U("\xF0\x9F\x98\x80**x\xF0\x9F\x98\x80y**"), 3, 2, U("**x\xF0\x9F\x98\x80**")},
        {U("\xF0\x9F\x98\x80\n#> *h*"), 0, 8, U("\xF0\x9F\x98\x80\n#> *h*")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S(SelectionMarkup(c.markup, c.start, c.len)), S(c.result)) << S(c.markup);
    EXPECT_EQ(SelectionMarkup(U("abc"), 0, 0), QString());
}

TEST(MarkupParagraph, SpeechStartsAtTheWordUnderTheCaret)
{
    // Without a selection the character after the caret decides where speech starts: position 8
    // lies in world and goes back to 6, while position 5 is the space itself and stays. At the
    // very end the whole text is read. A selection is read as its plain text.
    struct Case {
        const char *markup;
        int start, len;
        const char *spoken;
    } const cases[] = {
        {"Hello world", 3, 0, "Hello world"},
        {"Hello world", 8, 0, "world"},
        {"Hello world", 5, 0, " world"},
        {"It was done.", 12, 0, "It was done."},
        {"a *b*", 0, 5, "a b"},
        {"\xF0\x9F\x98\x80" "ab cd", 2, 0, "\xF0\x9F\x98\x80" "ab cd"},
        {"x \xF0\x9F\x98\x80\xF0\x9F\x98\x80y", 4, 0, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80y"},
        {"one\n**two**", 6, 0, "two"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S(TextToSpeak(U(c.markup), c.start, c.len)), c.spoken) << c.markup << " " << c.start;
}
