// Edits made while typing into formatted text whose marks are hidden:
// typing with a chosen format, Backspace and Delete that never cut a mark in
// half, soft line breaks, and escaping of typed or pasted plain text. Each
// rewrites only the paragraph at the caret (two for a deletion across a
// paragraph break).
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

using namespace nvmarkup;

namespace {

const QChar kSoftBreak(0x2028);

// The paragraph at a 0-based offset, cut into its marks and parsed.
struct CaretParagraph {
    ParaRange range;
    QString prefix, inner, suffix;
    TParsed parsed;
    int InnerStart() const { return range.start + int(prefix.size()); }
    // 0-based offset in the whole text of visible unit k (1-based).
    int OffsetOf(qsizetype k) const { return InnerStart() + parsed.Src[k] - 1; }
    QString Paragraph(QStringView w) const { return w.mid(range.start, range.length).toString(); }
};

CaretParagraph LoadParagraph(const QString &w, int offset)
{
    CaretParagraph p;
    p.range = ParaAt(w, offset);
    SplitParagraphMarks(QStringView(w).mid(p.range.start, p.range.length), p.prefix, p.inner, p.suffix);
    p.parsed = Parse(p.inner);
    return p;
}

// A selection given in 1-based characters: its 0-based UTF-16 ends [a, b)
// and the paragraph its start lies in.
struct SelectionPlace {
    int a, b;
    CaretParagraph p;
};

SelectionPlace PlaceSelection(const QString &w, int selStart, int selLen)
{
    const int a = CharToUtf16(w, selStart) - 1;
    const int b = AdvanceChars(w, a + 1, qMax(selLen, 0)) - 1;
    return {a, b, LoadParagraph(w, a)};
}

QString Splice(const QString &w, int start, int end, const QString &middle)
{
    QString out;
    out.reserve(w.size() - (end - start) + middle.size());
    out += QStringView(w).left(start);
    out += middle;
    out += QStringView(w).mid(end);
    return out;
}

// 0-based offset just after unit k's own representation in written markup,
// past its escaping backslash when it has one.
int AfterUnit(const QString &markup, const QString &text, const TIntArray &pos, qsizetype k)
{
    const int at = pos[k] - 1;
    const bool escaped = IsMarkupChar(text[k - 1]) && at < markup.size() && markup[at] == u'\\';
    return at + (escaped ? 2 : 1);
}

// An edited paragraph written so that it reads back. Where the writer
// cannot put two runs side by side (italic running into bold gives
// "*a***b**", which reads otherwise), the unit at that seam keeps only the
// formats the two runs share, one seam at a time, so that the rest of the
// paragraph keeps its look; only a paragraph that still cannot be written
// after a few seams goes plain.
bool RebuildKeepingFormats(const QString &text, TFormatWords &words, const TLinkArray &links, QString &markup,
                           TIntArray &pos)
{
    constexpr int kMaxSeams = 16;
    TidySpaces(text, words);
    for (int seam = 0; seam < kMaxSeams; ++seam) {
        TFormatWords attempt = words;
        if (!RebuildEditedParagraph(text, attempt, links, markup, pos))
            return false;
        if (attempt == words)
            return true;
        // The seam is the last change of format at or before the first unit
        // that reads back otherwise.
        TIntArray at;
        const TParsed back = Parse(Serialize(text, words, true, at));
        const qsizetype n = text.size();
        qsizetype d = 1;
        while (d <= n && d <= back.Text.size() && back.Text[d - 1] == text[d - 1] && back.Fmt[d] == words[d])
            ++d;
        if (d > n)
            break;
        qsizetype j = d;
        while (j > 1 && words[j] == words[j - 1])
            --j;
        if (j > 1)
            words[j] = Shared(words[j - 1], words[j]);
        else if (words[j] != 0)
            words[j] = 0;
        else
            break;
        TidySpaces(text, words);
    }
    return RebuildEditedParagraph(text, words, links, markup, pos);
}

} // namespace

