// Formatting commands on a selection (bold, italic, underline, colours,
// highlights, sizes, links) and the queries behind the format buttons. Each
// touched paragraph is parsed, its words changed and written back; a result
// that would not read back exactly changes nothing and says why.
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

#include "Exceptions.h"

#include <optional>

using namespace nvmarkup;

namespace {

// Changes the inline formats or the link of a selection and reports the formats it already has.
// The public commands turn their request into a mask and a value for ChangeFormat, which collects
// and parses the touched paragraphs, rewrites each and parses it back, then joins the pieces and
// works out the new selection. Nothing is joined until every paragraph has passed, so one failure
// returns the old markup for the whole selection. Offsets arrive as code points from 0, are
// handled as UTF-16 indexes, and are turned back at the end. No state lasts between calls.
const QString kTangled = QStringLiteral(
    "The formatting there is too tangled to change automatically. Please adjust the marks by hand.");
const QString kNotPreserved = QStringLiteral("The formatting could not be preserved.");
const QString kLinkNotPreserved = QStringLiteral("The formatting or website link could not be preserved.");

// One touched paragraph of the engine, 0-based offsets into the markup.
struct Touched {
    int start = 0, stop = 0; // the paragraph, without its LF
    // Only inner is parsed and rewritten; prefix and suffix hold the paragraph marks and are
    // copied back as they were.
    QString prefix, inner, suffix;
    TParsed parsed;
    int first = 0, last = 0; // 1-based visible units in the selection; 0 for none
    QString rebuilt;         // the new paragraph
    TIntArray pos;           // positions in the new inner markup
};

} // namespace

