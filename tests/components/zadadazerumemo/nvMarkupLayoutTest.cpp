/*
 * Runs the paragraph layout and span functions over written cases and over random paragraphs.
 * DescribeSpans turns spans into short strings so that a mismatch can be read in the output. The
 * two random tests hold no expected values: they compare two answers of the tested functions with
 * each other. Their generators start from fixed seeds, so a failing round comes back on the next
 * run.
 */
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include <gtest/gtest.h>

using namespace markuptest;

namespace {

// Spans written as "m4 t2:I m1": m for marks, t for text with its flags.
QString DescribeSpans(const TMarkSpans &spans)
{
    // Starts are not written out, so gaps and overlaps need a check of Start by the caller. Flags
    // are added to mark spans too, so a mark carrying a format would show.
    QStringList parts;
    for (const TMarkSpan &s : spans) {
        QString part = (s.IsMark ? QStringLiteral("m") : QStringLiteral("t")) + QString::number(s.Length);
        const QString flags = Flags(s.Fmt, s.Link);
        if (!flags.isEmpty())
            part += u':' + flags;
        parts << part;
    }
    return parts.join(u' ');
}

} // namespace

TEST(MarkupLayout, ParagraphKindsFollowScenebreaks)
{
    // After a scene break the first text paragraph becomes flush. In the first case the blank line
    // between does not use this up, so B is flush and C is normal again. Pictures and centred or
    // right-aligned lines are passed over too, while a heading or a flush mark ends the wait and
    // the text after it is plNormal.
    struct Case {
        const char *markup;
        QList<TParaKind> kinds;
    } const cases[] = {
        {"A\n***\n\nB\nC", {plNormal, plCentred, plNormal, plFlush, plNormal}},
        {"***\n\xE2\x96\xA3 Picture: p\nText", {plCentred, plCentred, plFlush}},
        {"***\n#> H\nText", {plCentred, plHeading1, plNormal}},
        {"***\n-> c <-\n-> r ->\nText", {plCentred, plCentred, plRight, plFlush}},
        {"***\n<- f\nText", {plCentred, plFlush, plNormal}},
        {"#> T\n##>> T\n###> T\n-> T ->\n<- T\n-> T <-",
         {plHeading1, plCentredHeading2, plHeading3, plRight, plFlush, plCentred}},
        {"", {plNormal}},
        {"a\n", {plNormal, plNormal}},
    };
    for (const Case &c : cases) {
        const TParaInfos infos = ParagraphLayout(U(c.markup));
        QList<TParaKind> kinds;
        for (const TParaInfo &info : infos)
            kinds << info.Kind;
        EXPECT_EQ(kinds, c.kinds) << c.markup;
    }
    // Starts count from 0 and a length takes in the line feed, so the lengths 2, 4, 1, 2 and 1 add
    // up to the 10 units of the text.
    const TParaInfos infos = ParagraphLayout(U("A\n***\n\nB\nC"));
    const int starts[] = {0, 2, 6, 7, 9}, lengths[] = {2, 4, 1, 2, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(infos[i].Start, starts[i]);
        EXPECT_EQ(infos[i].Length, lengths[i]);
    }
    const TParaInfos trailing = ParagraphLayout(U("ab\n"));
    EXPECT_EQ(trailing[1].Start, 3);
    EXPECT_EQ(trailing[1].Length, 0);
    // A divider ends the run after a scene break.
    EXPECT_EQ(ParagraphLayout(U("***\n") + QString(30, QChar(0x2500)) + U("\nX"))[2].Kind, plNormal);
}

