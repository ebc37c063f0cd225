// Every string is valid markup: hostile texts through every entry point
// must give ordinary results, never a crash, an assertion or a hang.
#include "nvMarkup.h"
#include "nvMarkupTestUtil.h"

#include <gtest/gtest.h>

#include <limits>

using namespace markuptest;

namespace {

// Order matters here: the short texts come first and the seven long runs last, because
// EveryEntryPointTakesAnyText cuts the last seven off by count when it builds its mixtures. A new
// short text belongs before the long runs, and a new long one needs that count raised.
QStringList HostileTexts()
{
    QStringList texts = {
        U(""), U("*"), U("**"), U("***"), U("****"), U("*a"), U("a*"), U("* *"), U("_"), U("__a"), U("a__"),
        U("___"), U("{"), U("}"), U("{}"), U("{/"), U("{/}"), U("{red"), U("{red}"), U("{/red}"),
        U("{red}{red}a{/red}{/red}"), U("{tmbsize}"), U("{tmbsize99999999999}x{/tmbsize99999999999}"),
        U("{=}"), U("{link:"), U("{link:}"), U("{link:}x{/link}"), U("{link:====}x{/link}"),
        U("{link:!!!}x{/link}"), U("{link:aGVsbG8=}x{/link}"), U("{link:aHR0cHM6Ly9hLmI=}"),
        U("{link:aHR0cHM6Ly9hLmI=}{link:aHR0cHM6Ly9hLmI=}x{/link}{/link}"),
        U("{/link}{/link}"), U("{link:aHR0cHM6Ly9hLmI=}{/link}"), U("{link:{link:aHR0cHM6Ly9hLmI=}x{/link}"),
        U("\\"), U("\\\\"), U("\\{link:aHR0cHM6Ly9hLmI=}x{/link}"), U("a\\"), U("\\*\\_\\{"),
        U("->"), U("<-"), U("-><-<-"), U("->->->"), U("#>"), U("##>>"), U("###>> "), U("#> "), U("\t\t\t"),
        U("\t-> <-"), U("<-    "), U("\xE2\x96\xA3"), U("\xE2\x96\xA3 Picture: "), U("\r\n\r\n"), U("\n\n\n"),
        U("*a\n*b\n**c\n__d"), U("{red}\n{/red}"), U("\xE2\x80\xA8*\xE2\x80\xA8*"), U("\xC2\xA0**\xC2\xA0"),
        U("1. x"), U("999. x"), U("\t12345. x"),
    };
    // Surrogates alone, reversed or at the ends; NUL and other control
    // characters in and around marks.
    const QChar high(0xD83D), low(0xDE00);
    // These two are the halves of one surrogate pair, used singly, in the wrong order and split by
    // a line break, so that code stepping by whole characters meets halves without a partner.
    texts << QString(high) << QString(low) << (QString(low) + high) << (U("*a") + high + U("*"))
          << (U("{red}") + low + U("{/red}")) << (QString(high) + U("\n") + low) << (U("-> ") + high + U(" <-"))
          << (U("#> ") + low) << QString(3, QChar(0)) << (U("*a") + QChar(0) + U("b*"))
          << (U("{re") + QChar(0) + U("d}")) << U("\x01\x02\x1F*\x7F*\x1B") << (QChar(1) + U("-> a <-"))
          << (U("__") + QChar(0) + U("__"));
    // Long runs of unpaired openers and marks.
    texts << QString(2000, u'*') << U("*a ").repeated(700) << U("{red}a ").repeated(400)
          << U("__a ").repeated(500) << U("{link:aHR0cHM6Ly9hLmI=}").repeated(300) << U("{link:").repeated(500)
          << (U("*a ").repeated(300) + U("\n")).repeated(5);
    return texts;
}

// The arrays are one-based with a spare slot 0, hence one entry more than the text. Src[i] is the
// one-based place in the markup that character i came from: *a* parses to a with Src[1] = 2. Since
// Src must rise strictly, parsing may drop characters but never reorder, repeat or invent them.
void CheckParsed(const QString &markup, const TParsed &p)
{
    ASSERT_EQ(p.Fmt.size(), p.Text.size() + 1);
    ASSERT_EQ(p.Links.size(), p.Text.size() + 1);
    ASSERT_EQ(p.Src.size(), p.Text.size() + 1);
    int last = 0;
    for (qsizetype i = 1; i <= p.Text.size(); ++i) {
        // This and the next check keep the index into markup within bounds; with last starting at
        // 0, Src[1] must be at least 1.
        ASSERT_GT(p.Src[i], last);
        ASSERT_LE(p.Src[i], markup.size());
        ASSERT_EQ(markup[p.Src[i] - 1], p.Text[i - 1]);
        // Bits 3, 12 to 15 and 24 to 31 carry no format and must stay clear, whatever the markup
        // held.
        ASSERT_EQ(p.Fmt[i] & 0xFF00F008u, 0u);
        last = p.Src[i];
    }
}

} // namespace