// Works as a switch: when each selected unit that is not a blank already has value under mask, the
// bits are cleared, otherwise they are set on the whole selection. Sizes and links are the
// exceptions. On every early return the selection is the one passed in and changed is false.
QString ChangeFormat(const QString &markup, int selStart, int selLen, quint32 mask, quint32 value, int &newStart,
                     int &newLen, bool &changed, QString &msg, const QString &linkUrl, bool isLink)
{
    newStart = selStart;
    newLen = selLen;
    changed = false;
    msg.clear();
    if (selLen <= 0)
        return markup;
    const QString &w = markup;
    const int n = int(w.size());
    // A negative start is clamped to index 1 here, and counting selLen from there would reach too
    // far. The end is then worked out from start and length together.
    const int a = CharToUtf16(w, selStart); // 1-based, first selected unit
    // 1-based, after the last
    const int b = selStart >= 0 ? AdvanceChars(w, a, selLen) : CharToUtf16(w, PositionPlus(selStart, selLen));
    const bool sizeCommand = mask == fmtSizeMask;

    QList<Touched> touched;
    bool anyVisible = false;
    bool allSet = true;
    int s = ParaAt(w, a - 1).start;
    // s is 0-based and b is 1-based and exclusive, so the walk ends at the first paragraph
    // starting at or after b. Allowing s == n lets in the empty paragraph after a last LF.
    while (s <= n && s + 1 < b) {
        int stop = int(w.indexOf(u'\n', s));
        if (stop < 0)
            stop = n;
        const int j = stop + 1; // 1-based index of the LF, or one past the end
        // When the selection begins on this paragraph's LF, none of its text is selected.
        if (a < j) {
            Touched t;
            t.start = s;
            t.stop = stop;
            SplitParagraphMarks(QStringView(w).mid(s, stop - s), t.prefix, t.inner, t.suffix);
            // A size command passes over picture lines; the other commands treat them like text.
            if (!(sizeCommand && IsPictureLine(TrimView(t.inner)))) {
                t.parsed = Parse(t.inner);
                const int innerStart = s + int(t.prefix.size());
                for (qsizetype k = 1; k <= t.parsed.Text.size(); ++k) {
                    // Src counts from 1 within inner. With s = 10, a prefix of 3 and Src 1, the
                    // unit is at index 14 of the markup, which is offset 13.
                    const int at = innerStart + t.parsed.Src[k]; // 1-based in the markup
                    if (at < a || at > b - 1)
                        continue;
                    if (t.first == 0)
                        t.first = int(k);
                    t.last = int(k);
                    // Blanks are changed with the rest but do not decide whether the format is
                    // already set, since they may carry none.
                    if (!IsSpaceW(t.parsed.Text[k - 1])) {
                        anyVisible = true;
                        allSet = allSet && (t.parsed.Fmt[k] & mask) == value;
                    }
                }
                // Kept even if no visible unit was selected, as when the selection covers only
                // hidden marks; first is then 0 and the paragraph is copied unchanged.
                touched.append(t);
            }
        }
        s = stop + 1;
    }

    if (!anyVisible)
        return markup;
    // A size is chosen, not switched, so picking the present one again must not clear it.
    if (sizeCommand && allSet)
        return markup;
    if (isLink && QStringView(w).mid(a - 1, b - a).contains(u'\n')) {
        msg = QStringLiteral("Select text within one paragraph.");
        return markup;
    }

    for (Touched &t : touched) {
        if (t.first == 0)
            continue;
        TFormatWords fmt = t.parsed.Fmt;
        TLinkArray links = t.parsed.Links;
        // Clearing the field before setting it keeps old and new values from mixing. Red over blue
        // italic: 0x21 without 0xF0 is 0x01, and with 0x10 it is 0x11, red italic.
        for (int k = t.first; k <= t.last; ++k) {
            if (isLink)
                links[k] = linkUrl;
            else if (allSet)
                fmt[k] &= ~mask;
            else
                fmt[k] = (fmt[k] & ~mask) | value;
        }
        // Done before writing, because the checks below compare with these words. A link leaves
        // the formats alone and needs no tidying.
        if (!isLink)
            TidySpaces(t.parsed.Text, fmt);
        // Written without escapes first. Only if that does not parse back to the same text and
        // formats, for instance because a literal star reads as a mark, is it written again with
        // escapes.
        QString written = Serialize(t.parsed.Text, fmt, false, t.pos);
        if (!SameParse(written, t.parsed.Text, fmt)) {
            written = Serialize(t.parsed.Text, fmt, true, t.pos);
            if (!SameParse(written, t.parsed.Text, fmt)) {
                msg = kTangled;
                return markup;
            }
        }
        // Links go in after the format check, as SameParse is given none to compare. The positions
        // are passed along because link marks move the units after them.
        RestoreLinks(written, t.parsed.Text, links, t.pos);
        const TParsed back = Parse(written);
        if (back.Text != t.parsed.Text) {
            msg = kNotPreserved;
            return markup;
        }
        // Compares all units, not just the selected ones, so a change that disturbs a neighbouring
        // word or link is refused as well.
        for (qsizetype k = 1; k <= back.Text.size(); ++k) {
            if (back.Fmt[k] != fmt[k] || back.Links[k] != links[k]) {
                msg = kLinkNotPreserved;
                return markup;
            }
        }
        t.rebuilt = written;
    }

    // Rebuild the touched stretch; paragraphs without selected units stay.
    const int regionStart = touched.first().start;
    // The list cannot be empty here: anyVisible is set only while reading a paragraph that is then
    // appended.
    const int regionStop = touched.last().stop;
    QString middle;
    int cursor = regionStart;
    std::optional<int> selFrom, selTo; // 0-based in the new markup
    const int shiftBase = regionStart;
    for (const Touched &t : touched) {
        middle += QStringView(w).mid(cursor, t.start - cursor);
        if (t.first == 0) {
            middle += QStringView(w).mid(t.start, t.stop - t.start);
        } else {
            // Taken before the prefix is appended to middle, which is why its length is added
            // separately.
            const int innerAt = shiftBase + int(middle.size()) + int(t.prefix.size()); // 0-based
            middle += t.prefix;
            middle += t.rebuilt;
            middle += t.suffix;
            if (!selFrom)
                selFrom = innerAt + t.pos[t.first] - 1;
            const int lastAt = t.pos[t.last] - 1; // 0-based in the rebuilt inner
            // For an escaped character the position is that of its backslash, so the selection has
            // to end two units further to hold both.
            const bool escaped = IsMarkupChar(t.parsed.Text[t.last - 1]) && t.rebuilt[lastAt] == u'\\';
            selTo = innerAt + lastAt + (escaped ? 2 : 1);
        }
        // Stops before the LF; the next round copies it, along with any paragraphs that were
        // passed over.
        cursor = t.stop;
    }
    middle += QStringView(w).mid(cursor, regionStop - cursor);
    // A rewrite that comes out identical is reported as no change.
    if (middle == QStringView(w).mid(regionStart, regionStop - regionStart))
        return markup;
    QString result;
    result.reserve(w.size() - (regionStop - regionStart) + middle.size());
    result += QStringView(w).left(regionStart);
    result += middle;
    result += QStringView(w).mid(regionStop);
    changed = true;
    newStart = Utf16ToChar(result, *selFrom + 1);
    // Low surrogates are taken off because the length is returned in code points.
    newLen = (*selTo - *selFrom) - LowSurrogatesIn(result, *selFrom, *selTo);
    return result;
}

QString ToggleFormat(const QString &markup, int selStart, int selLen, quint32 bits, int &newStart, int &newLen,
                     bool &changed, QString &msg)
{
    // The bits are both mask and value, so for bold with italic, 3, the formats are removed only
    // when all visible units have both; otherwise both are added.
    return ChangeFormat(markup, selStart, selLen, bits, bits, newStart, newLen, changed, msg, QString(), false);
}

QString SetTextColour(const QString &markup, int selStart, int selLen, int colour, int &newStart, int &newLen,
                      bool &changed, QString &msg)
{
    // An unknown colour becomes 0, which takes the colour away: with value 0 either branch in
    // ChangeFormat clears the field.
    if (colour < 0 || colour > 5)
        colour = 0;
    return ChangeFormat(markup, selStart, selLen, fmtColourMask, quint32(colour) << 4, newStart, newLen, changed,
                        msg, QString(), false);
}

