/*
 * Checks the small text functions on their own: recognising and unwrapping paragraph lines,
 * heading marks and sizes, position conversion, paragraph bounds, tag building and the link
 * address test. Texts and numbers go in and exact answers are compared, mostly from tables. No
 * state passes between the tests, so they can run in any order.
 */
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include <gtest/gtest.h>

using namespace markuptest;

namespace {

const QString kDivider = QString(30, QChar(0x2500));

// A row holds the answers of all the recognisers for one text, so it also proves that the other
// forms refuse it. Dividers, pictures and scene breaks are not paragraph marks and give pmNormal.
struct ParagraphCase {
    QString text;
    bool divider, picture, sceneBreak, centred, right, flush;
    int level;
    bool headingCentred;
    TParaMark mark;
};

} // namespace

TEST(MarkupText, ParagraphTestsRecogniseEachForm)
{
    // The opening mark decides first: <- Text <- is flush and not centred, and a heading with
    // arrows in it is a heading. Centring and right alignment need both ends, so a lone -> is
    // plain text. Blanks may stand before arrows but not before a heading, a picture sign or a
    // divider. A trailing carriage return is accepted after a divider and not after a scene break.
    const ParagraphCase cases[] = {
        {kDivider, true, false, false, false, false, false, 0, false, pmNormal},
        {kDivider + u'\r', true, false, false, false, false, false, 0, false, pmNormal},
        {QString(29, QChar(0x2500)), false, false, false, false, false, false, 0, false, pmNormal},
        {QString(31, QChar(0x2500)), false, false, false, false, false, false, 0, false, pmNormal},
        {u' ' + kDivider, false, false, false, false, false, false, 0, false, pmNormal},
        {U("▣ Picture: x"), false, true, false, false, false, false, 0, false, pmNormal},
        {U("▣ Picture: "), false, true, false, false, false, false, 0, false, pmNormal},
        {U(" ▣ Picture: x"), false, false, false, false, false, false, 0, false, pmNormal},
        {U("***"), false, false, true, false, false, false, 0, false, pmNormal},
        {U("* * *"), false, false, true, false, false, false, 0, false, pmNormal},
        {U("#"), false, false, true, false, false, false, 0, false, pmNormal},
        {U("~~~"), false, false, true, false, false, false, 0, false, pmNormal},
        {U("\t+ +"), false, false, true, false, false, false, 0, false, pmNormal},
        {U("***\r"), false, false, false, false, false, false, 0, false, pmNormal},
        {U("   "), false, false, false, false, false, false, 0, false, pmNormal},
        {U(""), false, false, false, false, false, false, 0, false, pmNormal},
        {U("-> Title <-"), false, false, false, true, false, false, 0, false, pmCentre},
        {U("  ->Title<-  "), false, false, false, true, false, false, 0, false, pmCentre},
        {U("-><-"), false, false, false, true, false, false, 0, false, pmCentre},
        {U("-> Title ->"), false, false, false, false, true, false, 0, false, pmRight},
        {U("->->"), false, false, false, false, true, false, 0, false, pmRight},
        {U("<- Text"), false, false, false, false, false, true, 0, false, pmFlush},
        {U("<-"), false, false, false, false, false, true, 0, false, pmFlush},
        {U("<- Text <-"), false, false, false, false, false, true, 0, false, pmFlush},
        {U("\t<- Text"), false, false, false, false, false, true, 0, false, pmFlush},
        {U("->"), false, false, false, false, false, false, 0, false, pmNormal},
        {U("#> A"), false, false, false, false, false, false, 1, false, pmHeading1},
        {U("##>> A"), false, false, false, false, false, false, 2, true, pmHeading2},
        {U("###> -> A <-"), false, false, false, false, false, false, 3, false, pmHeading3},
        {U("#A"), false, false, false, false, false, false, 0, false, pmNormal},
        {U("####> A"), false, false, false, false, false, false, 0, false, pmNormal},
        {U(" #> A"), false, false, false, false, false, false, 0, false, pmNormal},
    };
    for (const ParagraphCase &c : cases) {
        SCOPED_TRACE(S(c.text));
        EXPECT_EQ(IsDividerLine(c.text), c.divider);
        EXPECT_EQ(IsPictureLine(c.text), c.picture);
        EXPECT_EQ(IsBreakLine(c.text), c.sceneBreak);
        EXPECT_EQ(IsCentredLine(c.text), c.centred);
        EXPECT_EQ(IsRightLine(c.text), c.right);
        EXPECT_EQ(IsFlushLine(c.text), c.flush);
        EXPECT_EQ(HeadingLevel(c.text), c.level);
        EXPECT_EQ(HeadingCentred(c.text), c.headingCentred);
        EXPECT_EQ(MarkOf(c.text), c.mark);
    }
}

