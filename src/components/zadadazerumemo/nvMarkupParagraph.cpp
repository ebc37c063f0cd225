// Paragraph commands (alignment, first-line indent, headings, block indent),
// the first-line mark of a new book, and the conversions of a range to plain
// text, to self-contained markup and to text for speech. Only the paragraphs
// a selection touches are looked at, so a command costs the same in a short
// note and in a long scene.
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

using namespace nvmarkup;

namespace {

// 0-based bounds of the paragraphs the paragraph commands touch: with a
// caret the one that holds it, with a selection every one that starts
// before its end and ends at or after its start. a and b are 1-based.
ParaRange TouchedRegion(const QString &w, int a, int b, bool emptySelection)
{
    const ParaRange first = ParaAt(w, a - 1);
    if (emptySelection)
        return first;
    // b is one past the selection and 1-based, so b - 2 is the 0-based offset of the last selected
    // unit. In "ab", newline, "cd", selecting the first three units gives b = 4 and offset 2, the
    // newline, so the second paragraph stays out.
    const ParaRange last = ParaAt(w, qMax(b - 2, first.start));
    return {first.start, qMax(last.end(), first.end()) - first.start};
}

// Replaces the 0-based, half-open range from start to end with middle; everything outside it is
// copied as it was.
QString Splice(const QString &w, int start, int end, const QString &middle)
{
    QString out;
    out.reserve(w.size() - (end - start) + middle.size());
    out += QStringView(w).left(start);
    out += middle;
    out += QStringView(w).mid(end);
    return out;
}

// Utf16ToChar takes a 1-based UTF-16 position, so the position one past the end turns into the
// number of characters before it.
int CodePointCount(const QString &s) { return Utf16ToChar(s, int(s.size()) + 1); }

} // namespace