quint32 CaretInlineStyle(const QString &markup, int pos)
{
    const QString &w = markup;
    const int caret = CharToUtf16(w, pos) - 1;
    const CaretParagraph p = LoadParagraph(w, caret);
    const qsizetype count = p.parsed.Text.size();
    for (qsizetype k = 1; k <= count; ++k) {
        if (p.OffsetOf(k) >= caret)
            return k == 1 ? p.parsed.Fmt[1] : p.parsed.Fmt[k - 1];
    }
    return count > 0 ? p.parsed.Fmt[count] : 0;
}

bool InsertStyledText(const QString &markup, int pos, const QString &text, quint32 fmt, QString &newMarkup,
                      int &newPos)
{
    newMarkup = markup;
    newPos = pos;
    if (text.isEmpty() || text.contains(u'\n') || text.contains(u'\r') || text.contains(kSoftBreak))
        return false;
    const QString &w = markup;
    const int caret = CharToUtf16(w, pos) - 1;
    CaretParagraph p;
    p.range = ParaAt(w, caret);
    const QStringView para = QStringView(w).mid(p.range.start, p.range.length);
    if (IsSpecialLine(para))
        return false;
    SplitParagraphMarks(para, p.prefix, p.inner, p.suffix);
    if (HeadingPrefixLength(para) == 0 && (IsCentredLine(para) || IsRightLine(para))) {
        // Exactly one space stays beside each arrow; more are text, so that
        // typing among them lands in the text.
        while (p.prefix.size() >= 4 && p.prefix.endsWith(QLatin1String("  "))) {
            p.prefix.chop(1);
            p.inner.prepend(u' ');
        }
        while (p.suffix.size() >= 4 && p.suffix.startsWith(QLatin1String("  "))) {
            p.suffix.remove(0, 1);
            p.inner.append(u' ');
        }
    }
    p.parsed = Parse(p.inner);
    const qsizetype count = p.parsed.Text.size();
    qsizetype i = count + 1;
    for (qsizetype k = 1; k <= count; ++k) {
        if (p.OffsetOf(k) >= caret) {
            i = k;
            break;
        }
    }
    QString link;
    if (i > 1 && i <= count && p.parsed.Links[i - 1] == p.parsed.Links[i])
        link = p.parsed.Links[i];

    const qsizetype added = text.size();
    QString newText = p.parsed.Text;
    newText.insert(i - 1, text);
    TFormatWords words = p.parsed.Fmt;
    words.insert(i, added, fmt);
    TLinkArray links = p.parsed.Links;
    links.insert(i, added, link);
    TidySpaces(newText, words);

    for (const bool escape : {false, true}) {
        TIntArray positions;
        QString written = Serialize(newText, words, escape, positions);
        if (!SameParse(written, newText, words))
            continue;
        RestoreLinks(written, newText, links, positions);
        const TParsed back = Parse(written);
        if (back.Text != newText || back.Fmt != words || back.Links != links)
            continue;
        const QString paragraph = p.prefix + written + p.suffix;
        newMarkup = Splice(w, p.range.start, p.range.end(), paragraph);
        const int lastInserted = p.InnerStart() + back.Src[i + added - 1] - 1;
        newPos = Utf16ToChar(newMarkup, lastInserted + 2);
        return true;
    }
    return false;
}

