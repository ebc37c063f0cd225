/*
 * Checks the way from formatted text to markup and back. A text comes with one format word for
 * each UTF-16 unit, is written as markup, and Parse must return the same text, formats and links.
 * Tables pin down the exact markup, the order of markers and the position of each unit; two random
 * tests then repeat the round trip on texts full of mark characters. Formats that cannot be
 * written are dropped and reported or cleared, while a link that cannot be written makes the
 * rebuild fail.
 */
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include <gtest/gtest.h>

using namespace markuptest;

namespace {

const QString kUrl = U("https://example.com/a");

// Short forms for building format words: the three inline flags sit below bit 3, the colour starts
// at bit 4, the highlight at bit 8 and the size at bit 16. Bit 3 belongs to none of them, and the
// cases use it as a format that cannot be written.
constexpr quint32 I = fmtItalic, B = fmtBold, Ul = fmtUnderline;
constexpr quint32 Colour(int c) { return quint32(c) << 4; }
constexpr quint32 High(int h) { return quint32(h) << 8; }
constexpr quint32 Size(int s) { return quint32(s) << 16; }

// 1-based words from a 0-based list.
TFormatWords OneBased(const TFormatWords &words)
{
    // Slot 0 is a filler, so that index i means the i-th unit, as in the words, links and
    // positions of the 1-based functions.
    TFormatWords out{0};
    out.append(words);
    return out;
}

} // namespace

// Missing words at the end count as no format, so one italic word for "ab" gives "*a*b". Bold
// stays open over a change of colour, which makes the tags overlap instead of nest. Italic
// directly followed by bold has no unambiguous spelling, so all formats of that text go and lossy
// is set.
TEST(MarkupWrite, FormattedTextBecomesMarkupThatReadsBack)
{
    struct Case {
        const char *text;
        TFormatWords fmt;
        const char *markup;
        bool lossy;
    } const cases[] = {
        {"a b", {I, 0, I}, "*a b*", false},
        {"a b", {I, 0, B}, "*a* **b**", false},
        {"bold it", {B, B, B, B, B, B | I, B | I}, "**bold *it***", false},
        {"ab", {B | Colour(1), B | Colour(2)}, "{red}**a{/red}{blue}b**{/blue}", false},
        {"x", {Size(110) | High(3) | Colour(1) | Ul | I}, "{tmbsize110}{=pink}{red}__*x*__{/red}{/=pink}{/tmbsize110}", false},
        {"a  ", {I, I, I}, "*a*  ", false},
        {"*a*", {}, "\\*a\\*", false},
        {"a*b", {}, "a*b", false},
        {"{red}", {}, "{red}", false},
        {"ab", {I, B}, "ab", true},
        {"a*", {I, I}, "*a\\**", false},
        {"ab", {I}, "*a*b", false},
        {"x", {Colour(7)}, "x", true},
        {"x", {Size(50)}, "x", true},
        {"x", {1u << 3}, "x", true},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of what is expected, so the call has to write the flag in both
        // outcomes.
        bool lossy = !c.lossy;
        const QString markup = MarkupFromFormatted(U(c.text), c.fmt, lossy, false);
        EXPECT_EQ(S(markup), c.markup) << c.text;
        EXPECT_EQ(lossy, c.lossy) << c.text;
    }
    // With the last argument true even a lone underscore is escaped, though it would read back
    // unescaped too.
    bool lossy = true;
    EXPECT_EQ(MarkupFromFormatted(U("a_b"), {}, lossy, true), U("a\\_b"));
    EXPECT_FALSE(lossy);
}

// A run of blanks gets the parts of the format that the characters on both sides have in common,
// and blanks at either end of the text get none. Line breaks, soft breaks and no-break spaces
// count as blanks.
TEST(MarkupWrite, BlanksTakeWhatTheirNeighboursShare)
{
    struct Case {
        const char *text;
        TFormatWords in, out;
    } const cases[] = {
        {"a b", {I, 0, I}, {I, I, I}},
        {"a b", {I, I, B}, {I, 0, B}},
        {" a ", {I, I, I}, {0, I, 0}},
        {"a\nb", {B, 0, B}, {B, B, B}},
        {"a\xE2\x80\xA8\xC2\xA0z", {Colour(2) | I, 0, 0, Colour(2) | B}, {Colour(2) | I, Colour(2), Colour(2), Colour(2) | B}},
        {"a b", {Size(90) | High(1), 0, Size(90) | High(2)}, {Size(90) | High(1), Size(90), Size(90) | High(2)}},
    };
    for (const Case &c : cases) {
        TFormatWords fmt = OneBased(c.in);
        TidySpaces(U(c.text), fmt);
        EXPECT_EQ(fmt, OneBased(c.out)) << c.text;
    }
    // Sizes are compared as whole values, not bit by bit: 90 and 110 share nothing, whereas a
    // bitwise AND of them would leave a size of 74.
    EXPECT_EQ(Shared(I | Colour(1) | Size(90), I | B | Colour(1) | Size(110)), I | Colour(1));
}