// Works on whole paragraphs in three steps: find which ones the command applies to, settle one
// target mark for them all, then rewrite each. selStart and selLen count characters, while the
// work inside is in UTF-16 units. When nothing changes, the markup comes back as given, with
// changed false and the selection as it was passed in.
QString ApplyParagraphMark(const QString &markup, int selStart, int selLen, TParaMark mark, bool toggle,
                           int &newStart, int &newLen, bool &changed, bool firstLineCommand,
                           bool headingCommand, bool alignLeftCommand)
{
    newStart = selStart;
    newLen = selLen;
    changed = false;
    const QString &w = markup;
    const int a = CharToUtf16(w, selStart);
    const int b = CharToUtf16(w, PositionPlus(selStart, qMax(selLen, 0)));
    const bool emptySelection = selLen <= 0;
    const ParaRange region = TouchedRegion(w, a, b, emptySelection);
    QStringList paras = QStringView(w).mid(region.start, region.length).toString().split(u'\n');

    // With a caret in a heading, or under a heading command, the caret keeps
    // its place in the paragraph's text.
    bool trackCaret = false;
    int caretOffset = 0;
    if (emptySelection) {
        const QString &firstPara = paras.first();
        if (headingCommand || ((mark == pmNormal || mark == pmCentre) && HeadingLevel(firstPara) >= 1)) {
            trackCaret = true;
            QString prefix, inner, suffix;
            SplitParagraphMarks(firstPara, prefix, inner, suffix);
            // Distance of the caret from the start of the paragraph's text: 5 units into a
            // paragraph whose prefix takes 2 gives 3. It is measured on the old line, because the
            // rewrite may give the prefix another length.
            caretOffset = a - 1 - region.start - int(prefix.size());
            // Without a prefix the leading TABs count as part of the inner text, but a heading is
            // written without them, so they are taken off the offset too.
            if (prefix.isEmpty())
                caretOffset -= int(LeadingTabs(firstPara).size());
            // A caret inside the prefix itself gives a negative offset; it goes to the start of
            // the text.
            caretOffset = qMax(caretOffset, 0);
        }
    }

    QList<bool> eligible(paras.size(), false);
    bool anyEligible = false;
    bool allHave = true;
    for (qsizetype i = 0; i < paras.size(); ++i) {
        const QString &l = paras[i];
        if (IsBlankAfterTrim(l) || IsSpecialLine(l))
            continue;
        const bool heading = HeadingLevel(l) >= 1;
        // Aligning left concerns just the paragraphs that are centred or right-aligned. Flush and
        // ordinary ones are left out, so they keep their marks.
        if (alignLeftCommand && !(IsCentredLine(l) || IsRightLine(l) || HeadingCentred(l)))
            continue;
        if (headingCommand) {
            // Removing a heading needs a heading to remove. Setting one needs an existing heading
            // or some text besides the marks, so an empty centred paragraph is not made a heading.
            if (mark == pmNormal ? !heading : !(heading || !IsBlankAfterTrim(UnmarkedText(l))))
                continue;
        } else if (heading && !(mark == pmCentre || (mark == pmNormal && !firstLineCommand))) {
            // Outside the heading commands a heading accepts centring or its removal, but no flush
            // or right mark and no first-line command.
            continue;
        }
        eligible[i] = true;
        anyEligible = true;
        // For a heading under the centre command the question is whether it is centred, not which
        // mark it has; its level plays no part in the toggle.
        const bool has = (heading && mark == pmCentre && !headingCommand) ? HeadingCentred(l) : MarkOf(l) == mark;
        allHave = allHave && has;
    }
    if (!anyEligible)
        return markup;
    // The toggle takes the mark off when every eligible paragraph has it. With one centred and one
    // ordinary paragraph, the first centre command centres both and the second returns both to
    // normal.
    const TParaMark target = (toggle && allHave) ? pmNormal : mark;

    for (qsizetype i = 0; i < paras.size(); ++i) {
        if (!eligible[i])
            continue;
        const QString l = paras[i];
        const int level = HeadingLevel(l);
        if (level >= 1 && (mark == pmCentre || mark == pmNormal) && !headingCommand) {
            // The level and the inner text are kept and just the centring is set anew, so a toggle
            // back to pmNormal leaves a heading a heading.
            paras[i] = HeadingMark(level, target == pmCentre) + HeadingInner(l);
            continue;
        }
        const TParaMark current = MarkOf(l);
        if (current == target)
            continue;
        if (firstLineCommand && (IsCentredLine(l) || IsRightLine(l)))
            continue;
        // Read from the old line, so that a centred paragraph made into a heading, or a centred
        // heading given another level, stays centred.
        const bool centred = HeadingCentred(l) || (level == 0 && IsCentredLine(l));
        const QString tabs = LeadingTabs(l);
        QString text = UnmarkedText(l);
        // A line without a paragraph mark keeps everything after its TABs, which is also where the
        // caret offset above counts from.
        if (headingCommand && current == pmNormal)
            text = l.mid(tabs.size());
        switch (target) {
        case pmCentre:
            paras[i] = tabs + QLatin1String("-> ") + text + QLatin1String(" <-");
            break;
        case pmFlush:
            paras[i] = tabs + QLatin1String("<- ") + text;
            break;
        case pmHeading1:
        case pmHeading2:
        case pmHeading3:
            // The level is computed from the enum value, so pmHeading1 to pmHeading3 must stay
            // consecutive and keep their distance from zero. The leading TABs are dropped here,
            // unlike in the other marks.
            paras[i] = HeadingMark(int(target) - 2, centred) + text;
            break;
        case pmRight:
            paras[i] = tabs + QLatin1String("-> ") + text + QLatin1String(" ->");
            break;
        case pmNormal:
            // Taking the heading off a centred heading leaves a centred paragraph, so the
            // alignment outlives the level.
            if (headingCommand && HeadingCentred(l))
                paras[i] = QLatin1String("-> ") + text + QLatin1String(" <-");
            else
                paras[i] = tabs + text;
            break;
        }
    }

    const QString middle = paras.join(u'\n');
    // A rewrite can yield the very same text, for instance when a heading that is not centred is
    // set to normal. That must not be reported as a change.
    if (middle == QStringView(w).mid(region.start, region.length))
        return markup;
    const QString result = Splice(w, region.start, region.end(), middle);
    changed = true;
    if (!emptySelection) {
        // After a command on a selection, the new selection covers all the touched paragraphs in
        // full, even if the old one began or ended inside them.
        newStart = Utf16ToChar(result, region.start + 1);
        newLen = CodePointCount(middle);
    } else {
        int caret = region.start;
        if (trackCaret) {
            QString prefix, inner, suffix;
            SplitParagraphMarks(paras.first(), prefix, inner, suffix);
            // The rewritten paragraph is split again for its new prefix. With an offset of 3, a
            // prefix that grew from 2 to 4 units moves the caret from 5 to 7 units into the
            // paragraph; qMin keeps it within the text.
            caret += int(prefix.size()) + qMin(caretOffset, int(inner.size()));
        }
        newStart = Utf16ToChar(result, caret + 1);
        newLen = 0;
    }
    return result;
}