TEST(MarkupText, InnerTextsDropTheirMarks)
{
    // Without their own mark, CentredInner, RightInner and FlushInner return the text trimmed,
    // while HeadingInner returns it untouched. A heading keeps the space after its text, so "##>>
    // A " gives "A " and not "A".
    struct Case {
        QString text, centred, right, flush, heading, unmarked;
    } const cases[] = {
        {U("  -> Title <-  "), U("Title"), U("-> Title <-"), U("-> Title <-"), U("  -> Title <-  "), U("Title")},
        {U("-> Go ->"), U("-> Go ->"), U("Go"), U("-> Go ->"), U("-> Go ->"), U("Go")},
        {U(" <-  a  "), U("<-  a"), U("<-  a"), U("a"), U(" <-  a  "), U("a")},
        {U("##>> A "), U("##>> A"), U("##>> A"), U("##>> A"), U("A "), U("A ")},
        {U("\t\tText"), U("Text"), U("Text"), U("Text"), U("\t\tText"), U("Text")},
        {U("-><-"), U(""), U("-><-"), U("-><-"), U("-><-"), U("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.text));
        EXPECT_EQ(CentredInner(c.text), c.centred);
        EXPECT_EQ(RightInner(c.text), c.right);
        EXPECT_EQ(FlushInner(c.text), c.flush);
        EXPECT_EQ(HeadingInner(c.text), c.heading);
        EXPECT_EQ(UnmarkedText(c.text), c.unmarked);
    }
}

TEST(MarkupText, HeadingMarksKindsAndSizes)
{
    EXPECT_EQ(HeadingMark(1, false), U("#> "));
    EXPECT_EQ(HeadingMark(3, true), U("###>> "));
    EXPECT_EQ(HeadingMark(0, false), QString());
    EXPECT_EQ(HeadingMark(4, true), QString());
    // A prefix is the hashes, one or two arrows and a space, so ###>> gives 3 + 2 + 1 = 6.
    struct KindCase {
        const char *text;
        int prefix;
        TParaKind kind;
    } const kinds[] = {
        {"#> x", 3, plHeading1}, {"##> x", 4, plHeading2},          {"###> x", 5, plHeading3},
        {"#>> x", 4, plCentredHeading1}, {"###>> x", 6, plCentredHeading3}, {"x", 0, plNormal},
    };
    for (const KindCase &c : kinds) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HeadingPrefixLength(U(c.text)), c.prefix);
        EXPECT_EQ(HeadingKind(U(c.text)), c.kind);
        const int level = HeadingLevel(U(c.text));
        EXPECT_EQ(ParaHeadingLevel(c.kind), level);
    }
    EXPECT_EQ(ParaHeadingLevel(plRight), 0);
    // The scale is a percentage. Halves go to the even neighbour here: 11 at 150 is 16.5 and gives
    // 16, 13 at 150 is 19.5 and gives 20. Results do not drop below 1.
    struct SizeCase {
        int base, scale, size;
    } const sizes[] = {{12, 150, 18}, {12, 125, 15}, {12, 100, 12}, {11, 150, 16},
                       {13, 150, 20}, {0, 150, 1},   {1, 10, 1},    {2000000, 150, 3000000}};
    for (const SizeCase &c : sizes)
        EXPECT_EQ(HeadingPointSize(c.base, c.scale), c.size) << c.base << " " << c.scale;
}

TEST(MarkupText, PositionConversionsCountCodePoints)
{
    // CharToUtf16 takes a count of characters and returns the unit after them, counted from 1. An
    // emoji takes two units, so 1 character leads to 3, and a count past the end stops at 6, the
    // size plus one.
    const QString emoji = U("😀a😀");
    EXPECT_EQ(CharToUtf16(emoji, 0), 1);
    EXPECT_EQ(CharToUtf16(emoji, 1), 3);
    EXPECT_EQ(CharToUtf16(emoji, 2), 4);
    EXPECT_EQ(CharToUtf16(emoji, 3), 6);
    EXPECT_EQ(CharToUtf16(emoji, 99), 6);
    EXPECT_EQ(Utf16ToChar(emoji, 3), 1);
    EXPECT_EQ(Utf16ToChar(emoji, 6), 3);
    // An unpaired high surrogate at the end still steps two units.
    const QString lone = U("ab") + QChar(0xD83D);
    // After a and b the position is 3, and the step of two gives 5, one more than the size plus
    // one. A caller cannot rely on that limit for such a text.
    EXPECT_EQ(CharToUtf16(lone, 5), 5);

    // Long texts go through the block path: both directions must agree with
    // a unit-by-unit count wherever the emoji fall.
    QString longText;
    for (int i = 0; i < 400; ++i)
        longText += (i % 37 == 0) ? U("😀") : QString(QChar(u'a' + i % 26));
    int index = 1;
    for (int chars = 0; chars <= 420; ++chars) {
        ASSERT_EQ(CharToUtf16(longText, chars), index) << chars;
        // Past the last character index stays at 412 while chars goes on to 420, so the way back
        // gives 400.
        ASSERT_EQ(Utf16ToChar(longText, index), qMin(chars, 400)) << chars;
        if (index <= longText.size())
            index += longText[index - 1].isHighSurrogate() ? 2 : 1;
    }
}