// The order from outside in is size, highlight, colour, underline, asterisks. Both functions take
// the format before and after a point and write only what differs, so from red to blue italic the
// asterisk is left alone.
TEST(MarkupWrite, MarkersOpenOutsideInAndCloseInsideOut)
{
    EXPECT_EQ(Asterisks(0), U(""));
    EXPECT_EQ(Asterisks(I | Ul), U("*"));
    EXPECT_EQ(Asterisks(B | I | Colour(3)), U("***"));
    EXPECT_EQ(OpenMarkers(0, Size(85) | High(5) | Colour(4) | Ul | B), U("{tmbsize85}{=orange}{orange}__**"));
    EXPECT_EQ(CloseMarkers(Size(85) | High(5) | Colour(4) | Ul | B, 0), U("**__{/orange}{/=orange}{/tmbsize85}"));
    EXPECT_EQ(CloseMarkers(Colour(1) | I, Colour(2) | I), U("{/red}"));
    EXPECT_EQ(OpenMarkers(Colour(1) | I, Colour(2) | I), U("{blue}"));
}

// Positions are 1-based. In "*a\**" the a is at 2, the escaped star at its backslash, 3, and the
// last entry, 6, is one past the end. RestoreLinks must move the positions along as it puts tags
// into the markup.
TEST(MarkupWrite, PositionsPointAtEachUnitsOwnRepresentation)
{
    TIntArray pos;
    EXPECT_EQ(Serialize(U("a*"), OneBased({I, I}), true, pos), U("*a\\**"));
    EXPECT_EQ(pos, (TIntArray{0, 2, 3, 6}));

    QString markup = Serialize(U("ab"), OneBased({B, 0}), false, pos);
    RestoreLinks(markup, U("ab"), {QString(), kUrl, QString()}, pos);
    EXPECT_EQ(markup, U("**") + LinkStart(kUrl) + U("a**{/link}b"));
    EXPECT_EQ(pos[1], 3 + int(LinkStart(kUrl).size()));
    EXPECT_EQ(markup.mid(pos[2] - 1), U("b"));
}

// The words are passed in and out: after a successful rebuild they hold what the markup really
// says, which may be all zero.
TEST(MarkupWrite, RebuildKeepsLinksOrSaysItCannot)
{
    const QString text = U("go *now*");
    TFormatWords fmt = OneBased({0, 0, 0, B, B, B, B, B});
    const TLinkArray links = {QString(), kUrl, kUrl, QString(), QString(), kUrl, kUrl, QString(), QString()};
    QString markup;
    TIntArray pos;
    ASSERT_TRUE(RebuildEditedParagraph(text, fmt, links, markup, pos));
    const TParsed back = Parse(markup);
    EXPECT_EQ(back.Text, text);
    EXPECT_EQ(back.Fmt, fmt);
    EXPECT_EQ(back.Links, links);
    for (int i = 1; i <= text.size(); ++i) {
        // An escaped unit is pointed at by its backslash, so either character is right.
        const QChar at = markup[pos[i] - 1];
        EXPECT_TRUE(at == text[i - 1] || at == u'\\') << i;
    }

    // Formatting that cannot be written is dropped; an address that cannot
    // be written fails the whole rebuild.
    fmt = OneBased({I, B});
    ASSERT_TRUE(RebuildEditedParagraph(U("ab"), fmt, {}, markup, pos));
    EXPECT_EQ(markup, U("ab"));
    EXPECT_EQ(fmt, OneBased({0, 0}));
    fmt = OneBased({0, 0});
    EXPECT_FALSE(RebuildEditedParagraph(U("ab"), fmt, {QString(), U("ftp://x.y"), QString()}, markup, pos));
}

// An address without a scheme gives the text back untouched, not even escaped.
TEST(MarkupWrite, InlineLinkWrapsEscapedText)
{
    EXPECT_EQ(InlineLink(U("see *this*"), kUrl), LinkStart(kUrl) + U("see \\*this\\*{/link}"));
    EXPECT_EQ(InlineLink(U("see *this*"), U("example.com")), U("see *this*"));
    EXPECT_EQ(InlineLink(QString(), kUrl), QString());
    const TParsed back = Parse(InlineLink(U("a_{b}"), kUrl));
    EXPECT_EQ(back.Text, U("a_{b}"));
    EXPECT_EQ(back.Links.mid(1), TLinkArray(5, kUrl));
    // A trailing backslash would escape the closing tag; it stays outside.
    EXPECT_EQ(InlineLink(U("a\\"), kUrl), LinkStart(kUrl) + U("a{/link}\\"));
    const TParsed slash = Parse(InlineLink(U("a\\"), kUrl));
    EXPECT_EQ(slash.Text, U("a\\"));
    EXPECT_EQ(slash.Links[1], kUrl);
}