QString SetHighlight(const QString &markup, int selStart, int selLen, int highlight, int &newStart, int &newLen,
                     bool &changed, QString &msg)
{
    if (highlight < 0 || highlight > 5)
        highlight = 0;
    return ChangeFormat(markup, selStart, selLen, fmtHighlightMask, quint32(highlight) << 8, newStart, newLen,
                        changed, msg, QString(), false);
}

QString SetTextPercent(const QString &markup, int selStart, int selLen, int percent, int &newStart, int &newLen,
                       bool &changed, QString &msg)
{
    if (percent < 80 || percent > 120)
        throw Exception(QStringLiteral("Choose a text size between 80% and 120%."));
    // A size field of 0 stands for 100 percent, so 100 removes the size tag, while 110 is stored
    // as 0x6E0000.
    const quint32 value = percent == 100 ? 0 : quint32(percent) << 16;
    return ChangeFormat(markup, selStart, selLen, fmtSizeMask, value, newStart, newLen, changed, msg, QString(),
                        false);
}

QString SetInlineLink(const QString &markup, int selStart, int selLen, const QString &url, int &newStart,
                      int &newLen, QString &msg)
{
    newStart = selStart;
    newLen = selLen;
    msg.clear();
    if (!ValidInlineUrl(url)) {
        msg = QStringLiteral("Enter a complete website address.");
        return markup;
    }
    if (selLen <= 0) {
        msg = QStringLiteral("Select the text to link.");
        return markup;
    }
    bool changed = false;
    // Mask and value of 0 leave the formats as they are. The changed flag is not passed on, so a
    // caller has to compare the markup or read msg.
    return ChangeFormat(markup, selStart, selLen, 0, 0, newStart, newLen, changed, msg, url, true);
}

// Looks only at the paragraph holding the start, even if the selection runs on into others.
quint32 SelectionStyle(const QString &markup, int selStart, int selLen, bool &centred, bool &linked)
{
    centred = false;
    linked = false;
    const QString &w = markup;
    int a = CharToUtf16(w, selStart);
    int b = CharToUtf16(w, PositionPlus(selStart, qMax(selLen, 0)));
    if (selLen <= 0) {
        // A caret looks at one character: the one after it at the start of
        // a paragraph, otherwise the one before it.
        if (a == 1 || (a - 2 < w.size() && w[a - 2] == u'\n')) {
            b = CharToUtf16(w, PositionPlus(selStart, 1));
        } else {
            b = a;
            a = CharToUtf16(w, PositionPlus(selStart, -1));
        }
    }
    const ParaRange para = ParaAt(w, a - 1);
    const QStringView text = QStringView(w).mid(para.start, para.length);
    centred = IsCentredLine(text);
    const TMarkSpans spans = ParagraphSpans(text);
    // Both are turned into offsets within the paragraph, as the spans count from its start.
    const int from = a - 1 - para.start, to = b - 1 - para.start; // 0-based, exclusive end
    bool found = false;
    quint32 result = 0;
    for (const TMarkSpan &span : spans) {
        // Hidden marks do not count, nor do spans that merely touch the selection's edge.
        if (span.IsMark || span.Start + span.Length <= from || span.Start >= to)
            continue;
        if (!found) {
            result = span.Fmt;
            linked = !span.Link.isEmpty();
            found = true;
        } else {
            // Keeps what all spans share: bold italic, 3, beside bold, 2, leaves 2. The link must
            // likewise be present in each span, though not the same one.
            result &= span.Fmt;
            linked = linked && !span.Link.isEmpty();
        }
    }
    return result;
}

// Walks the paragraphs as ChangeFormat does and stops with 0 at the first size that differs. With
// nothing selected, or only blanks and pictures, the answer is 100.
int SelectionPercent(const QString &markup, int selStart, int selLen)
{
    if (selLen <= 0)
        return 100;
    const QString &w = markup;
    const int n = int(w.size());
    const int a = CharToUtf16(w, selStart);
    const int b = CharToUtf16(w, PositionPlus(selStart, selLen));
    std::optional<int> percent;
    int s = ParaAt(w, a - 1).start;
    while (s <= n && s + 1 < b) {
        int stop = int(w.indexOf(u'\n', s));
        if (stop < 0)
            stop = n;
        QString prefix, inner, suffix;
        SplitParagraphMarks(QStringView(w).mid(s, stop - s), prefix, inner, suffix);
        // Size commands leave pictures alone, so counting them could make a selection look mixed
        // for good.
        if (!IsPictureLine(TrimView(inner))) {
            const TParsed p = Parse(inner);
            const int innerStart = s + int(prefix.size());
            for (qsizetype k = 1; k <= p.Text.size(); ++k) {
                const int at = innerStart + p.Src[k];
                if (at < a || at > b - 1 || IsSpaceW(p.Text[k - 1]))
                    continue;
                const int here = TextPercent(p.Fmt[k]);
                if (!percent)
                    percent = here;
                else if (*percent != here)
                    return 0;
            }
        }
        s = stop + 1;
    }
    return percent.value_or(100);
}
