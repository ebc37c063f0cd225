/*
 * Runs the formatting commands on small markup strings and checks the rewritten text, the
 * selection handed back, the changed flag and the message. One table drives every command through
 * RunCommand, and further tables check what SelectionStyle and SelectionPercent report. The last
 * test builds random markup, applies a command, then applies it again to the selection the first
 * call returned, and expects the parsed text and formats to be as before. Selections are counted
 * in whole characters, marks included, so a character beyond U+FFFF counts as one although it
 * takes two UTF-16 units.
 */
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

using namespace markuptest;

namespace {

const QString kUrl = U("https://example.com/a");
// Expected when a mark cannot be added without disturbing its neighbours: italic on the a of
// a**b** must leave both text and selection as they were.
const QString kTangled =
    U("The formatting there is too tangled to change automatically. Please adjust the marks by hand.");

enum Kind { Bold, Italic, Underline, Colour, Highlight, Size, Link };

// The defaults let a table row name only what its command reads: {Bold} needs nothing more,
// Colour, Highlight and Size read value, and Link reads url.
struct Command {
    Kind kind;
    int value = 0;
    QString url = QString();
};

QString RunCommand(const Command &c, const QString &markup, int start, int len, int &newStart, int &newLen,
            bool &changed, QString &msg)
{
    changed = false;
    switch (c.kind) {
    case Bold:
        return ToggleFormat(markup, start, len, fmtBold, newStart, newLen, changed, msg);
    case Italic:
        return ToggleFormat(markup, start, len, fmtItalic, newStart, newLen, changed, msg);
    case Underline:
        return ToggleFormat(markup, start, len, fmtUnderline, newStart, newLen, changed, msg);
    case Colour:
        return SetTextColour(markup, start, len, c.value, newStart, newLen, changed, msg);
    case Highlight:
        return SetHighlight(markup, start, len, c.value, newStart, newLen, changed, msg);
    case Size:
        return SetTextPercent(markup, start, len, c.value, newStart, newLen, changed, msg);
    case Link: {
        // SetInlineLink has no changed argument, so the flag is worked out by comparing the texts;
        // a refused link returns the markup as it came and counts as unchanged.
        const QString result = SetInlineLink(markup, start, len, c.url, newStart, newLen, msg);
        changed = result != markup;
        return result;
    }
    }
    return markup;
}

} // namespace