namespace {

// The two bases follow the callers: MarkupFromFormatted takes words from 0, RebuildEditedParagraph
// takes links from 1.
struct Generated {
    QString text;
    TFormatWords fmt;  // 0-based
    TLinkArray links;  // 1-based
};

quint32 RandomWord(Rng &rng)
{
    quint32 f = quint32(rng.Below(8));
    if (rng.Chance(30))
        f |= Colour(1 + rng.Below(5));
    if (rng.Chance(25))
        f |= High(1 + rng.Below(5));
    if (rng.Chance(20)) {
        // Draws 80 to 120 without 100: 99 stays, 100 becomes 101 and 119 becomes 120.
        int size = 80 + rng.Below(40);
        if (size >= 100)
            ++size;
        f |= Size(size);
    }
    return f;
}

Generated RandomFormattedText(Rng &rng, bool withLinks)
{
    // Many pieces look like marks, tags or escapes, alone or once joined, so the text must come
    // back literally and not be read as markup.
    static const QStringList fragments = {
        U("word"), U("a"), U("Z"), U(" "), U(" "), U("  "), U("*"), U("**"), U("_"), U("__"), U("{"), U("}"),
        U("{red}"), U("{/red}"), U("\\"), U("😀"), U("\xE2\x80\xA8"), U("\xC2\xA0"), U("\t"), U("1."),
        U("{link:aHR0cHM6Ly9hLmI=}"), U("{/link}"), U("é"), U("->"), U("#"),
    };
    static const QStringList urls = {U("https://a.b/1"), U("http://c.d/é?x=1&y=2"), U("https://e.f/#frag")};
    Generated g;
    g.links.append(QString());
    const int runs = 1 + rng.Below(8);
    for (int r = 0; r < runs; ++r) {
        const quint32 word = rng.Chance(30) ? 0 : RandomWord(rng);
        const QString link = withLinks && rng.Chance(30) ? urls[rng.Below(int(urls.size()))] : QString();
        const int count = 1 + rng.Below(4);
        for (int k = 0; k < count; ++k) {
            const QString fragment = fragments[rng.Below(int(fragments.size()))];
            g.text += fragment;
            // A fragment can have several units, the emoji two, and each gets its own entry, so
            // both lists stay in step with the text.
            for (qsizetype u = 0; u < fragment.size(); ++u) {
                g.fmt.append(word);
                g.links.append(link);
            }
        }
    }
    return g;
}

} // namespace

TEST(MarkupWrite, WritingThenParsingGivesTheSameTextAndFormats)
{
    Rng rng(7340033);
    int exact = 0;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        const Generated g = RandomFormattedText(rng, false);
        const bool escape = rng.Chance(50);
        bool lossy = false;
        const QString markup = MarkupFromFormatted(g.text, g.fmt, lossy, escape);
        TFormatWords expected = OneBased(g.fmt);
        // The writer moves formats off or onto blanks, so the expected words need the same
        // treatment; after a loss they are all zero, as nothing is kept in part.
        TidySpaces(g.text, expected);
        if (lossy)
            expected.fill(0);
        else
            ++exact;
        const TParsed back = Parse(markup);
        ASSERT_EQ(back.Text, g.text) << S(markup);
        ASSERT_EQ(back.Fmt, expected) << S(g.text) << " -> " << S(markup);
    }
    // The loss is the rare way out, not the usual one.
    EXPECT_GT(exact, rounds * 3 / 4);
}

TEST(MarkupWrite, RebuildingWithLinksReadsBackOrFails)
{
    Rng rng(99991);
    int rebuilt = 0;
    const int rounds = 2000;
    for (int round = 0; round < rounds; ++round) {
        const Generated g = RandomFormattedText(rng, true);
        TFormatWords fmt = OneBased(g.fmt);
        QString markup;
        TIntArray pos;
        if (!RebuildEditedParagraph(g.text, fmt, g.links, markup, pos))
            continue;
        ++rebuilt;
        const TParsed back = Parse(markup);
        // The formats are compared with the words as the rebuild left them, not with the generated
        // ones, since it may have changed them.
        ASSERT_EQ(back.Text, g.text) << S(markup);
        ASSERT_EQ(back.Fmt, fmt) << S(markup);
        ASSERT_EQ(back.Links, g.links) << S(markup);
        // The filler in slot 0, one entry for each unit and the end position.
        ASSERT_EQ(pos.size(), g.text.size() + 2);
        for (int i = 1; i <= g.text.size(); ++i)
            ASSERT_TRUE(back.Src[i] == pos[i] || (markup[pos[i] - 1] == u'\\' && back.Src[i] == pos[i] + 1))
                << S(markup) << " unit " << i;
    }
    // Guards against a rebuild that refuses nearly everything and so skips the checks above: more
    // than 1500 of the 2000 rounds must get through.
    EXPECT_GT(rebuilt, rounds * 3 / 4);
}