bool ProtectedDelete(const QString &markup, int selStart, int selLen, bool backward, QString &newMarkup,
                     int &newPos)
{
    newMarkup = markup;
    newPos = selStart;
    const QString &w = markup;
    const int n = int(w.size());
    if (selStart < 0 || selLen < 0)
        return false;
    int a = CharToUtf16(w, selStart) - 1;
    int b = AdvanceChars(w, a + 1, selLen) - 1;
    if (b > n || (b == n && Utf16ToChar(w, n + 1) < qint64(selStart) + selLen))
        return false;
    bool moved = false;
    // The spans of the caret's paragraph, kept to answer again below.
    ParaRange caretPara{-1, 0};
    TMarkSpans caretSpans;

    if (a == b) {
        caretPara = ParaAt(w, a);
        caretSpans = ParagraphSpans(QStringView(w).mid(caretPara.start, caretPara.length));
        const TMarkSpans &spans = caretSpans;
        if (backward) {
            int p = a - 1;
            while (p >= caretPara.start && HiddenAt(spans, p - caretPara.start)) {
                moved = true;
                --p;
            }
            if (p < 0)
                return moved;
            a = p;
            if (a > 0 && w[a].isLowSurrogate() && w[a - 1].isHighSurrogate())
                --a;
        } else {
            int p = b;
            while (p < caretPara.end() && HiddenAt(spans, p - caretPara.start)) {
                moved = true;
                ++p;
            }
            if (p >= n)
                return moved;
            b = p + 1;
            if (w[p].isHighSurrogate() && b < n && w[b].isLowSurrogate())
                ++b;
        }
    }

    const CaretParagraph first = LoadParagraph(w, a);
    const ParaRange lastRange = ParaAt(w, b);
    const bool two = first.range.start != lastRange.start;
    const CaretParagraph last = two ? LoadParagraph(w, b) : first;
    const QString firstText = first.Paragraph(w);
    const QString lastText = two ? last.Paragraph(w) : firstText;
    auto hasMarks = [&](const CaretParagraph &p, const QString &text) {
        if (p.range.start == caretPara.start && p.range.length == caretPara.length)
            return HasHiddenSpans(caretSpans);
        return HasHiddenSpans(ParagraphSpans(text));
    };
    if (!hasMarks(first, firstText) && !(two && hasMarks(last, lastText)))
        return false;
    // Scene breaks, dividers and pictures go only whole.
    if (two && ((IsSpecialLine(firstText) && a != first.range.start)
                || (IsSpecialLine(lastText) && b != last.range.end())))
        return true;

    QString text;
    TFormatWords words{0};
    TLinkArray links{QString()};
    int before = 0;
    const CaretParagraph *marks = nullptr;
    auto collect = [&](const CaretParagraph &p) {
        for (qsizetype k = 1; k <= p.parsed.Text.size(); ++k) {
            const int at = p.OffsetOf(k);
            if (at >= a && at < b)
                continue;
            text += p.parsed.Text[k - 1];
            words.append(p.parsed.Fmt[k]);
            links.append(p.parsed.Links[k]);
            if (at < a)
                ++before;
            if (!marks)
                marks = &p;
        }
    };
    collect(first);
    if (two)
        collect(last);

    QString paragraph;
    int caret = first.range.start;
    if (marks) {
        QString written;
        TIntArray pos;
        if (!RebuildKeepingFormats(text, words, links, written, pos))
            return true;
        paragraph = marks->prefix + written + marks->suffix;
        const int innerAt = first.range.start + int(marks->prefix.size());
        if (before < text.size())
            caret = innerAt + pos[before + 1] - 1;
        else
            caret = innerAt + AfterUnit(written, text, pos, text.size());
    }

    // When nothing but the plain deletion came of it, the ordinary key does.
    const QStringView plainMiddle = QStringView(w).mid(first.range.start, a - first.range.start);
    const QStringView plainTail = QStringView(w).mid(b, last.range.end() - b);
    if (!moved && paragraph.size() == plainMiddle.size() + plainTail.size()
        && QStringView(paragraph).left(plainMiddle.size()) == plainMiddle
        && QStringView(paragraph).mid(plainMiddle.size()) == plainTail)
        return false;
    newMarkup = Splice(w, first.range.start, last.range.end(), paragraph);
    newPos = Utf16ToChar(newMarkup, caret + 1);
    return true;
}

