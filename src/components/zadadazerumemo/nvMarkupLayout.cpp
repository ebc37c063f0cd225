// Paragraph layout kinds for the display, and the mark and text spans of one
// paragraph that the display hides and the edits respect.
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

using namespace nvmarkup;

namespace {

bool IsSpanBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; }

} // namespace

TParaInfos ParagraphLayout(QStringView markup)
{
    bool afterBreak = false;
    return ParagraphLayout(markup, afterBreak);
}

TParaInfos ParagraphLayout(QStringView markup, bool &afterBreak)
{
    TParaInfos infos;
    infos.reserve(markup.count(u'\n') + 1);
    const qsizetype n = markup.size();
    qsizetype start = 0;
    while (true) {
        qsizetype stop = markup.indexOf(u'\n', start);
        const bool last = stop < 0;
        if (last)
            stop = n;
        const QStringView para = markup.mid(start, stop - start);
        TParaKind kind = plNormal;
        if (IsBlankAfterTrim(para)) {
            kind = plNormal;
        } else if (IsDividerLine(para)) {
            kind = plDivider;
            afterBreak = false;
        } else if (IsPictureLine(para)) {
            kind = plCentred;
        } else if (IsBreakLine(para)) {
            kind = plCentred;
            afterBreak = true;
        } else if (HeadingLevel(para) >= 1) {
            kind = HeadingKind(para);
            afterBreak = false;
        } else if (IsCentredLine(para)) {
            kind = plCentred;
        } else if (IsRightLine(para)) {
            kind = plRight;
        } else if (IsFlushLine(para)) {
            kind = plFlush;
            afterBreak = false;
        } else if (afterBreak) {
            kind = plFlush;
            afterBreak = false;
        }
        TParaInfo info;
        info.Start = int(start);
        info.Length = int(stop - start + (last ? 0 : 1));
        info.Kind = kind;
        infos.append(info);
        if (last)
            break;
        start = stop + 1;
    }
    return infos;
}

TMarkSpans ParagraphSpans(QStringView para)
{
    TMarkSpans spans;
    if (IsBlankAfterTrim(para) || IsBreakLine(para) || IsDividerLine(para))
        return spans;
    const int n = int(para.size());
    // 1-based below, as the rules count: j and e are the first and last
    // units that are not space, TAB or CR; the text lies in units k to m.
    int j = 1;
    while (j <= n && IsSpanBlank(para[j - 1]))
        ++j;
    int e = n;
    while (e >= 1 && IsSpanBlank(para[e - 1]))
        --e;
    auto blankAt = [&](int x) { return x >= 1 && x <= n && IsSpanBlank(para[x - 1]); };
    int k = 1;
    int m = n;
    if (HeadingLevel(para) >= 1) {
        k = HeadingPrefixLength(para) + 1;
    } else if (IsCentredLine(para) || IsRightLine(para)) {
        k = j + 2;
        while (k <= e - 2 && blankAt(k))
            ++k;
        m = e - 2;
        while (m >= k && blankAt(m))
            --m;
    } else if (IsFlushLine(para)) {
        k = j + 2;
        while (k <= e && blankAt(k))
            ++k;
    }

    TParsed parsed;
    if (m >= k)
        parsed = Parse(para.mid(k - 1, m - k + 1));
    spans.reserve(qBound(8, n / 8, 1024));
    // Each unit is a mark unless the parse shows it; runs of units alike
    // make one span.
    static const QString none;
    const qsizetype count = parsed.Text.size();
    const int *src = parsed.Src.constData();
    const quint32 *fmts = parsed.Fmt.constData();
    const bool anyLink = !parsed.Links.Runs().isEmpty();
    qsizetype visible = 1; // next visible unit of the parse
    qsizetype linkRun = 0;
    TMarkSpan span;
    const QString *spanLink = &none;
    auto flush = [&] {
        if (span.Length == 0)
            return;
        span.Link = *spanLink;
        spans.append(std::move(span));
    };
    // Len units alike from U: they lengthen the span before them when it
    // is of the same look, or start a span of their own.
    auto add = [&](int u, int len, bool isMark, quint32 fmt, const QString *link) {
        if (span.Length > 0 && span.IsMark == isMark && span.Fmt == fmt && (spanLink == link || *spanLink == *link)) {
            span.Length += len;
            return;
        }
        flush();
        span.Start = u;
        span.Length = len;
        span.Fmt = fmt;
        span.IsMark = isMark;
        spanLink = link;
    };
    if (!anyLink) {
        // Without links a run of marks, or of visible units of one format
        // in a row, is taken whole: most paragraphs have no link.
        int u = 0;
        while (u < n) {
            const qsizetype at = visible <= count ? k - 2 + src[visible] : n;
            if (at != u) {
                // A unit the parse passed over is never met again.
                const int end = at > u ? int(qMin<qsizetype>(at, n)) : n;
                add(u, end - u, true, 0, &none);
                u = end;
                continue;
            }
            const quint32 fmt = fmts[visible];
            int end = u + 1;
            ++visible;
            while (end < n && visible <= count && k - 2 + src[visible] == end && fmts[visible] == fmt) {
                ++end;
                ++visible;
            }
            add(u, end - u, false, fmt, &none);
            u = end;
        }
        flush();
        return spans;
    }
    for (int u = 0; u < n; ++u) {
        if (visible <= count && k - 2 + src[visible] == u) {
            add(u, 1, false, fmts[visible], &parsed.Links.At(visible, linkRun));
            ++visible;
        } else {
            add(u, 1, true, 0, &none);
        }
    }
    flush();
    return spans;
}

bool MayHaveMarks(QStringView para)
{
    if (HeadingLevel(para) >= 1)
        return true;
    const qsizetype n = para.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = para[i];
        if (c == u'*' || c == u'\\' || c == u'_' || c == u'{')
            return true;
        if (c == u'<' || c == u'>') {
            if ((i > 0 && para[i - 1] == u'-') || (i + 1 < n && para[i + 1] == u'-'))
                return true;
        }
    }
    return false;
}

bool HasHiddenSpans(const TMarkSpans &spans)
{
    for (const TMarkSpan &span : spans)
        if (span.IsMark)
            return true;
    return false;
}

bool HiddenAt(const TMarkSpans &spans, int p)
{
    for (const TMarkSpan &span : spans)
        if (span.Start <= p && p < span.Start + span.Length)
            return span.IsMark;
    return false;
}