TEST(MarkupFormat, CommandsRewriteTheSelectedText)
{
    const QString ls = LinkStart(kUrl);
    // Link rows add this length to the expected start: the selection stays on the linked words,
    // which move right by the whole opening tag. For "see here" that is 4 + lsLen.
    const int lsLen = int(ls.size());
    // Positions on both sides count marks as text. In **abc** the selection 3, 1 is the b; italic
    // gives **a*b*c**, where the b has moved to 4. A colour covering only part of the selection is
    // spread over all of it, while one that already covers everything is taken off. Size sets
    // rather than toggles: 90 on text at 90 changes nothing, and 100 removes the tag.
    struct Case {
        QString markup;
        int start, len;
        Command command;
        QString result;
        int newStart, newLen;
        QString msg;
    } const cases[] = {
        {U("a b c"), 0, 3, {Bold}, U("**a b** c"), 2, 3, U("")},
        {U("**a b** c"), 2, 3, {Bold}, U("a b c"), 0, 3, U("")},
        {U("**abc**"), 3, 1, {Italic}, U("**a*b*c**"), 4, 1, U("")},
        {U("**abc**"), 2, 3, {Italic}, U("***abc***"), 3, 3, U("")},
        {U("a   b"), 1, 3, {Italic}, U("a   b"), 1, 3, U("")},
        {U("ab"), 0, 0, {Bold}, U("ab"), 0, 0, U("")},
        {U("{red}a{/red}b"), 5, 8, {Colour, 1}, U("{red}ab{/red}"), 5, 2, U("")},
        {U("{red}ab{/red}"), 5, 2, {Colour, 1}, U("ab"), 0, 2, U("")},
        {U("{red}a{/red}"), 5, 1, {Colour, 7}, U("a"), 0, 1, U("")},
        {U("{red}a{/red}"), 5, 1, {Colour, 2}, U("{blue}a{/blue}"), 6, 1, U("")},
        {U("ab"), 0, 2, {Highlight, 3}, U("{=pink}ab{/=pink}"), 7, 2, U("")},
        {U("abc"), 0, 3, {Size, 110}, U("{tmbsize110}abc{/tmbsize110}"), 12, 3, U("")},
        {U("{tmbsize110}abc{/tmbsize110}"), 12, 3, {Size, 100}, U("abc"), 0, 3, U("")},
        {U("abc"), 0, 3, {Size, 100}, U("abc"), 0, 3, U("")},
        {U("{tmbsize90}a{/tmbsize90}"), 11, 1, {Size, 90}, U("{tmbsize90}a{/tmbsize90}"), 11, 1, U("")},
        {U("\xE2\x96\xA3 Picture: p"), 0, 12, {Size, 110}, U("\xE2\x96\xA3 Picture: p"), 0, 12, U("")},
        {U("\xE2\x96\xA3 Picture: p"), 11, 1, {Bold}, U("\xE2\x96\xA3 Picture: **p**"), 13, 1, U("")},
        // Across a paragraph break: prefixes stay, each paragraph is marked.
        {U("#> one\ntwo"), 4, 5, {Bold}, U("#> o**ne**\n**tw**o"), 6, 9, U("")},
        {U("-> cen <-"), 3, 3, {Italic}, U("-> *cen* <-"), 4, 3, U("")},
        {U("\tab\n\tcd"), 0, 7, {Underline}, U("\t__ab__\n\t__cd__"), 0, 13, U("")},
        {U("a*b"), 0, 1, {Italic}, U("*a*\\*b"), 1, 1, U("")},
        {U("a**b**"), 0, 1, {Italic}, U("a**b**"), 0, 1, kTangled},
        {U("a\xE2\x80\xA8" "b"), 0, 3, {Bold}, U("**a\xE2\x80\xA8" "b**"), 2, 3, U("")},
        // Characters beyond U+FFFF before and inside the selection.
        {U("\xF0\x9F\x98\x80 a\xF0\x9F\x98\x80" "b"), 2, 2, {Bold}, U("\xF0\x9F\x98\x80 **a\xF0\x9F\x98\x80**b"), 4, 2, U("")},
        {U("\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80x"), 2, 2, {Colour, 5}, U("\xF0\x9F\x98\x80\n{purple}\xF0\x9F\x98\x80x{/purple}"), 10, 2, U("")},
        {U("\xF0\x9F\x98\x80" "a\xF0\x9F\x98\x80"), 1, 2, {Size, 90}, U("\xF0\x9F\x98\x80{tmbsize90}a\xF0\x9F\x98\x80{/tmbsize90}"), 12, 2, U("")},
        {U("x\xF0\x9F\x98\x80y"), 0, 3, {Highlight, 1}, U("{=yellow}x\xF0\x9F\x98\x80y{/=yellow}"), 9, 3, U("")},
        // Links.
        {U("see here"), 4, 4, {Link, 0, kUrl}, U("see ") + ls + U("here{/link}"), 4 + lsLen, 4, U("")},
        {U("a\nb"), 0, 3, {Link, 0, kUrl}, U("a\nb"), 0, 3, U("Select text within one paragraph.")},
        {U("ab"), 1, 0, {Link, 0, kUrl}, U("ab"), 1, 0, U("Select the text to link.")},
        {U("ab"), 0, 2, {Link, 0, U("example.com")}, U("ab"), 0, 2, U("Enter a complete website address.")},
        {U("**b**"), 2, 1, {Link, 0, kUrl}, U("**") + ls + U("b**{/link}"), 2 + lsLen, 1, U("")},
        {U("\xF0\x9F\x98\x80x"), 1, 1, {Link, 0, kUrl}, U("\xF0\x9F\x98\x80") + ls + U("x{/link}"), 1 + lsLen, 1, U("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.markup));
        // The impossible selection and the stale message show that a command writes its outputs
        // even when it changes nothing: such rows expect the caller's own selection back, and
        // successful ones an empty message.
        int newStart = -1, newLen = -1;
        bool changed = false;
        QString msg = U("stale");
        const QString result = RunCommand(c.command, c.markup, c.start, c.len, newStart, newLen, changed, msg);
        EXPECT_EQ(S(result), S(c.result));
        EXPECT_EQ(changed, result != c.markup);
        EXPECT_EQ(newStart, c.newStart);
        EXPECT_EQ(newLen, c.newLen);
        EXPECT_EQ(S(msg), S(c.msg));
    }
}

TEST(MarkupFormat, SizeOutsideTheRangeIsRefused)
{
    int newStart, newLen;
    bool changed;
    QString msg;
    // 79 and 121 sit just outside the accepted 80 to 120. ADD_FAILURE is reached only if no
    // exception came, and being non-fatal it lets the remaining sizes run.
    for (int percent : {79, 121, 130, 0, -5}) {
        try {
            SetTextPercent(U("abc"), 0, 3, percent, newStart, newLen, changed, msg);
            ADD_FAILURE() << percent;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), U("Choose a text size between 80% and 120%."));
        }
    }
}