bool InsertSoftLineBreak(const QString &markup, int selStart, int selLen, QString &newMarkup, int &newPos)
{
    newMarkup = markup;
    newPos = selStart;
    const QString &w = markup;
    const auto [a, b, p] = PlaceSelection(w, selStart, selLen);
    if (b > p.range.end() || IsSpecialLine(p.Paragraph(w)))
        return false;
    QString text;
    TFormatWords words{0};
    TLinkArray links{QString()};
    int breakAt = 0;
    for (qsizetype k = 1; k <= p.parsed.Text.size(); ++k) {
        const int at = p.OffsetOf(k);
        if (breakAt == 0 && at >= a) {
            text += kSoftBreak;
            words.append(0);
            links.append(QString());
            breakAt = int(text.size());
        }
        if (at >= a && at < b)
            continue;
        text += p.parsed.Text[k - 1];
        words.append(p.parsed.Fmt[k]);
        links.append(p.parsed.Links[k]);
    }
    if (breakAt == 0) {
        text += kSoftBreak;
        words.append(0);
        links.append(QString());
        breakAt = int(text.size());
    }
    QString written;
    TIntArray pos;
    if (!RebuildEditedParagraph(text, words, links, written, pos))
        return false;
    newMarkup = Splice(w, p.range.start, p.range.end(), p.prefix + written + p.suffix);
    const int after = p.InnerStart() + pos[breakAt];
    newPos = Utf16ToChar(newMarkup, after + 1);
    return true;
}

bool InsertParagraphBreak(const QString &markup, int selStart, int selLen, QString &newMarkup, int &newPos)
{
    newMarkup = markup;
    newPos = selStart;
    const QString &w = markup;
    const auto [a, b, p] = PlaceSelection(w, selStart, selLen);
    const QString paragraph = p.Paragraph(w);
    if (b > p.range.end() || IsSpecialLine(paragraph))
        return false;
    if (p.prefix.isEmpty() && p.suffix.isEmpty() && !HasHiddenSpans(ParagraphSpans(paragraph)))
        return false;

    // The visible units on each side of the break, the selection dropped.
    QString text[2];
    TFormatWords words[2] = {{0}, {0}};
    TLinkArray links[2] = {{QString()}, {QString()}};
    for (qsizetype k = 1; k <= p.parsed.Text.size(); ++k) {
        const int at = p.OffsetOf(k);
        if (at >= a && at < b)
            continue;
        const int side = at < a ? 0 : 1;
        text[side] += p.parsed.Text[k - 1];
        words[side].append(p.parsed.Fmt[k]);
        links[side].append(p.parsed.Links[k]);
    }
    // The part after the break stays centred, right-aligned or a heading; a
    // flush first line's mark stays with the first part, unless the break
    // came before every word. A part without words is an empty paragraph.
    const bool flush = p.suffix.isEmpty() && HeadingLevel(paragraph) == 0 && !p.prefix.isEmpty();
    const QString secondPrefix = flush && !text[0].isEmpty() ? LeadingTabs(p.prefix) : p.prefix;
    QString half[2];
    TIntArray pos[2];
    for (int side = 0; side < 2; ++side) {
        if (text[side].isEmpty())
            continue;
        QString written;
        if (!RebuildEditedParagraph(text[side], words[side], links[side], written, pos[side]))
            return false;
        half[side] = (side == 0 ? p.prefix : secondPrefix) + written + p.suffix;
    }
    const QString joined = half[0] + QLatin1Char('\n') + half[1];
    int caret = p.range.start + int(half[0].size()) + 1;
    if (!text[1].isEmpty())
        caret += int(secondPrefix.size()) + pos[1][1] - 1;
    newMarkup = Splice(w, p.range.start, p.range.end(), joined);
    // When nothing but the plain line break came of it, the ordinary key does.
    if (newMarkup == Splice(w, a, b, QStringLiteral("\n"))) {
        newMarkup = markup;
        return false;
    }
    newPos = Utf16ToChar(newMarkup, caret + 1);
    return true;
}

namespace {

// The visible units of a paragraph's part, with their formats and links.
struct TUnits {
    QString Text;
    TFormatWords Words{0};
    TLinkArray Links{QString()};
    void Add(const TParsed &parsed, qsizetype k)
    {
        Text += parsed.Text[k - 1];
        Words.append(parsed.Fmt[k]);
        Links.append(parsed.Links[k]);
    }
};

// Units written between Prefix and Suffix; Caret, given the number of units
// before it, becomes the 0-based offset of that place in Out (after the last
// unit before it, before its closing marks). False when they cannot be
// written with their formats.
bool WriteUnits(const TUnits &units, const QString &prefix, const QString &suffix, QString &out, int &caret)
{
    if (units.Text.isEmpty()) {
        out.clear(); // a part without words is an empty paragraph
        caret = 0;
        return true;
    }
    QString written;
    TIntArray pos;
    TFormatWords words = units.Words;
    if (!RebuildEditedParagraph(units.Text, words, units.Links, written, pos))
        return false;
    // Only blanks may change their formats on the way.
    for (qsizetype k = 1; k <= units.Text.size(); ++k)
        if (words[k] != units.Words[k] && !IsSpaceW(units.Text[k - 1]))
            return false;
    out = prefix + written + suffix;
    caret = int(prefix.size()) + (caret == 0 ? pos[1] - 1 : AfterUnit(written, units.Text, pos, caret));
    return true;
}

} // namespace