// Each text is used in turn as markup, as plain text to be formatted and as a link address. Calls
// cast to void only have to return; the others are held to rules that apply to any input, such as
// pieces adding up to the whole or text surviving a write and a parse.
TEST(MarkupHostile, EveryEntryPointTakesAnyText)
{
    QStringList texts = HostileTexts();
    // Mixtures of the short ones.
    Rng rng(424242);
    // Leaves out the seven long runs, which would make the mixtures huge. Being fixed before the
    // loop, it also keeps finished mixtures from being drawn into later ones.
    const qsizetype shortCount = texts.size() - 7;
    for (int i = 0; i < 300; ++i) {
        QString mix;
        // Below(6) gives 0 to 5 and the loop includes 0, so a mixture has one to six pieces.
        for (int k = rng.Below(6); k >= 0; --k)
            mix += texts[rng.Below(int(shortCount))];
        texts << mix;
    }
    for (const QString &text : texts) {
        SCOPED_TRACE(S(text.left(60)));
        const TParsed parsed = Parse(text);
        CheckParsed(text, parsed);
        CheckParsed(text, ParseCore(text));
        QString joined;
        // The runs must join up to exactly the text Parse gives, with nothing lost or doubled
        // where one run meets the next.
        for (const TFmtRun &run : ParseRuns(text))
            joined += run.Text;
        EXPECT_EQ(joined, parsed.Text);

        // Paragraph tests and splits on each paragraph and on the whole.
        QStringList paras = text.split(u'\n');
        // The whole text goes in as well, so the paragraph routines also meet line breaks inside
        // their argument.
        paras << text;
        for (const QString &para : paras) {
            QString prefix, inner, suffix;
            SplitParagraphMarks(para, prefix, inner, suffix);
            EXPECT_EQ(prefix + inner + suffix, para);
            (void)MarkOf(para);
            (void)UnmarkedText(para);
            (void)CentredInner(para);
            (void)RightInner(para);
            (void)FlushInner(para);
            (void)HeadingInner(para);
            (void)IsStarOnlyLine(para);
            (void)HeadingKind(para);
            (void)PictureLine(para);
            // Spans either are absent or tile the paragraph: each starts where the one before
            // ended, none is empty, and together they reach its end.
            const TMarkSpans spans = ParagraphSpans(para);
            int at = 0;
            for (const TMarkSpan &s : spans) {
                ASSERT_EQ(s.Start, at);
                ASSERT_GT(s.Length, 0);
                at += s.Length;
            }
            if (!spans.isEmpty()) {
                EXPECT_EQ(at, para.size());
            }
            // Checked in one direction only. MayHaveMarks may say yes to a paragraph with nothing
            // to hide, but a no has to be reliable.
            if (HasHiddenSpans(spans)) {
                EXPECT_TRUE(MayHaveMarks(para));
            }
            // Starts before the first character and may step beyond the last: a paragraph of 20
            // units is asked at -1, 6, 13 and 20.
            for (int p = -1; p <= para.size() + 1; p += 7)
                (void)HiddenAt(spans, p);
        }

        const TParaInfos infos = ParagraphLayout(text);
        int covered = 0;
        // Paragraphs must follow one another without a gap and cover the text to its end, so the
        // line breaks are counted in their lengths.
        for (const TParaInfo &info : infos) {
            ASSERT_EQ(info.Start, covered);
            covered += info.Length;
        }
        EXPECT_EQ(covered, text.size());

        for (int p = -2; p <= text.size() + 2; p += 5) {
            (void)CharToUtf16(text, p);
            (void)Utf16ToChar(text, p);
            int start = 0, stop = 0;
            ParagraphBounds(text, p, start, stop);
            EXPECT_LE(0, start);
            EXPECT_LE(start, stop);
            EXPECT_LE(stop, text.size());
            // Plain outputs of ReadTag, never read here. The count passed to HasCloser runs from 1
            // to 4, also for negative places: -2 & 3 is 2, which gives 3.
            int kind, value, next;
            bool closing;
            (void)ReadTag(text, p, kind, value, closing, next);
            (void)HasCloser(text, p, 1 + (p & 3));
            (void)HasUnderCloser(text, p);
        }

        // The text as formatted text: any words, garbage bits included.
        TFormatWords fmt;
        // The usual mask is the exact complement of the one CheckParsed uses, so most words hold
        // only bits a parse may give; the full mask now and then lets in the rest.
        for (qsizetype i = 0; i < text.size(); ++i)
            fmt.append(rng.Next() & (rng.Chance(10) ? 0xFFFFFFFFu : 0x00FF0FF7u));
        bool lossy = false;
        const QString written = MarkupFromFormatted(text, fmt, lossy, rng.Chance(50));
        // Formats may be dropped or altered on the way, but the characters have to come back
        // exactly, even when they look like marks themselves.
        EXPECT_EQ(Parse(written).Text, text);
        // RebuildEditedParagraph takes arrays laid out like those of a parse, so an unused word
        // goes in front to move the formats to index 1.
        TFormatWords oneBased{0};
        oneBased.append(fmt);
        TLinkArray links(text.size() + 1);
        // Every third character gets a link, either to a well-formed address or to the hostile
        // text itself, so neighbouring characters differ in their links.
        for (qsizetype i = 1; i < links.size(); i += 3)
            links[i] = rng.Chance(50) ? text : U("https://a.b");
        QString markup;
        TIntArray pos;
        // Refusing is an accepted answer; only a rebuild reported as done has to read back as the
        // same text.
        if (RebuildEditedParagraph(text, oneBased, links, markup, pos)) {
            EXPECT_EQ(Parse(markup).Text, text);
        }
        EXPECT_EQ(Parse(InlineLink(text, U("https://a.b"))).Text, text);
        // An address that fails the test must leave the words without any link tag.
        if (!ValidInlineUrl(text)) {
            EXPECT_EQ(InlineLink(U("x"), text), U("x"));
        }
        (void)ValidInlineUrl(text);
        (void)LinkStart(text);

        // The editing routines at a handful of places, ranges reaching past
        // either end included.
        const int chars = Utf16ToChar(text, int(text.size()) + 1);
        // For short texts several of these coincide or fall outside: with no characters at all
        // they are -1, 0, 1, 0, 0, -1, 0 and 2.
        const int places[] = {-1, 0, 1, chars / 3, chars / 2, chars - 1, chars, chars + 2};
        for (int start : places) {
            for (int len : {-1, 0, 1, 3, chars}) {
                int ns = 0, nl = 0;
                bool changed = false, centred = false, linked = false;
                QString msg, out;
                int newPos = 0;
                for (quint32 bits : {fmtItalic, fmtBold, fmtUnderline}) {
                    out = ToggleFormat(text, start, len, bits, ns, nl, changed, msg);
                    EXPECT_EQ(changed, out != text);
                }
                (void)SetTextColour(text, start, len, 1 + (start & 3), ns, nl, changed, msg);
                (void)SetHighlight(text, start, len, 9, ns, nl, changed, msg);
                (void)SetTextPercent(text, start, len, 115, ns, nl, changed, msg);
                (void)SetInlineLink(text, start, len, U("https://a.b"), ns, nl, msg);
                (void)SelectionStyle(text, start, len, centred, linked);
                (void)SelectionPercent(text, start, len);
                // Walks the marks by number, which relies on pmNormal being the first and pmRight
                // the last. The low bit just alternates one flag from mark to mark, and the later
                // flags are on only for pmFlush or the headings.
                for (int mark = pmNormal; mark <= pmRight; ++mark) {
                    out = ApplyParagraphMark(text, start, len, TParaMark(mark), (mark & 1) != 0, ns, nl, changed,
                                             mark == pmFlush, mark >= pmHeading1 && mark <= pmHeading3, false);
                    EXPECT_EQ(changed, out != text);
                }
                (void)ApplyParagraphMark(text, start, len, pmNormal, false, ns, nl, changed, false, false, true);
                (void)IndentParagraphs(text, start, len, 1, ns, nl, changed);
                (void)IndentParagraphs(text, start, len, -1, ns, nl, changed);
                (void)PlainTextOf(text, start, len);
                (void)SelectionMarkup(text, start, len);
                (void)TextToSpeak(text, start, len);
                (void)CaretInlineStyle(text, start);
                // The typed star has to arrive as a character and not as a mark, so it is looked
                // for in the parsed text. Only a true result makes out worth reading.
                if (InsertStyledText(text, start, U("x*"), fmtBold, out, newPos)) {
                    EXPECT_TRUE(Parse(out).Text.contains(U("x*")));
                }
                (void)ProtectedDelete(text, start, len, true, out, newPos);
                (void)ProtectedDelete(text, start, len, false, out, newPos);
                (void)InsertSoftLineBreak(text, start, len, out, newPos);
                // Exactly one line break more is expected, whatever the selection covered; a false
                // result is left unchecked.
                if (InsertParagraphBreak(text, start, len, out, newPos)) {
                    EXPECT_EQ(out.count(u'\n'), text.count(u'\n') + 1);
                }
            }
        }
        (void)AddFirstLineMark(text);
        const QString escaped = EscapeTypedMarkup(text);
        EXPECT_EQ(escaped.count(u'\n'), text.count(u'\n'));
    }
}

