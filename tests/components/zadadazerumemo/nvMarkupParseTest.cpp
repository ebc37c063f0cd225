/*
 * Checks the inline parser from its tag reader and closer searches up to the joined runs. Parse
 * turns markup into visible characters, with a format word, a link and a source position for each.
 * Positions in the markup count from 1, and Fmt, Links and Src hold an extra entry at index 0.
 * ReferenceParseCore repeats the inline rules as a plain walk, and the last test holds ParseCore
 * against it on random markup.
 */
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include <gtest/gtest.h>

using namespace markuptest;

namespace {

const QString kUrl = U("https://example.com/a");

} // namespace

TEST(MarkupParse, InlineMarksPairUnderTheFlankingRules)
{
    // A run of stars closes what it stands for: in ***a* b** the single star ends the italics and
    // the double star the bold. In *a** the double star cannot close italics, so it stays as text
    // and the italics run to the end. Tag words are read in capitals or small letters, and a
    // second colour inside a first one stays as text.
    struct Case {
        const char *markup, *visible;
    } const cases[] = {
        {"*a*", "[I:a]"},
        {"**a**", "[B:a]"},
        {"***a***", "[IB:a]"},
        {"****a****", "****a****"},
        {"* a*", "* a*"},
        {"*a *", "*a *"},
        {"a*b*c", "a[I:b]c"},
        {"2*3*4", "2[I:3]4"},
        {"*a**", "[I:a**]"},
        {"**a*", "**a*"},
        {"*a**b*", "[I:a**b]"},
        {"***a* b**", "[IB:a][B: b]"},
        {"**bold *both* bold**", "[B:bold ][IB:both][B: bold]"},
        {"*it **both** it*", "[I:it ][IB:both][I: it]"},
        {"*a\nb*", "[I:a\nb]"},
        {"*a\xC2\xA0*", "*a\xC2\xA0*"},
        {"*a\xE2\x80\xA8*b*", "[I:a\xE2\x80\xA8*b]"},
        {"__a__", "[U:a]"},
        {"___a___", "___a___"},
        {"_a_", "_a_"},
        {"snake__case__x", "snake[U:case]x"},
        {"__a *b*__", "[U:a ][IU:b]"},
        {"\\*a\\*", "*a*"},
        {"\\_\\_a\\_\\_", "__a__"},
        {"a\\x", "a\\x"},
        {"a\\", "a\\"},
        {"\\\\*a*", "\\*a*"},
        {"*a\\*", "*a*"},
        {"{red}a{/red}", "[c1:a]"},
        {"{RED}a{/red}", "[c1:a]"},
        {"{red}a{/ReD}", "[c1:a]"},
        {"{red}a", "{red}a"},
        {"{/red}", "{/red}"},
        {"{red}{blue}a{/blue}{/red}", "[c1:{blue}a{/blue}]"},
        {"{red}a{/red}{blue}b{/blue}", "[c1:a][c2:b]"},
        {"{=pink}x{/=pink}", "[h3:x]"},
        {"{=PURPLE}x{/=purple}", "{=PURPLE}x{/=purple}"},
        {"{tmbsize110}a{/tmbsize110}", "[s110:a]"},
        {"{tmbsize100}a{/tmbsize100}", "{tmbsize100}a{/tmbsize100}"},
        {"{tmbsize79}a{/tmbsize79}", "{tmbsize79}a{/tmbsize79}"},
        {"{tmbsize090}a{/tmbsize090}", "{tmbsize090}a{/tmbsize090}"},
        {"{tmbsize+90}a{/tmbsize+90}", "{tmbsize+90}a{/tmbsize+90}"},
        {"\\{red}a{/red}", "{red}a{/red}"},
        {"{red}a\\{/red}", "[c1:a{/red}]"},
        {"{tmbsize90}{=yellow}{purple}__*x*__{/purple}{/=yellow}{/tmbsize90}", "[IUc5h1s90:x]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S(DescribeMarkup(U(c.markup))), c.visible) << c.markup;
}

TEST(MarkupParse, HiddenLinksNeedAValidAddressAndAClosingTag)
{
    const QString open = LinkStart(kUrl);
    EXPECT_EQ(open, U("{link:aHR0cHM6Ly9leGFtcGxlLmNvbS9h}"));
    const QString linked = QStringLiteral("[L=") + kUrl + u':';
    // An address that fails leaves its opening tag as text, yet the closing tag is hidden all the
    // same. A valid opening tag without a closing one is hidden and links nothing. A second
    // opening tag ends the first link, so a and b get different addresses.
    struct Case {
        QString markup, visible;
    } const cases[] = {
        {open + U("here{/link} after"), linked + U("here] after")},
        {U("**") + open + U("word**{/link}x"), QStringLiteral("[BL=") + kUrl + U(":word]x")},
        {open + U("here"), U("here")},
        {U("{link:!!}x{/link}"), U("{link:!!}x")},
        {U("{link:aHR0cHM6Ly9leGFtcGxlLmNvbS9h"), U("{link:aHR0cHM6Ly9leGFtcGxlLmNvbS9h")},
        // Unpadded, whitespace inside, and addresses that fail the test.
        {U("{link:aHR0cHM6Ly9hLmI}x{/link}"), U("{link:aHR0cHM6Ly9hLmI}x")},
        {U("{link:aHR0 cHM6}x{/link}"), U("{link:aHR0 cHM6}x")},
        {LinkStart(U("ftp://a.b")) + U("x{/link}"), LinkStart(U("ftp://a.b")) + U("x")},
        {U("\\") + open + U("x{/link}"), open + U("x")},
        {U("a{/link}b"), U("ab")},
        {open + U("a") + LinkStart(U("https://b.c")) + U("b{/link}"), linked + U("a][L=https://b.c:b]")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S(DescribeMarkup(c.markup)), S(c.visible)) << S(c.markup);
}

TEST(MarkupParse, SourceIndexesPointIntoTheMarkup)
{
    // Src names the character itself and not the backslash before it: in the first case the
    // escaped star is at 5. In the link case the opening tag takes 35 units after the x, which
    // puts a at 37, and c comes after the 7 units of the closing tag, at 46.
    struct Case {
        QString markup;
        QList<int> src;
    } const cases[] = {
        {U("**a\\*b**"), {0, 3, 5, 6}},
        {U("x") + LinkStart(kUrl) + U("ab{/link}c"), {0, 1, 37, 38, 46}},
        {U("{red}\\{x{/red}"), {0, 7, 8}},
    };
    for (const Case &c : cases) {
        const TParsed parsed = Parse(c.markup);
        EXPECT_EQ(parsed.Src, c.src) << S(c.markup);
        ASSERT_EQ(parsed.Fmt.size(), parsed.Text.size() + 1);
        ASSERT_EQ(parsed.Links.size(), parsed.Text.size() + 1);
        for (qsizetype i = 1; i < parsed.Src.size(); ++i)
            EXPECT_EQ(c.markup[parsed.Src[i] - 1], parsed.Text[i - 1]);
    }
}

TEST(MarkupParse, ReadTagAcceptsOnlyKnownWords)
{
    // Both p and next count from 1, and next is the place after the closing brace, 6 for {red}.
    // Kind 0 is a colour, 1 a highlight and 2 a size. Sizes 80 and 120 pass, 100 and 121 do not. A
    // refusal sets kind and value to 0, closing to false and next to p.
    struct Case {
        const char *text;
        int p;
        bool ok;
        int kind, value;
        bool closing;
        int next;
    } const cases[] = {
        {"{red}", 1, true, 0, 1, false, 6},
        {"x{/=Blue}y", 2, true, 1, 4, true, 10},
        {"{tmbsize120}", 1, true, 2, 120, false, 13},
        {"{tmbsize80}", 1, true, 2, 80, false, 12},
        {"{tmbsize100}", 1, false, 0, 0, false, 1},
        {"{tmbsize121}", 1, false, 0, 0, false, 1},
        {"{ red}", 1, false, 0, 0, false, 1},
        {"{red", 1, false, 0, 0, false, 1},
        {"{/tmbsize110}", 1, true, 2, 110, true, 14},
        {"{=}", 1, false, 0, 0, false, 1},
        {"{/}", 1, false, 0, 0, false, 1},
        {"red}", 1, false, 0, 0, false, 1},
        {"{red}", 0, false, 0, 0, false, 0},
        {"{red}", 9, false, 0, 0, false, 9},
    };
    for (const Case &c : cases) {
        // These start values differ from what a refusal must give, so a result left unwritten is
        // noticed.
        int kind = -1, value = -1, next = -1;
        bool closing = true;
        EXPECT_EQ(ReadTag(U(c.text), c.p, kind, value, closing, next), c.ok) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(closing, c.closing) << c.text;
        EXPECT_EQ(next, c.next) << c.text;
    }
}

TEST(MarkupParse, CloserSearchesLookAheadForAFittingRun)
{
    // The search begins at from, counted from 1. One star is enough for n = 3, because three stars
    // can be closed one format at a time, as in ***a* b**; n = 2 does not accept a single star.
    // Runs of four stars, escaped stars and runs after a space or at the start of the text do not
    // close.
    struct Case {
        const char *text;
        int from, n;
        bool star, under;
    } const cases[] = {
        {"a*", 1, 1, true, false},   {"a*", 1, 2, false, false},  {"a*", 1, 3, true, false},
        {"a**", 1, 2, true, false},  {"a****", 1, 1, false, false}, {"a *", 1, 1, false, false},
        {"a\\*", 1, 1, false, false}, {"*", 1, 1, false, false},  {"a__", 1, 1, false, true},
        {"a___", 1, 1, false, false}, {"a\\__", 1, 1, false, false}, {" __", 1, 1, false, false},
        {"x a*b", 3, 1, true, false}, {"a*", 3, 1, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HasCloser(U(c.text), c.from, c.n), c.star) << c.text;
        EXPECT_EQ(HasUnderCloser(U(c.text), c.from), c.under) << c.text;
    }
}

TEST(MarkupParse, RunsJoinEqualFormatAndLink)
{
    // The bold reaches over b and c, but the link starts between them, so they become two runs.
    const TFmtRuns runs = ParseRuns(U("a **b") + LinkStart(kUrl) + U("c**{/link}d"));
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0].Text, U("a "));
    EXPECT_EQ(runs[1].Text, U("b"));
    EXPECT_EQ(runs[1].Fmt, fmtBold);
    EXPECT_EQ(runs[2].Text, U("c"));
    EXPECT_EQ(runs[2].Link, kUrl);
    EXPECT_EQ(runs[3].Text, U("d"));
    EXPECT_TRUE(runs[3].Link.isEmpty());
    EXPECT_TRUE(ParseRuns(QString()).isEmpty());
    // Paragraph marks are not the parser's business.
    ASSERT_EQ(ParseRuns(U("#> *T*")).size(), 2);
    EXPECT_EQ(ParseRuns(U("#> *T*"))[0].Text, U("#> "));
}

namespace {

// The inline pass as its rules read, one look-ahead walk per opener, to
// check the table-driven parser against.
TParsed ReferenceParseCore(const QString &s)
{
    TParsed out;
    out.Fmt.append(0);
    out.Src.append(0);
    // Bit 0 is italic, bit 1 bold and bit 2 underline; colour starts at bit 4, highlight at bit 8
    // and size at bit 16. Zero in one of these groups means that nothing is set there.
    quint32 f = 0;
    const int n = int(s.size());
    auto put = [&](QChar c, int index) {
        out.Text += c;
        out.Fmt.append(f);
        out.Src.append(index);
    };
    int k = 1;
    while (k <= n) {
        const QChar c = s[k - 1];
        // A backslash is no markup character itself, so of two backslashes before a star the first
        // is text and the second escapes the star. At the end of the text there is nothing to
        // escape and it stays.
        if (c == u'\\' && k < n && IsMarkupChar(s[k])) {
            put(s[k], k + 1);
            k += 2;
        } else if (c == u'{') {
            int kind, value, next;
            bool closing;
            bool taken = false;
            if (ReadTag(s, k, kind, value, closing, next)) {
                const int shift = kind == 0 ? 4 : kind == 1 ? 8 : 16;
                const quint32 mask = (kind == 2 ? 0xFFu : 0xFu) << shift;
                const int cur = int((f & mask) >> shift);
                const QString closer = CloseTag(kind, value);
                if (closing && value == cur) {
                    f &= ~mask;
                    taken = true;
                } else if (!closing && cur == 0 && s.indexOf(closer, next - 1, Qt::CaseInsensitive) >= 0) {
                    // Opening needs an unset group and a closing tag somewhere ahead. That search
                    // does not notice a backslash: in {red}a\{/red} the escaped tag lets the
                    // colour open, is then read as text, and red runs to the end.
                    f |= quint32(value) << shift;
                    taken = true;
                }
                if (taken)
                    k = next;
            }
            if (!taken) {
                put(c, k);
                ++k;
            }
        } else if (c == u'_' || c == u'*') {
            int r = 0;
            while (k + r <= n && s[k + r - 1] == c)
                ++r;
            // Both ends of the text count as spaces, so a run at the start cannot close and one at
            // the end cannot open.
            const QChar before = k > 1 ? s[k - 2] : QChar(u' ');
            const QChar after = k + r <= n ? s[k + r - 1] : QChar(u' ');
            bool done = false;
            if (c == u'_' && r == 2) {
                if (!IsSpaceW(before) && (f & 4)) {
                    f &= ~4u;
                    done = true;
                } else if (!IsSpaceW(after) && !(f & 4) && HasUnderCloser(s, k + r)) {
                    f |= 4;
                    done = true;
                }
            } else if (c == u'*' && r <= 3) {
                const quint32 bits = r == 1 ? 1 : r == 2 ? 2 : 3;
                // Closing is tried before opening, so the second star of a*b*c, with a letter on
                // both sides, ends the italics. Three stars close when either format is on and
                // clear both, but open just when both are off.
                if (!IsSpaceW(before) && (f & bits)) {
                    f &= ~bits;
                    done = true;
                } else if (!IsSpaceW(after) && !(f & bits) && HasCloser(s, k + r, r)) {
                    f |= bits;
                    done = true;
                }
            }
            if (!done)
                for (int i = 0; i < r; ++i)
                    put(c, k + i);
            // The run is passed as a whole, so four stars are not tried again as shorter runs.
            k += r;
        } else {
            put(c, k);
            ++k;
        }
    }
    return out;
}

} // namespace

TEST(MarkupParse, LookAheadTablesAgreeWithTheWalks)
{
    // Link tags are left out, since the walk above does not know them. Stars and underscores come
    // singly and in pairs so that neighbours build longer runs.
    const QStringList fragments = {U("a"), U(" "), U("*"), U("**"), U("_"), U("__"), U("\\"), U("{red}"),
                                U("{/red}"), U("{/RED}"), U("{=blue}"), U("{/=blue}"), U("\n"), U("b"),
                                U("{tmbsize90}"), U("{/tmbsize90}"), U("\xC2\xA0"), U("{")};
    Rng rng(20240611);
    for (int round = 0; round < 4000; ++round) {
        QString s;
        const int count = 1 + rng.Below(24);
        for (int i = 0; i < count; ++i)
            s += fragments[rng.Below(int(fragments.size()))];
        const TParsed fast = ParseCore(s);
        const TParsed slow = ReferenceParseCore(s);
        ASSERT_EQ(fast.Text, slow.Text) << S(s);
        ASSERT_EQ(fast.Fmt, slow.Fmt) << S(s);
        ASSERT_EQ(fast.Src, slow.Src) << S(s);
    }
}