// Adds or removes one leading TAB per paragraph and call; of delta just the sign counts. Blank
// lines, breaks, dividers and headings are passed over.
QString IndentParagraphs(const QString &markup, int selStart, int selLen, int delta, int &newStart, int &newLen,
                         bool &changed)
{
    newStart = selStart;
    newLen = selLen;
    changed = false;
    const QString &w = markup;
    const int a = CharToUtf16(w, selStart);
    const int b = CharToUtf16(w, PositionPlus(selStart, qMax(selLen, 0)));
    const bool emptySelection = selLen <= 0;
    const ParaRange region = TouchedRegion(w, a, b, emptySelection);
    QStringList paras = QStringView(w).mid(region.start, region.length).toString().split(u'\n');
    // Used for the caret case alone, where the region is a single paragraph, so the last value set
    // is the right one.
    int shift = 0;
    for (QString &l : paras) {
        if (IsBlankAfterTrim(l) || IsBreakLine(l) || IsDividerLine(l) || HeadingLevel(l) >= 1)
            continue;
        const int tabs = int(LeadingTabs(l).size());
        // Eight TABs are the limit: a paragraph with seven gets one more, one with eight stays as
        // it is while the others in the selection still move.
        if (delta > 0 && tabs < 8) {
            l.prepend(u'\t');
            shift = 1;
        } else if (delta < 0 && tabs > 0) {
            l.remove(0, 1);
            shift = -1;
        }
    }
    const QString middle = paras.join(u'\n');
    if (middle == QStringView(w).mid(region.start, region.length))
        return markup;
    const QString result = Splice(w, region.start, region.end(), middle);
    changed = true;
    if (emptySelection) {
        const int paraStart = Utf16ToChar(result, region.start + 1);
        // Keeps the caret in its paragraph. If the paragraph starts at character 5 and the caret
        // is there too, removing a TAB would give 4, which lies before the line break; the result
        // stays 5.
        newStart = qMax(PositionPlus(selStart, shift), paraStart);
        newLen = 0;
    } else {
        newStart = Utf16ToChar(result, region.start + 1);
        newLen = CodePointCount(middle);
    }
    return result;
}

// The first paragraph that is not passed over decides: it gets the flush mark, or, if it already
// has a look of its own, the whole text is returned unchanged.
QString AddFirstLineMark(const QString &text)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start <= n) {
        qsizetype stop = text.indexOf(u'\n', start);
        if (stop < 0)
            stop = n;
        const QStringView para = QStringView(text).mid(start, stop - start);
        // A picture line is passed over like a centred paragraph: marking it
        // would stop it being a picture.
        const bool passOver =
            IsBlankAfterTrim(para) || IsCentredLine(para) || IsRightLine(para) || IsPictureLine(para);
        if (!passOver) {
            if (HeadingLevel(para) >= 1 || IsBreakLine(para) || IsDividerLine(para) || IsFlushLine(para))
                return text;
            const QString tabs = LeadingTabs(para);
            QStringView rest = para.mid(tabs.size());
            // Drops spaces and control characters after the TABs, so that exactly one space
            // follows the mark.
            while (!rest.isEmpty() && rest[0].unicode() <= 32)
                rest = rest.mid(1);
            return Splice(text, int(start), int(stop), tabs + QLatin1String("<- ") + rest.toString());
        }
        start = stop + 1;
    }
    return text;
}