namespace {

// Everything the position-taking routines give for one selection, written
// out so that two selections can be compared whole.
QString EditsAt(const QString &text, int start, int len)
{
    QString out;
    // The bar ends each field, so that 1 followed by 23 cannot look the same as 12 followed by 3.
    const auto note = [&out](const QString &s) { out += s + u'|'; };
    // A selection that nothing changed is the caller's own, given back; one
    // beyond the new text's ends is read as the editor would take it.
    const auto noteSel = [&out](const QString &result, int s, int l, bool changed) {
        if (!changed) {
            out += QStringLiteral("-|");
            return;
        }
        // The sum of start and length is taken in 64 bits because both may lie near the int
        // limits. In a new text of 10 characters a selection 13, 2 is written as 10,0, and so is
        // one starting at the largest int; -3, 5 becomes 0,2.
        const qint64 chars = Utf16ToChar(result, int(result.size()) + 1);
        const qint64 from = qBound<qint64>(0, qint64(s), chars);
        const qint64 to = qBound<qint64>(from, qint64(s) + l, chars);
        out += QStringLiteral("%1,%2|").arg(from).arg(to - from);
    };
    int ns = 0, nl = 0, newPos = 0;
    bool changed = false, centred = false, hasLink = false;
    QString msg, edited;
    // Reads ns, nl and changed by reference. The edit is an argument of this call, so it has
    // finished and filled them before the body runs.
    const auto noteEdit = [&](const QString &result) {
        note(result);
        noteSel(result, ns, nl, changed);
    };
    for (quint32 bits : {fmtItalic, fmtBold, fmtUnderline})
        noteEdit(ToggleFormat(text, start, len, bits, ns, nl, changed, msg));
    noteEdit(SetTextColour(text, start, len, 2, ns, nl, changed, msg));
    noteEdit(SetHighlight(text, start, len, 3, ns, nl, changed, msg));
    noteEdit(SetTextPercent(text, start, len, 115, ns, nl, changed, msg));
    noteEdit(ChangeFormat(text, start, len, fmtBold, fmtBold, ns, nl, changed, msg, QString(), false));
    edited = SetInlineLink(text, start, len, U("https://a.b"), ns, nl, msg);
    changed = edited != text;
    noteEdit(edited);
    out += QString::number(SelectionStyle(text, start, len, centred, hasLink)) + QString::number(centred)
           + QString::number(hasLink) + QString::number(SelectionPercent(text, start, len)) + u'|';
    for (int mark = pmNormal; mark <= pmRight; ++mark)
        noteEdit(ApplyParagraphMark(text, start, len, TParaMark(mark), (mark & 1) != 0, ns, nl, changed,
                                    mark == pmFlush, mark >= pmHeading1 && mark <= pmHeading3, mark == pmNormal));
    for (int delta : {1, -1})
        noteEdit(IndentParagraphs(text, start, len, delta, ns, nl, changed));
    note(PlainTextOf(text, start, len));
    note(SelectionMarkup(text, start, len));
    note(TextToSpeak(text, start, len));
    out += QString::number(CaretInlineStyle(text, start)) + u'|';
    // These routines return whether they acted and give a single new place, so the selection is
    // written with length 0. When they did not act, edited is left out and the selection becomes a
    // dash.
    const auto noteTyped = [&](bool handled) {
        note(handled ? edited : QString());
        nl = 0;
        changed = handled;
        ns = newPos;
        noteSel(edited, ns, nl, changed);
    };
    noteTyped(InsertStyledText(text, start, U("x"), fmtItalic, edited, newPos));
    for (bool backward : {true, false})
        noteTyped(ProtectedDelete(text, start, len, backward, edited, newPos));
    noteTyped(InsertSoftLineBreak(text, start, len, edited, newPos));
    return out;
}

// What the routines that take a UTF-16 place or count give for it.
QString PlacesAt(const QString &text, int p, int n)
{
    int start = 0, stop = 0, kind = 0, value = 0, next = 0;
    bool closing = false;
    ParagraphBounds(text, p, start, stop);
    // The four tag values are written only when a tag was found; otherwise a dash takes their
    // place.
    const bool tag = ReadTag(text, p, kind, value, closing, next);
    const TMarkSpans spans = ParagraphSpans(text);
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(CharToUtf16(text, p))
        .arg(start)
        .arg(stop)
        .arg(tag ? QStringLiteral("%1,%2,%3,%4").arg(kind).arg(value).arg(closing).arg(next) : QStringLiteral("-"))
        .arg(HasCloser(text, p, n))
        .arg(HasUnderCloser(text, p))
        .arg(HiddenAt(spans, p));
}

} // namespace

