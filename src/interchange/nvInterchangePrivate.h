// Small text helpers that the import and clipboard units share among
// themselves; not for callers outside this folder.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace nvinterchange {

// The classic trim of the formats we read: codes of 32 and less go at both
// ends (a no-break space stays).
inline QStringView TrimView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}
inline QString Trim(QStringView s) { return TrimView(s).toString(); }
inline QString TrimLeft(QStringView s)
{
    qsizetype b = 0;
    while (b < s.size() && s[b].unicode() <= 32)
        ++b;
    return s.mid(b).toString();
}
inline QString TrimRight(QStringView s)
{
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= 32)
        --e;
    return s.left(e).toString();
}
inline bool IsBlank(QStringView s) { return TrimView(s).isEmpty(); }

// Lower case of ASCII letters only, so that lengths and non-ASCII text stay
// as they were.
inline QString AsciiLower(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

// The largest of the three channels of $RRGGBB less the smallest is below
// 60: greys, black and white carry no colour.
inline bool IsGreyish(quint32 rgb)
{
    const int r = int((rgb >> 16) & 255), g = int((rgb >> 8) & 255), b = int(rgb & 255);
    return qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) < 60;
}

// 1..5: the entry of a colour table (index 0 unused) nearest to rgb by
// squared RGB distance; the earlier entry wins a tie.
inline int NearestColour(quint32 rgb, const quint32 (&table)[6])
{
    int best = 1;
    qint64 bestDistance = -1;
    for (int i = 1; i <= 5; ++i) {
        const qint64 dr = qint64((rgb >> 16) & 255) - qint64((table[i] >> 16) & 255);
        const qint64 dg = qint64((rgb >> 8) & 255) - qint64((table[i] >> 8) & 255);
        const qint64 db = qint64(rgb & 255) - qint64(table[i] & 255);
        const qint64 d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Bytes 80-9F of Windows-1252, which RTF escapes and HTML numeric
// references use for them; its five unassigned places give U+FFFD.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
inline char16_t FromCp1252(uint code) { return code >= 0x80 && code <= 0x9F ? kCp1252High[code - 0x80] : char16_t(code); }

// Our HTML marks a line break inside a paragraph (U+2028) with this class,
// so that our own copies paste back as they were; other programs see a
// plain <br>. A TAB goes out as itself in a span that keeps white space.
inline constexpr QLatin1String kSoftBreakClass("soft-break");
inline constexpr QLatin1String kHtmlTab("<span style=\"white-space:pre\">\t</span>");

// The text of an HTML named character reference (the name without "&" and
// ";", case kept); empty for a name the standard does not define.
inline constexpr qsizetype kLongestHtmlReference = 31;
QString HtmlNamedReference(QStringView name);

} // namespace nvinterchange