TEST(MarkupLayout, SpansSeparateMarksFromText)
{
    const QString link = LinkStart(U("https://a.b"));
    // Neighbouring marks join into one span: the heading mark of three and the star of the first
    // case give m4. An escape hides just its backslash, so the star after it begins the t2. Scene
    // breaks, dividers and blank paragraphs give no spans at all.
    struct Case {
        QString para, spans;
    } const cases[] = {
        {U("#> *Hi*"), U("m4 t2:I m1")},
        {U("\t-> Title <-"), U("m4 t5 m3")},
        {U("\tText"), U("t5")},
        {U("***"), U("")},
        {U("  "), U("")},
        {QString(30, QChar(0x2500)), U("")},
        {U("<- a  "), U("m3 t3")},
        {U("a\\*b"), U("t1 m1 t2")},
        {U("{red}x{/red} y"), U("m5 t1:c1 m6 t2")},
        {U("a ") + link + U("b{/link}"), QStringLiteral("t2 m%1 t1:L=https://a.b m7").arg(link.size())},
        {U("->  <-"), U("m6")},
        {U("-> a **b** ->"), U("m3 t2 m2 t1:B m5")},
        {U("\xE2\x96\xA3 Picture: x"), U("t12")},
        {U("##>> "), U("m5")},
    };
    for (const Case &c : cases) {
        const TMarkSpans spans = ParagraphSpans(c.para);
        EXPECT_EQ(S(DescribeSpans(spans)), S(c.spans)) << S(c.para);
        int at = 0;
        for (const TMarkSpan &s : spans) {
            EXPECT_EQ(s.Start, at);
            at += s.Length;
        }
        if (!spans.isEmpty()) {
            EXPECT_EQ(at, c.para.size());
        }
    }
    const TMarkSpans spans = ParagraphSpans(U("#> *Hi*"));
    EXPECT_TRUE(HasHiddenSpans(spans));
    EXPECT_FALSE(HasHiddenSpans(ParagraphSpans(U("plain"))));
    EXPECT_TRUE(HiddenAt(spans, 0));
    EXPECT_FALSE(HiddenAt(spans, 4));
    EXPECT_TRUE(HiddenAt(spans, 6));
    EXPECT_FALSE(HiddenAt(spans, 7));
    EXPECT_FALSE(HiddenAt(spans, -1));
}

// Paragraphs with a link and without one are walked apart; a link at the
// end must leave the spans before it as they were.
TEST(MarkupLayout, ALinkAtTheEndLeavesTheSpansBeforeIt)
{
    const QString tail = U(" ") + LinkStart(U("https://a.b")) + U("z{/link}");
    Rng rng(9);
    const QStringList fragments = {U("ab"), U(" "), U("*"), U("**"), U("_"), U("\\*"), U("{red}"), U("{/red}"),
                                U("{size:150}"), U("{/size}"), U("\t"), U("#> "), U("-> "), U(" <-"), U("x")};
    for (int round = 0; round < 4000; ++round) {
        QString para;
        for (int i = rng.Below(12); i >= 0; --i)
            para += fragments[rng.Below(int(fragments.size()))];
        // Plain text closes the paragraph because a last fragment such as the centring closer
        // would be a paragraph mark when it stands at the end, but ordinary text once the tail
        // follows.
        para += U(" end");
        const TMarkSpans alone = ParagraphSpans(para);
        TMarkSpans before = ParagraphSpans(para + tail);
        // The plain text at the end runs on into the space before the link.
        while (!before.isEmpty() && before.last().Start >= para.size())
            before.removeLast();
        // For the paragraph "ab end", 6 units long, the longer version starts with a text span of
        // 7, which is cut back to 6 here.
        if (!before.isEmpty())
            before.last().Length = int(para.size()) - before.last().Start;
        ASSERT_EQ(S(DescribeSpans(before)), S(DescribeSpans(alone))) << S(para);
    }
}

TEST(MarkupLayout, QuickMarkTestNeverMissesAMark)
{
    // A yes is no promise that a mark exists: a_b is flagged although a single underscore marks
    // nothing. A no has to be certain.
    struct Case {
        const char *para;
        bool may;
    } const cases[] = {
        {"plain text", false}, {"#> x", true}, {"###>> x", true}, {"a{b", true}, {"a->b", true},
        {"a<-", true},         {"a_b", true},  {"x\\y", true},    {"a>b", false}, {"#x", false},
        {"a - > b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MayHaveMarks(U(c.para)), c.may) << c.para;
    // Whatever has a mark span must be flagged.
    Rng rng(5);
    const QStringList fragments = {U("a"), U(" "), U("*"), U("-"), U(">"), U("<"), U("#"), U("_"), U("{red}"),
                                U("{/red}"), U("\\"), U("\t")};
    for (int round = 0; round < 3000; ++round) {
        QString para;
        for (int i = rng.Below(10); i >= 0; --i)
            para += fragments[rng.Below(int(fragments.size()))];
        if (HasHiddenSpans(ParagraphSpans(para))) {
            ASSERT_TRUE(MayHaveMarks(para)) << S(para);
        }
    }
}
