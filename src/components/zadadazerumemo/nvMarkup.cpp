// The vocabulary of the markup: blanks, position conversions, paragraph
// tests and builders, tag words and link addresses.
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

#include "Numbers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace nvmarkup;

namespace {

// Recognises and builds the paragraph forms of the markup, checks tag words and link addresses,
// and converts between code-point counts and UTF-16 indexes. The paragraph tests look at one line
// and keep no state. MarkOf runs them with headings first, and UnmarkedText switches on its answer
// to choose the routine that strips the marks. SplitParagraphMarks rests on the same tests but
// hands the marks back too, so that prefix, inner and suffix joined give the paragraph again. The
// position conversions stand on two scanners, one finding surrogates and one counting low ones,
// each in an SSE2 and a plain form with equal results.
const QChar kDividerChar(0x2500);
constexpr int kDividerLength = 30;
const char16_t kPictureMark[] = u"\u25A3 Picture: ";
// Units in kPictureMark without its ending zero: the sign, a blank, eight for the word with its
// colon, and a blank. It has to change with the text, because PictureLine and IsPictureLine both
// cut the array by it.
constexpr int kPictureMarkLength = 11;

bool StartsWith(QStringView s, QLatin1String prefix) { return s.startsWith(prefix); }

bool IsSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

} // namespace

// Blanks, tabs and a CR may stand among the stars, but at least one star is needed: "* * *"
// passes, an empty line does not.
bool IsStarOnlyLine(QStringView s)
{
    bool star = false;
    for (QChar c : s) {
        if (c == u'*')
            star = true;
        else if (c != u'\t' && c != u'\r' && c != u' ')
            return false;
    }
    return star;
}

namespace {

// The conversions run over the whole text before a keystroke's edit, so
// they look at eight units at a time.

#if defined(__SSE2__)
// The 0-based offset of the first surrogate in units from..to-1, or to.
qsizetype FirstSurrogate(const char16_t *d, qsizetype from, qsizetype to)
{
    // The top five bits are 11011 for both halves of a surrogate pair, so one masked comparison
    // covers U+D800 to U+DFFF.
    const __m128i mask = _mm_set1_epi16(short(0xF800));
    const __m128i pattern = _mm_set1_epi16(short(0xD800));
    qsizetype i = from;
    // Tests 32 units a round and only learns that a surrogate is somewhere among them. Because i
    // is not advanced on the break, the loop below finds the exact unit in that block; it also
    // covers a tail shorter than 32.
    for (; i + 32 <= to; i += 32) {
        const __m128i *p = reinterpret_cast<const __m128i *>(d + i);
        const __m128i a = _mm_cmpeq_epi16(_mm_and_si128(_mm_loadu_si128(p), mask), pattern);
        const __m128i b = _mm_cmpeq_epi16(_mm_and_si128(_mm_loadu_si128(p + 1), mask), pattern);
        const __m128i c = _mm_cmpeq_epi16(_mm_and_si128(_mm_loadu_si128(p + 2), mask), pattern);
        const __m128i e = _mm_cmpeq_epi16(_mm_and_si128(_mm_loadu_si128(p + 3), mask), pattern);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e))) != 0)
            break;
    }
    for (; i < to; ++i)
        if ((d[i] & 0xF800) == 0xD800)
            return i;
    return to;
}

// Low surrogates among n units, eight at a time; each match subtracts -1
// from its lane, and the lanes are summed before they could overflow.
int LowSurrogatesRun(const char16_t *d, qsizetype n)
{
    const __m128i mask = _mm_set1_epi16(short(0xFC00));
    const __m128i pattern = _mm_set1_epi16(short(0xDC00));
    int total = 0;
    qsizetype i = 0;
    while (i + 8 <= n) {
        __m128i acc = _mm_setzero_si128();
        // At most 4096 rounds run before the lanes are emptied, and each round adds at most 1 to a
        // lane, so a 16-bit lane stays far from wrapping.
        const qsizetype stop = qMin(n, i + 8 * 4096);
        for (; i + 8 <= stop; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
            acc = _mm_sub_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, mask), pattern));
        }
        alignas(16) quint16 lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
        for (quint16 lane : lanes)
            total += lane;
    }
    for (; i < n; ++i)
        total += int((d[i] & 0xFC00) == 0xDC00);
    return total;
}
#else
qsizetype FirstSurrogate(const char16_t *d, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        if ((d[i] & 0xF800) == 0xD800)
            return i;
    return to;
}