TEST(MarkupFormat, SelectionStyleAndPercentDescribeTheSelection)
{
    const QString ls = LinkStart(kUrl);
    // Only what the whole selection shares is reported: *a **b*** gives italic alone, and a link
    // covering just part of the selection leaves linked false. With length 0 the place of the
    // caret decides: in **ab** position 0 gives nothing, while position 3, after the a, gives
    // bold. Colour 1 is expected as the value 1 shifted to bit 4.
    struct StyleCase {
        QString markup;
        int start, len;
        quint32 fmt;
        bool centred, linked;
    } const styles[] = {
        {U("**ab**"), 0, 0, 0, false, false},
        {U("**ab**"), 3, 0, fmtBold, false, false},
        {U("x\n**ab**"), 2, 0, 0, false, false},
        {U("-> *x* <-"), 3, 3, fmtItalic, true, false},
        {U("a **b**"), 0, 7, 0, false, false},
        {U("*a **b***"), 0, 9, fmtItalic, false, false},
        {ls + U("w{/link}"), int(ls.size()) + 1, 0, 0, false, true},
        {U("a ") + ls + U("w{/link}"), 0, 3 + int(ls.size()), 0, false, false},
        {U("\xF0\x9F\x98\x80{red}x{/red}"), 7, 0, quint32(1) << 4, false, false},
        {U(""), 0, 0, 0, false, false},
        {U("\xF0\x9F\x98\x80**\xF0\x9F\x98\x80" "a**"), 3, 2, fmtBold, false, false},
        {U("\xF0\x9F\x98\x80 -> \xF0\x9F\x98\x80 <-\nb"), 0, 2, 0, false, false},
    };
    for (const StyleCase &c : styles) {
        // Both start true so that rows expecting false fail if SelectionStyle leaves them
        // unwritten.
        bool centred = true, linked = true;
        EXPECT_EQ(SelectionStyle(c.markup, c.start, c.len, centred, linked), c.fmt) << S(c.markup);
        EXPECT_EQ(centred, c.centred) << S(c.markup);
        EXPECT_EQ(linked, c.linked) << S(c.markup);
    }
    // A percent of 0 stands for mixed sizes, as where a is at 90 and the b after it has no tag;
    // untagged text alone gives 100. The picture line does not count towards the mix, so that row
    // still gives 110.
    struct PercentCase {
        const char *markup;
        int start, len, percent;
    } const percents[] = {
        {"{tmbsize90}a{/tmbsize90} b", 0, 26, 0},
        {" ", 0, 1, 100},
        {"{tmbsize90}a{/tmbsize90}", 0, 24, 90},
        {"{tmbsize90}a{/tmbsize90}", 0, 0, 100},
        {"\xE2\x96\xA3 Picture: x\n{tmbsize110}a{/tmbsize110}", 0, 40, 110},
        {"\xF0\x9F\x98\x80{tmbsize85}\xF0\x9F\x98\x80{/tmbsize85}", 1, 12, 85},
    };
    for (const PercentCase &c : percents)
        EXPECT_EQ(SelectionPercent(U(c.markup), c.start, c.len), c.percent) << c.markup;
}