// Positions anywhere in the int range, the ends included: a position past an
// end acts like any other position past that end (no arithmetic on it may
// wrap around).
TEST(MarkupHostile, PositionsAtTheEndsOfTheIntRange)
{
    const QStringList texts = {
        U(""),
        U("Plain words here."),
        U("*Bold* and _it_ {red}red{/red}\n-> Centred <-\n#> Heading\n\tIndented **x**"),
        U("{link:aHR0cHM6Ly9hLmI=}a link{/link} then \xF0\x9F\x98\x80 and more\n* * *\nAfter"),
        U("{tmbsize110}big{/tmbsize110}\n<- flush\nend *"),
    };
    constexpr int Min = std::numeric_limits<int>::min();
    constexpr int Max = std::numeric_limits<int>::max();
    for (const QString &text : texts) {
        SCOPED_TRACE(S(text.left(40)));
        const int chars = Utf16ToChar(text, int(text.size()) + 1);
        const int units = int(text.size());
        // Each extreme against an ordinary position on the same side.
        const struct
        {
            int extreme;
            // The ordinary start lies more than the longest length before 0, so no selection
            // reaches the text. With 17 characters it is -20, and -20 + 17 is still -3; a plain -3
            // would end at 14, inside the text, where the smallest int never gets.
            int ordinary;
        } starts[] = {{Min, -chars - 3}, {Min + 1, -chars - 3}, {Max, chars + 3}, {Max - 1, chars + 3}};
        for (const auto &s : starts) {
            for (int len : {0, 1, chars})
                EXPECT_EQ(S(EditsAt(text, s.extreme, len)), S(EditsAt(text, s.ordinary, len)))
                    << "start " << s.extreme << " len " << len;
        }
        const struct
        {
            int extreme;
            // From any start used below, chars + 5 already runs past the end just as the largest
            // int does, and -2 stands for every negative length.
            int ordinary;
        } lens[] = {{Max, chars + 5}, {Max - 1, chars + 5}, {Min, -2}, {Min + 1, -2}};
        for (int start : {0, 1, chars / 2, chars}) {
            for (const auto &l : lens)
                EXPECT_EQ(S(EditsAt(text, start, l.extreme)), S(EditsAt(text, start, l.ordinary)))
                    << "start " << start << " len " << l.extreme;
        }
        // Start and length together no longer fit an int here, so a routine that adds them without
        // widening or clamping would wrap round.
        EXPECT_EQ(S(EditsAt(text, Max, Max)), S(EditsAt(text, chars + 3, chars + 5)));
        EXPECT_EQ(S(EditsAt(text, Min, Min)), S(EditsAt(text, -chars - 3, -2)));
        // The smallest and the largest int add up to -1, and so do -chars - 3 and chars + 2.
        EXPECT_EQ(S(EditsAt(text, Min, Max)), S(EditsAt(text, -chars - 3, chars + 2))); // ends just before 0

        const struct
        {
            int extreme;
            // These places are UTF-16 indexes, so the far side is measured from units and not from
            // chars.
            int ordinary;
        } places[] = {{Min, -4}, {Min + 1, -4}, {Max, units + 4}, {Max - 1, units + 4}};
        for (const auto &p : places) {
            for (int n : {1, 3})
                EXPECT_EQ(S(PlacesAt(text, p.extreme, n)), S(PlacesAt(text, p.ordinary, n))) << "place " << p.extreme;
        }
        for (int p : {0, 1, units / 2}) {
            EXPECT_EQ(S(PlacesAt(text, p, Max)), S(PlacesAt(text, p, units + 4))) << "count from " << p;
            EXPECT_EQ(S(PlacesAt(text, p, Min)), S(PlacesAt(text, p, -4))) << "count from " << p;
        }
        // Code points before an index count on past the text's end, and stop
        // at the int range's first value rather than wrap round.
        const int lows = units - chars;
        EXPECT_EQ(Utf16ToChar(text, Max), Max - 1 - lows);
        // One less than this index is just the smallest int. For the smallest int itself that step
        // would wrap, so the same value is expected again.
        EXPECT_EQ(Utf16ToChar(text, Min + 1), Min);
        EXPECT_EQ(Utf16ToChar(text, Min), Min);
    }
}