int LowSurrogatesRun(const char16_t *d, qsizetype n)
{
    int total = 0;
    for (qsizetype i = 0; i < n; ++i)
        total += int((d[i] & 0xFC00) == 0xDC00);
    return total;
}
#endif

} // namespace

int CharToUtf16(QStringView s, int n) { return nvmarkup::AdvanceChars(s, 1, n); }

// Returns the 1-based index that lies n code points after index; an index below 1 counts as 1 and
// a negative n as 0. In a text of "a", a surrogate pair and "b", index 1 and n 2 pass the "a" in
// the plain stretch, then take both units of the pair, and the result is 4, the "b".
int nvmarkup::AdvanceChars(QStringView s, int index, qint64 n)
{
    const char16_t *d = s.utf16();
    const qsizetype len = s.size();
    qsizetype i = qMax(index, 1) - 1; // 0-based
    qint64 left = qMax<qint64>(n, 0);
    while (left > 0 && i < len) {
        // Up to the next surrogate every character is one unit.
        const qsizetype plainEnd = FirstSurrogate(d, i, qMin<qint64>(len, i + left));
        // The scan was limited to left units, so left cannot fall below zero here.
        left -= plainEnd - i;
        i = plainEnd;
        if (left > 0 && i < len) {
            i += IsHighSurrogate(d[i]) ? 2 : 1;
            --left;
        }
    }
    return int(i + 1);
}

// Of the u - 1 units before u, each low surrogate is the second half of a character already
// counted and is taken off. With "a", a pair and "b", u = 4 gives 3 - 1 = 2. Only the stretch
// searched is clamped to the text, so u = 0 gives -1 and an index past the end goes on counting.
int Utf16ToChar(QStringView s, int u)
{
    const qsizetype upto = qBound<qsizetype>(0, qsizetype(u) - 1, s.size());
    // An index below the int range's first would wrap round.
    constexpr qint64 low = std::numeric_limits<int>::min();
    return int(qMax(qint64(u) - 1 - nvmarkup::LowSurrogatesIn(s, 0, upto), low));
}

int nvmarkup::LowSurrogatesIn(QStringView s, qsizetype from, qsizetype to)
{
    from = qBound<qsizetype>(0, from, s.size());
    // Bounded below by the from just clamped, so a reversed range becomes empty and counts zero.
    to = qBound<qsizetype>(from, to, s.size());
    return LowSurrogatesRun(s.utf16() + from, to - from);
}

// An LF belongs to the paragraph it ends and is left out of the range. In "ab", LF, "cd", offset 2
// gives 0 to 2 and offset 3 gives 3 to 5.
void ParagraphBounds(QStringView s, int p, int &start, int &stop)
{
    const int len = int(s.size());
    p = qBound(0, p, len);
    start = p;
    while (start > 0 && s[start - 1] != u'\n')
        --start;
    stop = p;
    while (stop < len && s[stop] != u'\n')
        ++stop;
}

QString DividerLine() { return QString(kDividerLength, kDividerChar); }

bool IsDividerLine(QStringView s)
{
    // A text with CR LF ends leaves its CR on the line; it is dropped so that the exact length
    // test still holds.
    if (s.endsWith(u'\r'))
        s.chop(1);
    if (s.size() != kDividerLength)
        return false;
    for (QChar c : s)
        if (c != kDividerChar)
            return false;
    return true;
}

QString PictureLine(QStringView name)
{
    return QString::fromUtf16(kPictureMark, kPictureMarkLength) + TrimView(name).toString();
}

// Only the beginning is compared and blanks before it are not skipped, so callers that allow an
// indent trim first.
bool IsPictureLine(QStringView s) { return s.startsWith(QStringView(kPictureMark, kPictureMarkLength)); }

// Any mix of the four signs counts, with blanks and tabs between. Unlike IsStarOnlyLine, a CR
// makes the test fail.
bool IsBreakLine(QStringView s)
{
    if (s.isEmpty())
        return false;
    bool mark = false;
    for (QChar c : s) {
        if (c == u'#' || c == u'*' || c == u'+' || c == u'~')
            mark = true;
        else if (!IsSpaceOrTab(c))
            return false;
    }
    return mark;
}

bool IsCentredLine(QStringView s)
{
    const QStringView t = TrimView(s);
    return t.size() >= 4 && StartsWith(t, QLatin1String("->")) && t.endsWith(QLatin1String("<-"));
}