TEST(MarkupText, ParagraphBoundsOwnTheirLineFeed)
{
    const QString text = U("ab\ncd\n");
    // Positions count from 0 and stop is where the line feed is, so a caret at 2 is still in the
    // first paragraph and 3 is in the next. The last line feed opens an empty paragraph at 6, and
    // positions outside the text are moved to its ends.
    struct Case {
        int p, start, stop;
    } const cases[] = {{0, 0, 2}, {2, 0, 2}, {3, 3, 5}, {5, 3, 5}, {6, 6, 6}, {-4, 0, 2}, {99, 6, 6}};
    for (const Case &c : cases) {
        int start = -1, stop = -1;
        ParagraphBounds(text, c.p, start, stop);
        EXPECT_EQ(start, c.start) << c.p;
        EXPECT_EQ(stop, c.stop) << c.p;
    }
}

TEST(MarkupText, SplitParagraphMarksKeepsMarksApart)
{
    // Blanks between a mark and the text go with the mark, while those after flush text stay in
    // inner. Where a single space lies between two arrows, the prefix takes it. Without a mark a
    // leading TAB stays in inner.
    struct Case {
        const char *para, *prefix, *inner, *suffix;
    } const cases[] = {
        {"\t->  Title  <-", "\t->  ", "Title", "  <-"},
        {"\tText", "", "\tText", ""},
        {"-><-", "->", "", "<-"},
        {"-> a ->", "-> ", "a", " ->"},
        {"<- a  ", "<- ", "a  ", ""},
        {"##>> A", "##>> ", "A", ""},
        {"-> <-", "-> ", "", "<-"},
        {"plain", "", "plain", ""},
    };
    for (const Case &c : cases) {
        QString prefix, inner, suffix;
        SplitParagraphMarks(U(c.para), prefix, inner, suffix);
        EXPECT_EQ(prefix, U(c.prefix)) << c.para;
        EXPECT_EQ(inner, U(c.inner)) << c.para;
        EXPECT_EQ(suffix, U(c.suffix)) << c.para;
        EXPECT_EQ(prefix + inner + suffix, U(c.para));
    }
}

TEST(MarkupText, BuildersAndSmallTests)
{
    EXPECT_EQ(DividerLine(), kDivider);
    EXPECT_EQ(PictureLine(U("  cat.png \t")), U("▣ Picture: cat.png"));
    EXPECT_EQ(PictureLine(U("")), U("▣ Picture: "));
    EXPECT_EQ(LeadingTabs(U("\t\tx\t")), U("\t\t"));
    EXPECT_TRUE(IsStarOnlyLine(U("\t* *\r")));
    EXPECT_FALSE(IsStarOnlyLine(U("  ")));
    EXPECT_FALSE(IsStarOnlyLine(U("*#")));
    // Control characters, the no-break space and U+2028 count as space, but U+2029 and U+3000 do
    // not, so QChar::isSpace cannot stand in for this test.
    for (char16_t c : {u' ', u'\t', u'\n', u'\0', u'\x1F', u'\u00A0', u'\u2028'})
        EXPECT_TRUE(IsSpaceW(QChar(c))) << int(c);
    for (char16_t c : {u'a', u'!', u'\u2029', u'\u3000'})
        EXPECT_FALSE(IsSpaceW(QChar(c))) << int(c);
    EXPECT_EQ(OpenTag(0, 1), U("{red}"));
    EXPECT_EQ(CloseTag(1, 3), U("{/=pink}"));
    EXPECT_EQ(OpenTag(2, 115), U("{tmbsize115}"));
    // Colour, highlight and size sit at bits 4, 8 and 16 and must be read back without disturbing
    // each other or the bold bit. With no size set, TextPercent answers 100.
    const quint32 f = (3u << 4) | (5u << 8) | (90u << 16) | fmtBold;
    EXPECT_EQ(ColourOf(f), 3);
    EXPECT_EQ(HighlightOf(f), 5);
    EXPECT_EQ(SizeCode(f), 90);
    EXPECT_EQ(TextPercent(f), 90);
    EXPECT_EQ(TextPercent(fmtBold), 100);
}

TEST(MarkupText, LinkAddressesMustBeComplete)
{
    // The scheme may be in capitals and the host may hold letters beyond ASCII, but something must
    // stand before the first slash, question mark or hash. A space, quote, angle bracket, bar or
    // U+2028 makes the address fail.
    struct Case {
        const char *url;
        bool valid;
    } const cases[] = {
        {"https://example.com/a?b#c", true}, {"HTTP://Example.com", true},  {"http://é.example", true},
        {"https://", false},                 {"https:///x", false},         {"https://#x", false},
        {"https://?x", false},               {"https://a b", false},        {"https://a|b", false},
        {"https://a\"b", false},             {"https://a<b>", false},       {"ftp://a", false},
        {"example.com", false},              {"https://a\xE2\x80\xA8", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ValidInlineUrl(U(c.url)), c.valid) << c.url;
    // A look-alike letter does not pass for part of the scheme.
    EXPECT_FALSE(ValidInlineUrl(U("httpſ://a")));
}