bool InsertMarkupPiece(const QString &markup, int selStart, int selLen, const QString &piece, QString &newMarkup,
                       int &newPos)
{
    newMarkup = markup;
    newPos = selStart;
    const QString &w = markup;
    const auto [a, b, p] = PlaceSelection(w, selStart, selLen);
    if (piece.isEmpty() || piece.contains(u'\n') || b > p.range.end() || IsSpecialLine(p.Paragraph(w)))
        return false;
    QString piecePrefix, pieceInner, pieceSuffix;
    SplitParagraphMarks(piece, piecePrefix, pieceInner, pieceSuffix);
    if (!piecePrefix.isEmpty() || !pieceSuffix.isEmpty())
        return false;
    const TParsed pasted = Parse(pieceInner);
    // A piece without formats of its own goes in as it is.
    bool formatted = !pasted.Links.Runs().isEmpty();
    for (qsizetype k = 1; k <= pasted.Text.size(); ++k)
        formatted = formatted || pasted.Fmt[k] != 0;
    if (!formatted)
        return false;

    // The paragraph's units before the selection, the piece's, then the
    // paragraph's after it.
    TUnits units;
    for (qsizetype k = 1; k <= p.parsed.Text.size(); ++k)
        if (p.OffsetOf(k) < a)
            units.Add(p.parsed, k);
    for (qsizetype k = 1; k <= pasted.Text.size(); ++k)
        units.Add(pasted, k);
    int caret = int(units.Text.size());
    for (qsizetype k = 1; k <= p.parsed.Text.size(); ++k)
        if (p.OffsetOf(k) >= b)
            units.Add(p.parsed, k);
    QString out;
    if (!WriteUnits(units, p.prefix, p.suffix, out, caret))
        return false;
    newMarkup = Splice(w, p.range.start, p.range.end(), out);
    newPos = Utf16ToChar(newMarkup, p.range.start + caret + 1);
    return true;
}

bool ReadsTheSame(QStringView a, QStringView b)
{
    if (a.count(u'\n') != b.count(u'\n'))
        return false;
    qsizetype i = 0, j = 0;
    while (true) {
        qsizetype ie = a.indexOf(u'\n', i), je = b.indexOf(u'\n', j);
        if (ie < 0)
            ie = a.size();
        if (je < 0)
            je = b.size();
        QString pa, ia, sa, pb, ib, sb;
        SplitParagraphMarks(a.mid(i, ie - i), pa, ia, sa);
        SplitParagraphMarks(b.mid(j, je - j), pb, ib, sb);
        if (pa != pb || sa != sb)
            return false;
        const TParsed x = Parse(ia), y = Parse(ib);
        if (x.Text != y.Text || x.Fmt != y.Fmt || !(x.Links == TLinkArray(y.Links)))
            return false;
        if (ie >= a.size())
            return true;
        i = ie + 1;
        j = je + 1;
    }
}

QString EscapeTypedMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype stop = text.indexOf(u'\n', start);
        if (stop < 0)
            stop = text.size();
        const QStringView line = QStringView(text).mid(start, stop - start);
        if (IsStarOnlyLine(line)) {
            out += line;
        } else {
            for (QChar c : line) {
                if (IsMarkupChar(c))
                    out += u'\\';
                out += c;
            }
        }
        if (stop < text.size())
            out += u'\n';
        start = stop + 1;
    }
    return out;
}