bool IsRightLine(QStringView s)
{
    const QStringView t = TrimView(s);
    // The length test keeps a lone "->" from serving as both the opening and the closing mark.
    return t.size() >= 4 && StartsWith(t, QLatin1String("->")) && t.endsWith(QLatin1String("->"))
        && !IsCentredLine(s);
}

bool IsFlushLine(QStringView s)
{
    const QStringView t = TrimView(s);
    // A flush line needs no closing mark, so "<-" alone is one, with an empty text.
    return t.size() >= 2 && StartsWith(t, QLatin1String("<-")) && !IsCentredLine(s);
}

QString CentredInner(QStringView s)
{
    const QStringView t = TrimView(s);
    // The two units of each mark come off first and the blanks inside them after: "-> Hi <-" gives
    // "Hi". A line that is not centred is only trimmed.
    if (IsCentredLine(s))
        return TrimView(t.mid(2, t.size() - 4)).toString();
    return t.toString();
}

QString RightInner(QStringView s)
{
    const QStringView t = TrimView(s);
    if (IsRightLine(s))
        return TrimView(t.mid(2, t.size() - 4)).toString();
    return t.toString();
}

QString FlushInner(QStringView s)
{
    const QStringView t = TrimView(s);
    if (IsFlushLine(s))
        return TrimView(t.mid(2)).toString();
    return t.toString();
}

QString HeadingMark(int level, bool centred)
{
    if (level < 1 || level > 3)
        return QString();
    return QString(level, u'#') + (centred ? QLatin1String(">> ") : QLatin1String("> "));
}