// Walks the paragraphs from the one holding start and copies the units that ParagraphSpans does
// not call marks. With "ab", newline, "cd", start 1 and length 3 give a = 2 and b = 5, and the
// result is "b", newline, "c".
QString PlainTextOf(const QString &markup, int start, int len)
{
    if (len <= 0)
        return QString();
    const QString &w = markup;
    const int a = CharToUtf16(w, start);
    const int b = CharToUtf16(w, PositionPlus(start, len));
    const int n = int(w.size());
    QString out;
    int s = ParaAt(w, a - 1).start; // 0-based start of the paragraph
    while (s <= n && s + 1 < b) {
        int stop = int(w.indexOf(u'\n', s));
        if (stop < 0)
            stop = n;
        QStringView para = QStringView(w).mid(s, stop - s);
        // The CR of a CR LF ending is cut off before the spans are made, so the line break comes
        // out as a plain newline.
        if (para.endsWith(u'\r'))
            para.chop(1);
        const TMarkSpans spans = ParagraphSpans(para);
        // 1-based range of this paragraph's units inside the selection.
        const int from = qMax(a, s + 1), to = qMin(b - 1, s + int(para.size()));
        qsizetype spanIndex = 0;
        for (int u = from; u <= to; ++u) {
            const int local = u - 1 - s;
            // Units and spans both run in rising order, so the index just moves forward and a
            // paragraph is read in one pass.
            while (spanIndex < spans.size() && spans[spanIndex].Start + spans[spanIndex].Length <= local)
                ++spanIndex;
            // A unit that no span covers counts as visible. Breaks and dividers get no spans from
            // ParagraphSpans, so their characters are copied as they stand.
            const bool hidden = spanIndex < spans.size() && spans[spanIndex].Start <= local && spans[spanIndex].IsMark;
            if (!hidden)
                out += para[local];
        }
        // The newline is at 1-based position stop + 1 and is copied just when the selection
        // includes it; the end of the text has none.
        if (stop < n && stop + 1 >= a && stop + 1 <= b - 1)
            out += u'\n';
        s = stop + 1;
    }
    return out;
}

namespace {

// The escaped markup of a piece of text with its links put back, or
// Plain (the markup without them) when the links cannot be written so that
// the piece reads back the same.
QString WithLinks(const QString &text, const TFormatWords &fmt, const TLinkArray &links, const QString &plain)
{
    // The format words here are 1-based with entry 0 unused, while fmt counts from 0, hence the
    // shift by one.
    TFormatWords words(text.size() + 1, 0);
    for (qsizetype i = 0; i < text.size() && i < fmt.size(); ++i)
        words[i + 1] = fmt[i];
    TidySpaces(text, words);
    TIntArray pos;
    QString linked = Serialize(text, words, true, pos);
    // Checked before the links go in, since pos refers to this markup. The second check below
    // covers the links as well; if either fails, the links are given up and the formatting is
    // kept.
    if (!SameParse(linked, text, words))
        return plain;
    RestoreLinks(linked, text, links, pos);
    return ReadsBack(linked, text, words, &links) ? linked : plain;
}

} // namespace