namespace {

// Random paragraphs whose words never hold the field under test, so that a
// toggle adds it and the second toggle takes it away again.
QString RandomMarkup(Rng &rng, quint32 withoutMask)
{
    // The lone *, _ and { are meant as plain text, so MarkupFromFormatted has to write them in a
    // way that reads back as characters and not as marks.
    static const QStringList fragments = {U("word"), U("a"), U(" "), U(" "), U("\xF0\x9F\x98\x80"), U("*"),
                                       U("_"), U("{"), U("\xE2\x80\xA8"), U("\xC2\xA0"), U("x"), U("\t")};
    static const QStringList prefixes = {U(""), U(""), U("#> "), U("\t"), U("<- "), U("##>> ")};
    QStringList paras;
    for (int p = rng.Below(3); p >= 0; --p) {
        QString text;
        TFormatWords fmt;
        for (int k = 1 + rng.Below(10); k > 0; --k) {
            const QString fragment = fragments[rng.Below(int(fragments.size()))];
            quint32 word = quint32(rng.Below(8));
            if (rng.Chance(20))
                word |= quint32(1 + rng.Below(5)) << 4;
            if (rng.Chance(15))
                word |= quint32(1 + rng.Below(5)) << 8;
            // Cleared last, after every field has been filled. If red text stayed in a colour
            // round, the first call would turn it blue and the second would remove the blue, and
            // the red would be lost.
            word &= ~withoutMask;
            text += fragment;
            // Formats are held per UTF-16 unit, so both halves of a surrogate pair get the same
            // word.
            for (qsizetype u = 0; u < fragment.size(); ++u)
                fmt.append(word);
        }
        bool lossy = false;
        QString para = prefixes[rng.Below(int(prefixes.size()))] + MarkupFromFormatted(text, fmt, lossy, false);
        if (rng.Chance(15))
            para = U("-> ") + para + U(" <-");
        paras << para;
    }
    return paras.join(u'\n');
}

} // namespace

TEST(MarkupFormat, ToggleTwiceGivesTheOriginalBack)
{
    Rng rng(31337);
    int roundTrips = 0;
    for (int round = 0; round < 3000; ++round) {
        const int which = rng.Below(5);
        const quint32 masks[] = {fmtItalic, fmtBold, fmtUnderline, fmtColourMask, fmtHighlightMask};
        const QString markup = RandomMarkup(rng, masks[which]);
        // The index is one-based, so size + 1 means the end of the text and yields the number of
        // characters: 3 units holding one pair give 4 - 1 - 1 = 2.
        const int chars = Utf16ToChar(markup, int(markup.size()) + 1);
        const int start = rng.Below(chars + 1);
        // With 5 characters and start 3 the length is 1 or 2. At start 5 qMax keeps the bound at
        // 1, and the selection then reaches one past the end.
        const int len = 1 + rng.Below(qMax(1, chars - start));
        // The case numbers follow the order of masks: 3 is the colour and 4 the highlight, so the
        // two must be changed together.
        auto apply = [&](const QString &m, int s, int l, int &ns, int &nl, bool &ch, QString &msg) {
            switch (which) {
            case 3:
                return SetTextColour(m, s, l, 2, ns, nl, ch, msg);
            case 4:
                return SetHighlight(m, s, l, 4, ns, nl, ch, msg);
            default:
                return ToggleFormat(m, s, l, masks[which], ns, nl, ch, msg);
            }
        };
        int s1 = 0, l1 = 0, s2 = 0, l2 = 0;
        bool changed1 = false, changed2 = false;
        QString msg1, msg2;
        const QString once = apply(markup, start, len, s1, l1, changed1, msg1);
        // Nothing was added, for instance because the selection held no text to mark, so there is
        // nothing to take away again.
        if (!changed1)
            continue;
        const QString twice = apply(once, s1, l1, s2, l2, changed2, msg2);
        SCOPED_TRACE(S(markup) + " | " + S(once) + " | " + S(twice));
        ASSERT_TRUE(msg2.isEmpty()) << S(msg2);
        ASSERT_TRUE(changed2);
        // Compared paragraph by paragraph, as the commands read them.
        const QStringList beforeParas = markup.split(u'\n'), afterParas = twice.split(u'\n');
        ASSERT_EQ(afterParas.size(), beforeParas.size());
        for (qsizetype p = 0; p < beforeParas.size(); ++p) {
            QString prefix, inner, suffix;
            SplitParagraphMarks(beforeParas[p], prefix, inner, suffix);
            const TParsed before = Parse(inner);
            // Copied because the next split writes into the same three strings.
            const QString beforePrefix = prefix, beforeSuffix = suffix;
            SplitParagraphMarks(afterParas[p], prefix, inner, suffix);
            const TParsed after = Parse(inner);
            ASSERT_EQ(prefix, beforePrefix);
            ASSERT_EQ(suffix, beforeSuffix);
            // Parsed text and formats are compared instead of the raw strings, so marks may come
            // back spelled differently as long as they read the same.
            ASSERT_EQ(after.Text, before.Text);
            ASSERT_EQ(after.Fmt, before.Fmt);
        }
        ++roundTrips;
    }
    // Skipped rounds prove nothing, so this fails the test if too few of the 3000 got as far as
    // the comparison.
    EXPECT_GT(roundTrips, 1000);
}