namespace {

// Level and centring of a heading prefix without building strings.
int HeadingPrefixOf(QStringView s, bool &centred)
{
    centred = false;
    int hashes = 0;
    // Counting stops at four, which is enough to tell that there are too many. Leading blanks are
    // not skipped, so an indented heading prefix is not one.
    while (hashes < s.size() && hashes < 4 && s[hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 3)
        return 0;
    const QStringView rest = s.mid(hashes);
    if (rest.startsWith(QLatin1String("> ")))
        return hashes;
    if (rest.startsWith(QLatin1String(">> "))) {
        centred = true;
        return hashes;
    }
    return 0;
}

} // namespace

int HeadingLevel(QStringView s)
{
    bool centred = false;
    return HeadingPrefixOf(s, centred);
}

bool HeadingCentred(QStringView s)
{
    bool centred = false;
    return HeadingPrefixOf(s, centred) >= 1 && centred;
}

int HeadingPrefixLength(QStringView s)
{
    bool centred = false;
    const int level = HeadingPrefixOf(s, centred);
    if (level == 0)
        return 0;
    // The hashes plus "> " or ">> ": a centred level 2 prefix is 2 + 3 = 5 units.
    return level + (centred ? 3 : 2);
}

QString HeadingInner(QStringView s) { return s.mid(HeadingPrefixLength(s)).toString(); }

TParaKind HeadingKind(QStringView s)
{
    bool centred = false;
    const int level = HeadingPrefixOf(s, centred);
    if (level == 0)
        return plNormal;
    // Relies on the order of TParaKind: level 1 becomes 4, plHeading1, or 7, plCentredHeading1.
    // ParaHeadingLevel undoes the same sums, so the enum and both routines must change together.
    return TParaKind(level + (centred ? 6 : 3));
}

int ParaHeadingLevel(TParaKind kind)
{
    const int k = int(kind);
    if (k >= 4 && k <= 6)
        return k - 3;
    if (k >= 7 && k <= 9)
        return k - 6;
    return 0;
}

int HeadingPointSize(int base, int scale)
{
    // Multiplied in 64 bits, since two large ints could overflow. Base 12 at 125 percent gives
    // 1500 / 100 = 15, and the result is never below 1.
    const qint64 product = qint64(base) * qint64(scale);
    const qint64 size = RoundHalfEven(double(product) / 100.0);
    return int(qMax<qint64>(1, size));
}

QString LeadingTabs(QStringView s)
{
    qsizetype n = 0;
    while (n < s.size() && s[n] == u'\t')
        ++n;
    return s.left(n).toString();
}

TParaMark MarkOf(QStringView s)
{
    const int level = HeadingLevel(s);
    // TParaMark has its headings at 3 to 5, hence level + 2. Centring is not kept: plain and
    // centred headings of one level give the same mark.
    if (level >= 1)
        return TParaMark(level + 2);
    if (IsCentredLine(s))
        return pmCentre;
    if (IsRightLine(s))
        return pmRight;
    if (IsFlushLine(s))
        return pmFlush;
    return pmNormal;
}

QString UnmarkedText(QStringView s)
{
    switch (MarkOf(s)) {
    case pmCentre:
        return CentredInner(s);
    case pmFlush:
        return FlushInner(s);
    case pmHeading1:
    case pmHeading2:
    case pmHeading3:
        // Only the prefix is cut here; further blanks around a heading's text stay, while the
        // other cases trim.
        return HeadingInner(s);
    case pmRight:
        return RightInner(s);
    case pmNormal:
        break;
    }
    return TrimView(s).toString();
}

// Cuts without losing a unit. " -> Hi <- " has k moving from 1 past the mark to 3 and past the
// blank to 4, while e goes from 10 to 9, 7 and 6, giving " -> ", "Hi" and " <- ".
void SplitParagraphMarks(QStringView para, QString &prefix, QString &inner, QString &suffix)
{
    prefix.clear();
    suffix.clear();
    inner = para.toString();
    const int prefixLength = HeadingPrefixLength(para);
    if (prefixLength > 0) {
        prefix = para.left(prefixLength).toString();
        inner = para.mid(prefixLength).toString();
        return;
    }
    const bool centred = IsCentredLine(para);
    const bool right = !centred && IsRightLine(para);
    if (!centred && !right && !IsFlushLine(para))
        return;
    // 0-based here: k is the first unit of the text, e one past its last.
    const int len = int(para.size());
    int k = 0;
    while (k < len && IsSpaceOrTab(para[k]))
        ++k;
    k = qMin(k + 2, len);
    while (k < len && para[k] == u' ')
        ++k;
    int e = len;
    // A flush line has no closing mark, so e stays at the end and its trailing blanks remain in
    // inner.
    if (centred || right) {
        while (e > 0 && IsSpaceOrTab(para[e - 1]))
            --e;
        e = qMax(e - 2, 0);
        // Stopping at k leaves the blanks of an empty centred line in the prefix: "->  <-" splits
        // into "->  ", nothing and "<-".
        while (e > k && para[e - 1] == u' ')
            --e;
    }
    if (e < k)
        e = k;
    prefix = para.left(k).toString();
    inner = para.mid(k, e - k).toString();
    suffix = para.mid(e).toString();
}

QString TagName(int kind, int value)
{
    switch (kind) {
    case 0:
        if (value >= 1 && value <= 5)
            return QString(TextColourNames[value]);
        break;
    case 1:
        // The equals sign tells the two kinds apart, because blue, green and orange are names in
        // both lists. Values outside 1 to 5 yield an empty name for either kind.
        if (value >= 1 && value <= 5)
            return QLatin1String("=") + HighlightNames[value];
        break;
    case 2:
        return QLatin1String("tmbsize") + QString::number(value);
    default:
        break;
    }
    return QString();
}

QString OpenTag(int kind, int value) { return u'{' + TagName(kind, value) + u'}'; }

QString CloseTag(int kind, int value) { return QLatin1String("{/") + TagName(kind, value) + u'}'; }

bool ValidInlineUrl(QStringView url)
{
    // The scheme is compared in ASCII only, so that no look-alike letter
    // passes for part of it.
    auto schemeIs = [url](QLatin1String scheme) {
        if (url.size() < scheme.size())
            return false;
        for (qsizetype i = 0; i < scheme.size(); ++i) {
            char16_t c = url[i].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c != char16_t(scheme[i].unicode()))
                return false;
        }
        return true;
    };
    qsizetype schemeLength = 0;
    if (schemeIs(QLatin1String("https://")))
        schemeLength = 8;
    else if (schemeIs(QLatin1String("http://")))
        schemeLength = 7;
    else
        return false;
    if (url.size() <= schemeLength)
        return false;
    // The host must begin right after the slashes, so an address that goes straight to a path,
    // query or fragment fails.
    const QChar first = url[schemeLength];
    if (first == u'#' || first == u'/' || first == u'?')
        return false;
    // One such character anywhere fails the whole address; the limit of 33 takes in the blank and
    // all control characters below it.
    for (QChar c : url) {
        const char16_t u = c.unicode();
        if (u < 33 || u == 0x2028 || u == u'"' || u == u'<' || u == u'>' || u == u'|')
            return false;
    }
    return true;
}