// Rebuilds each touched paragraph from its visible units instead of cutting the raw markup, so a
// selection that starts or ends inside a pair of marks leaves no half pair behind.
QString SelectionMarkup(const QString &markup, int start, int len)
{
    if (len <= 0)
        return QString();
    const QString &w = markup;
    // Unlike in the functions above, a and b are 0-based here, with b one past the end.
    const int a = CharToUtf16(w, start) - 1;
    const int b = CharToUtf16(w, PositionPlus(start, len)) - 1;
    // Paragraph marks are put back just when the selection spans a line break; a piece from inside
    // one paragraph carries its inline formatting alone.
    const bool multi = QStringView(w).mid(a, b - a).contains(u'\n');
    const int n = int(w.size());
    QStringList lines;
    int s = ParaAt(w, a).start;
    while (s <= n && s < b) {
        int stop = int(w.indexOf(u'\n', s));
        if (stop < 0)
            stop = n;
        const QString para = w.mid(s, stop - s);
        QString line;
        if (IsSpecialLine(para)) {
            // A special line has no text to cut from, so it is taken whole even if the selection
            // covers a part of it.
            line = TrimView(para).toString();
        } else {
            QString prefix, inner, suffix;
            SplitParagraphMarks(para, prefix, inner, suffix);
            const TParsed parsed = Parse(inner);
            const int innerStart = s + int(prefix.size());
            const int innerTabs = prefix.isEmpty() ? int(LeadingTabs(para).size()) : 0;
            QString text;
            TFormatWords fmt;
            TLinkArray links(1);
            bool anyLink = false;
            int tabsHeld = 0;
            for (qsizetype k = 1; k <= parsed.Text.size(); ++k) {
                // Src is 1-based within inner; this gives the unit's 0-based offset in the whole
                // markup, to compare with a and b.
                const int at = innerStart + parsed.Src[k] - 1;
                if (at < a || at >= b)
                    continue;
                text += parsed.Text[k - 1];
                fmt.append(parsed.Fmt[k]);
                links.append(k < parsed.Links.size() ? parsed.Links[k] : QString());
                anyLink = anyLink || !links.constLast().isEmpty();
                // Counts the leading TABs already in text. If a paragraph has two and the
                // selection starts after the first, one is held and one is put back below, not
                // two.
                if (at - s < innerTabs)
                    ++tabsHeld;
            }
            bool lossy = false;
            line = MarkupFromFormatted(text, fmt, lossy, true);
            // A cut and paste moves the text: its links go with it.
            if (anyLink && !lossy)
                line = WithLinks(text, fmt, links, line);
            if (multi && !IsBlankAfterTrim(line)) {
                const QString tabs = LeadingTabs(para);
                const int level = HeadingLevel(para);
                if (level >= 1)
                    line = HeadingMark(level, HeadingCentred(para)) + line;
                else if (IsCentredLine(para))
                    line = tabs + QLatin1String("-> ") + line + QLatin1String(" <-");
                else if (IsRightLine(para))
                    line = tabs + QLatin1String("-> ") + line + QLatin1String(" ->");
                else if (IsFlushLine(para))
                    line = tabs + QLatin1String("<- ") + line;
                else
                    // The TABs of an ordinary paragraph are part of its text:
                    // put back only those the selection left out.
                    line = tabs.left(tabs.size() - tabsHeld) + line;
            }
        }
        lines << line;
        s = stop + 1;
    }
    QString result = lines.join(u'\n');
    while (!result.isEmpty() && (result.endsWith(u'\n') || result.endsWith(u'\r')))
        result.chop(1);
    return result;
}

// A selection is read as it is. With a caret, reading starts at the beginning of the word there
// and runs to the end of the text.
QString TextToSpeak(const QString &markup, int start, int len)
{
    if (len > 0)
        return PlainTextOf(markup, start, len);
    const QString &w = markup;
    const int total = CodePointCount(w);
    auto isBreak = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    int u = CharToUtf16(w, start); // 1-based
    // A caret on white space or at the very end is not moved back to the word before it.
    if (u <= w.size() && !isBreak(w[u - 1])) {
        while (u > 1 && !isBreak(w[u - 2])) {
            // A surrogate pair is stepped over as a whole, so u does not stop between its halves.
            if (u > 2 && w[u - 2].isLowSurrogate() && w[u - 3].isHighSurrogate())
                u -= 2;
            else
                u -= 1;
        }
    }
    // total may reach past the end when the start is not 0; PlainTextOf limits the range to the
    // units of each paragraph.
    const QString spoken = PlainTextOf(w, Utf16ToChar(w, u), total);
    // With nothing but blanks after the caret, as at the end of a note, the whole text is read
    // instead.
    if (IsBlankAfterTrim(spoken))
        return PlainTextOf(w, 0, total);
    return spoken;
}
