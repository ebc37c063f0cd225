// Helpers that the markup units share among themselves; not for callers.
#pragma once

#include "nvMarkup.h"

#include <limits>

namespace nvmarkup {

// Trimming of the paragraph tests: codes of 32 and less at both ends.
inline QStringView TrimView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

inline bool IsBlankAfterTrim(QStringView s) { return TrimView(s).isEmpty(); }

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Position + count held within the int range instead of wrapping round: to
// the routines every place beyond an end of a text means the same, so the
// held sum gives the answer the exact one would.
inline int PositionPlus(int position, qint64 count)
{
    constexpr qint64 low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
    return int(qBound(low, qint64(position) + count, high));
}

// The 1-based index reached from the 1-based index by n code points, as
// CharToUtf16 counts them from the start.
int AdvanceChars(QStringView s, int index, qint64 n);
// Low surrogates among the 0-based units from..to-1: the difference between
// a stretch's UTF-16 length and its code points.
int LowSurrogatesIn(QStringView s, qsizetype from, qsizetype to);

// Scene break, divider or picture line: lines the edits treat as whole.
inline bool IsSpecialLine(QStringView s)
{
    return IsBreakLine(s) || IsDividerLine(s) || IsPictureLine(s);
}

// Parse of the markup gives the text, the words (1-based) and, when links
// is given, the links unit for unit.
bool ReadsBack(const QString &markup, const QString &text, const TFormatWords &fmt, const TLinkArray *links);

// Appends the markers without building temporary strings.
void AppendCloseMarkers(QString &out, quint32 prev, quint32 next);
void AppendOpenMarkers(QString &out, quint32 prev, quint32 next);

// A paragraph of a text: 0-based offset of its first unit and its length
// without the LF.
struct ParaRange {
    int start = 0;
    int length = 0;
    int end() const { return start + length; }
};

// The paragraph holding the 0-based offset p (an offset on an LF belongs to
// the paragraph that the LF ends).
inline ParaRange ParaAt(QStringView s, int p)
{
    int start = 0, stop = 0;
    ParagraphBounds(s, p, start, stop);
    return {start, stop - start};
}

} // namespace nvmarkup
