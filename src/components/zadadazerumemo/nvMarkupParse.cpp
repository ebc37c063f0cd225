// The parser: markup in, visible text out, with the format word, the link
// and the markup index of every visible unit. A link pass takes the hidden
// link tags out first; the inline pass then reads emphasis, tags and escapes.
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace nvmarkup;

namespace {

const QLatin1String kLinkOpen("{link:");
const QLatin1String kLinkClose("{/link}");
constexpr int kMaxTagInner = 13;

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Case-insensitive (ASCII) equality of a view and a Latin-1 word.
bool EqualsWord(QStringView s, QLatin1String word)
{
    if (s.size() != word.size())
        return false;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (AsciiLower(s[i].unicode()) != char16_t(word[i].unicode()))
            return false;
    return true;
}

// Reads the tag at the 0-based offset p; next is 0-based too.
bool ReadTagAt(QStringView s, qsizetype p, int &kind, int &value, bool &closing, qsizetype &next)
{
    kind = 0;
    value = 0;
    closing = false;
    next = p;
    const qsizetype n = s.size();
    if (p < 0 || p >= n || s[p] != u'{')
        return false;
    qsizetype close = -1;
    for (qsizetype q = p + 1; q < n && q - p - 1 <= kMaxTagInner; ++q) {
        if (s[q] == u'}') {
            close = q;
            break;
        }
    }
    if (close < 0)
        return false;
    QStringView inner = s.mid(p + 1, close - p - 1);
    if (!inner.isEmpty() && inner[0] == u'/') {
        closing = true;
        inner = inner.mid(1);
    }
    bool found = false;
    const QLatin1String sizeWord("tmbsize");
    if (inner.size() > sizeWord.size() && EqualsWord(inner.left(sizeWord.size()), sizeWord)) {
        // Plain decimal digits, no sign or leading zero.
        const QStringView digits = inner.mid(sizeWord.size());
        int number = 0;
        bool plain = digits.size() <= 3 && digits[0] != u'0';
        for (QChar c : digits) {
            if (c < u'0' || c > u'9') {
                plain = false;
                break;
            }
            number = number * 10 + (c.unicode() - u'0');
        }
        if (plain && number >= 80 && number <= 120 && number != 100) {
            kind = 2;
            value = number;
            found = true;
        }
    }
    for (int v = 1; v <= 5 && !found; ++v) {
        if (EqualsWord(inner, TextColourNames[v])) {
            kind = 0;
            value = v;
            found = true;
        } else if (inner.size() >= 2 && inner[0] == u'=' && EqualsWord(inner.mid(1), HighlightNames[v])) {
            kind = 1;
            value = v;
            found = true;
        }
    }
    if (!found) {
        kind = 0;
        value = 0;
        closing = false;
        return false;
    }
    next = close + 1;
    return true;
}

int TagSlot(int kind, int value)
{
    if (kind == 0)
        return value - 1;
    if (kind == 1)
        return 5 + value - 1;
    return 10 + value - 80;
}

quint32 FieldMask(int kind)
{
    return kind == 0 ? fmtColourMask : kind == 1 ? fmtHighlightMask : fmtSizeMask;
}

int FieldShift(int kind) { return kind == 0 ? 4 : kind == 1 ? 8 : 16; }

// Units the inline pass reads as more than text.
inline bool Special(char16_t c) { return c == u'\\' || c == u'{' || c == u'_' || c == u'*'; }

// The inline pass. The look-aheads that ask whether a closer follows are
// answered from tables built in one backward pass the first time one is
// needed, so that a long text with many unpaired openers stays linear.
class InlinePass
{
public:
    explicit InlinePass(QStringView s) : m_s(s), m_n(s.size()) {}

    // Into fresh buffers of the largest possible size, cut to length at the
    // end: no growth checks per unit.
    void Run(TParsed &out)
    {
        out.Text = QString(m_n, Qt::Uninitialized);
        Walk(out, out.Text.data());
    }

    // Over Out.Text itself, which holds the string given: the visible text
    // never runs ahead of the unit being read, and what lies behind that
    // unit is read again only as it was (or is the same). The look-ahead
    // tables are made before anything is overwritten.
    void RunInPlace(TParsed &out)
    {
        BuildCloserTable();
        BuildTagTable();
        Walk(out, out.Text.data());
    }

private:
    void Walk(TParsed &out, QChar *tp)
    {
        out.Fmt = TFormatWords(m_n + 1);
        out.Src = TIntArray(m_n + 1);
        quint32 *fp = out.Fmt.data();
        int *sp = out.Src.data();
        qsizetype count = 0;
        const char16_t *d = m_s.utf16();
        quint32 f = 0;
        qsizetype i = 0;
        auto put = [&](char16_t c, qsizetype index0) {
            tp[count] = QChar(c);
            ++count;
            fp[count] = f;
            sp[count] = int(index0 + 1);
        };
        while (i < m_n) {
            const char16_t c = d[i];
            if (!Special(c)) {
                // Plain text up to the next unit that may be a mark, in one go.
                qsizetype j = i + 1;
                while (j < m_n && !Special(d[j]))
                    ++j;
                const qsizetype len = j - i;
                char16_t *to = reinterpret_cast<char16_t *>(tp) + count;
                if (to != d + i)
                    std::memmove(to, d + i, size_t(len) * sizeof(char16_t));
                std::fill(fp + count + 1, fp + count + 1 + len, f);
                for (qsizetype k = 0; k < len; ++k)
                    sp[count + 1 + k] = int(i + 1 + k);
                count += len;
                i = j;
                continue;
            }
            if (c == u'\\') {
                if (i + 1 < m_n && IsMarkupChar(QChar(d[i + 1]))) {
                    put(d[i + 1], i + 1);
                    i += 2;
                } else {
                    put(c, i);
                    ++i;
                }
                continue;
            }
            if (c == u'{') {
                int kind = 0, value = 0;
                bool closing = false;
                qsizetype next = i;
                if (ReadTagAt(m_s, i, kind, value, closing, next)) {
                    const quint32 mask = FieldMask(kind);
                    const int cur = int((f & mask) >> FieldShift(kind));
                    if (closing && value == cur) {
                        f &= ~mask;
                        i = next;
                        continue;
                    }
                    if (!closing && cur == 0 && CloseTagFrom(kind, value, next)) {
                        f = (f & ~mask) | (quint32(value) << FieldShift(kind));
                        i = next;
                        continue;
                    }
                }
                put(c, i);
                ++i;
                continue;
            }
            qsizetype r = 0;
            while (i + r < m_n && d[i + r] == c)
                ++r;
            const QChar before = i > 0 ? QChar(d[i - 1]) : QChar(u' ');
            const QChar after = i + r < m_n ? QChar(d[i + r]) : QChar(u' ');
            bool consumed = false;
            if (c == u'_') {
                if (r == 2) {
                    if (!IsSpaceW(before) && (f & fmtUnderline)) {
                        f &= ~fmtUnderline;
                        consumed = true;
                    } else if (!IsSpaceW(after) && !(f & fmtUnderline) && UnderCloserFrom(i + r)) {
                        f |= fmtUnderline;
                        consumed = true;
                    }
                }
            } else if (r <= 3) {
                const quint32 bits = r == 1 ? fmtItalic : r == 2 ? fmtBold : (fmtItalic | fmtBold);
                // A run of three closes when either of its bits is on.
                if (!IsSpaceW(before) && (f & bits) != 0) {
                    f &= ~bits;
                    consumed = true;
                } else if (!IsSpaceW(after) && (f & bits) == 0 && StarCloserFrom(i + r, int(r))) {
                    f |= bits;
                    consumed = true;
                }
            }
            if (!consumed)
                for (qsizetype k = 0; k < r; ++k)
                    put(c, i + k);
            i += r;
        }
        out.Text.truncate(count);
        out.Fmt.resize(count + 1);
        out.Src.resize(count + 1);
    }

    enum : quint8 { kAnyStar = 1, kTwoStars = 2, kUnder = 4 };

    // Whether the closer walk from the 0-based offset q finds a closer.
    bool StarCloserFrom(qsizetype q, int runLength)
    {
        if (q >= m_n)
            return false;
        BuildCloserTable();
        return m_closers[q] & (runLength == 2 ? kTwoStars : kAnyStar);
    }

    bool UnderCloserFrom(qsizetype q)
    {
        if (q >= m_n)
            return false;
        BuildCloserTable();
        return m_closers[q] & kUnder;
    }

    // Mirrors the forward walks of HasCloser and HasUnderCloser: each entry
    // holds what the walk starting at that offset would answer.
    void BuildCloserTable()
    {
        if (!m_closers.empty())
            return;
        const char16_t *d = m_s.utf16();
        m_closers.assign(size_t(m_n) + 1, 0);
        qsizetype starRun = 0, underRun = 0;
        for (qsizetype q = m_n - 1; q >= 0; --q) {
            const char16_t c = d[q];
            if (c != u'*' && c != u'_' && c != u'\\') {
                // Plain units answer what the unit after them answers.
                qsizetype p = q;
                while (p > 0 && d[p - 1] != u'*' && d[p - 1] != u'_' && d[p - 1] != u'\\')
                    --p;
                std::memset(m_closers.data() + p, m_closers[size_t(q) + 1], size_t(q - p + 1));
                starRun = underRun = 0;
                q = p;
                continue;
            }
            starRun = c == u'*' ? starRun + 1 : 0;
            underRun = c == u'_' ? underRun + 1 : 0;
            quint8 flags = 0;
            const bool afterText = q > 0 && !IsSpaceW(QChar(d[q - 1]));
            if (c == u'\\' && q + 1 < m_n && (d[q + 1] == u'*' || d[q + 1] == u'_')) {
                // The walk that meets this escape skips both units; only the
                // walk of the other mark treats the backslash as one unit.
                const quint8 skip2 = m_closers[q + 2];
                const quint8 skip1 = m_closers[q + 1];
                if (d[q + 1] == u'*')
                    flags = quint8((skip2 & (kAnyStar | kTwoStars)) | (skip1 & kUnder));
                else
                    flags = quint8((skip1 & (kAnyStar | kTwoStars)) | (skip2 & kUnder));
            } else if (c == u'*') {
                const quint8 afterRun = m_closers[q + starRun];
                flags = afterRun & (kAnyStar | kTwoStars);
                if (afterText && starRun <= 3) {
                    flags |= kAnyStar;
                    if (starRun >= 2)
                        flags |= kTwoStars;
                }
                flags |= m_closers[q + 1] & kUnder;
            } else if (c == u'_') {
                const quint8 afterRun = m_closers[q + underRun];
                flags = afterRun & kUnder;
                if (afterText && underRun == 2)
                    flags |= kUnder;
                flags |= m_closers[q + 1] & (kAnyStar | kTwoStars);
            } else {
                flags = m_closers[q + 1];
            }
            m_closers[q] = flags;
        }
    }

    // Whether the closing tag of that kind and value starts at or after the
    // 0-based offset from.
    bool CloseTagFrom(int kind, int value, qsizetype from)
    {
        BuildTagTable();
        return m_lastClose[size_t(TagSlot(kind, value))] >= from;
    }

    // Where the last closing tag of each kind and value starts.
    void BuildTagTable()
    {
        if (m_tagsReady)
            return;
        m_lastClose.fill(-1);
        for (qsizetype p = m_s.indexOf(u'{'); p >= 0; p = m_s.indexOf(u'{', p + 1)) {
            int k = 0, v = 0;
            bool closing = false;
            qsizetype next = p;
            if (ReadTagAt(m_s, p, k, v, closing, next) && closing)
                m_lastClose[size_t(TagSlot(k, v))] = p;
        }
        m_tagsReady = true;
    }

    QStringView m_s;
    qsizetype m_n;
    std::vector<quint8> m_closers;
    std::array<qsizetype, 51> m_lastClose{};
    bool m_tagsReady = false;
};

// Strict standard Base64: the alphabet, padded to a multiple of four, "="
// only at the end.
bool DecodeBase64(QStringView text, QByteArray &out)
{
    out.clear();
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    QByteArray ascii;
    ascii.reserve(text.size());
    qsizetype pad = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool alpha = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (c == u'=') {
            ++pad;
        } else if (!alpha || pad > 0) {
            return false;
        }
        ascii.append(char(c));
    }
    if (pad > 2)
        return false;
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    out = *result;
    return true;
}

} // namespace

bool ReadTag(QStringView s, int p, int &kind, int &value, bool &closing, int &next)
{
    qsizetype next0 = qsizetype(p) - 1;
    const bool ok = ReadTagAt(s, qsizetype(p) - 1, kind, value, closing, next0);
    next = ok ? int(next0 + 1) : p;
    return ok;
}

bool HasCloser(QStringView s, int from, int n)
{
    const qsizetype len = s.size();
    qsizetype q = qMax(from, 1) - 1;
    while (q < len) {
        if (s[q] == u'\\' && q + 1 < len && s[q + 1] == u'*') {
            q += 2;
            continue;
        }
        if (s[q] == u'*') {
            qsizetype r = 0;
            while (q + r < len && s[q + r] == u'*')
                ++r;
            if (q > 0 && !IsSpaceW(s[q - 1]) && r <= 3 && (n == 3 || r >= n))
                return true;
            q += r;
            continue;
        }
        ++q;
    }
    return false;
}

bool HasUnderCloser(QStringView s, int from)
{
    const qsizetype len = s.size();
    qsizetype q = qMax(from, 1) - 1;
    while (q < len) {
        if (s[q] == u'\\' && q + 1 < len && s[q + 1] == u'_') {
            q += 2;
            continue;
        }
        if (s[q] == u'_') {
            qsizetype r = 0;
            while (q + r < len && s[q + r] == u'_')
                ++r;
            if (r == 2 && q > 0 && !IsSpaceW(s[q - 1]))
                return true;
            q += r;
            continue;
        }
        ++q;
    }
    return false;
}

QString LinkStart(const QString &url)
{
    return kLinkOpen + QString::fromLatin1(url.toUtf8().toBase64()) + u'}';
}

TParsed ParseCore(QStringView markup)
{
    TParsed result;
    InlinePass(markup).Run(result);
    result.Links = TParsedLinks(result.Text.size() + 1);
    return result;
}

namespace {

// Both passes. The link pass writes the text without its link tags into
// the result's own text buffer, noting only where each stretch of kept
// units came from and under which link; the inline pass then rewrites that
// buffer in place, and the stretches give every visible unit its markup
// index and link.
TParsed ParseLinks(QStringView markup)
{
    const qsizetype n = markup.size();
    const qsizetype lastClose = markup.lastIndexOf(kLinkClose);
    TParsed result;
    result.Text = QString(n, Qt::Uninitialized);
    char16_t *ip = reinterpret_cast<char16_t *>(result.Text.data());
    const char16_t *d = markup.utf16();
    // Kept units from offset Inter of the intermediate text on came from
    // offset Markup on, one for one, under link Link (-1 for none).
    struct Stretch {
        qsizetype Inter, Markup;
        int Link;
    };
    std::vector<Stretch> stretches;
    QStringList urls;
    int current = -1;
    bool broken = true;
    qsizetype count = 0;
    qsizetype nextBrace = -1; // cached first "}" at or after a point, moving forward only
    auto keep = [&](qsizetype from, qsizetype len) {
        if (broken) {
            stretches.push_back({count, from, current});
            broken = false;
        }
        std::memcpy(ip + count, d + from, size_t(len) * sizeof(char16_t));
        count += len;
    };
    qsizetype i = 0;
    while (i < n) {
        if (d[i] != u'{' && d[i] != u'\\') {
            qsizetype j = i + 1;
            while (j < n && d[j] != u'{' && d[j] != u'\\')
                ++j;
            keep(i, j - i);
            i = j;
            continue;
        }
        if (d[i] == u'\\') {
            // A backslash before "{" stays with it, so that the inline pass
            // still sees the escape.
            keep(i, i + 1 < n && d[i + 1] == u'{' ? 2 : 1);
            i += i + 1 < n && d[i + 1] == u'{' ? 2 : 1;
            continue;
        }
        if (markup.mid(i).startsWith(kLinkOpen)) {
            const qsizetype from = i + kLinkOpen.size();
            if (nextBrace != n && nextBrace < from) {
                nextBrace = markup.indexOf(u'}', from);
                if (nextBrace < 0)
                    nextBrace = n;
            }
            if (nextBrace < n) {
                QByteArray bytes;
                QString url;
                if (DecodeBase64(markup.mid(from, nextBrace - from), bytes))
                    url = QString::fromUtf8(bytes);
                if (ValidInlineUrl(url)) {
                    if (lastClose > nextBrace) {
                        if (urls.isEmpty() || urls.last() != url)
                            urls.append(url);
                        current = int(urls.size() - 1);
                    } else {
                        current = -1;
                    }
                    broken = true;
                    i = nextBrace + 1;
                    continue;
                }
            }
            keep(i, 1);
            ++i;
            continue;
        }
        if (markup.mid(i).startsWith(kLinkClose)) {
            current = -1;
            broken = true;
            i += kLinkClose.size();
            continue;
        }
        keep(i, 1);
        ++i;
    }

    result.Text.truncate(count);
    InlinePass(QStringView(result.Text.constData(), count)).RunInPlace(result);
    const qsizetype units = result.Text.size();
    result.Links = TParsedLinks(units + 1);
    // Visible units come in the order of their intermediate indexes, so one
    // walk over the stretches serves them all.
    int *src = result.Src.data();
    qsizetype k = 1;
    for (size_t at = 0; at < stretches.size() && k <= units; ++at) {
        const Stretch &st = stretches[at];
        const qsizetype end = at + 1 < stretches.size() ? stretches[at + 1].Inter : count;
        const int shift = int(st.Markup - st.Inter);
        const qsizetype first = k;
        while (k <= units && src[k] <= end) {
            src[k] += shift;
            ++k;
        }
        if (st.Link >= 0 && k > first)
            result.Links.Add(first, k - 1, urls[st.Link]);
    }
    return result;
}

bool MayHoldLinks(QStringView markup)
{
    // Tags start with a brace, which a character search finds fast; most
    // paragraphs have none or only other tags.
    for (qsizetype i = markup.indexOf(u'{'); i >= 0; i = markup.indexOf(u'{', i + 1)) {
        const QStringView rest = markup.mid(i);
        if (rest.startsWith(kLinkOpen) || rest.startsWith(kLinkClose))
            return true;
    }
    return false;
}

} // namespace

TParsed Parse(QStringView markup)
{
    if (!MayHoldLinks(markup))
        return ParseCore(markup);
    return ParseLinks(markup);
}

TFmtRuns ParseRuns(QStringView markup)
{
    const TParsed parsed = Parse(markup);
    TFmtRuns runs;
    const qsizetype n = parsed.Text.size();
    const quint32 *fmt = parsed.Fmt.constData();
    qsizetype i = 1, link = 0;
    while (i <= n) {
        const QString &url = parsed.Links.At(i, link);
        // A run ends where the format word changes or a stretch of one link
        // starts or ends.
        qsizetype stop = n;
        const QList<TParsedLinks::Run> &links = parsed.Links.Runs();
        if (link < links.size())
            stop = links[link].First <= i ? links[link].Last : links[link].First - 1;
        qsizetype j = i + 1;
        while (j <= stop && fmt[j] == fmt[i])
            ++j;
        TFmtRun run;
        run.Text = parsed.Text.mid(i - 1, j - i);
        run.Link = url;
        run.Fmt = fmt[i];
        runs.append(run);
        i = j;
    }
    return runs;
}

// ---- TParsedLinks -------------------------------------------------------

const QString &TParsedLinks::operator[](qsizetype i) const
{
    static const QString none;
    if (FRuns.isEmpty())
        return none;
    const auto it = std::partition_point(FRuns.begin(), FRuns.end(), [i](const Run &r) { return r.Last < i; });
    return it != FRuns.end() && it->First <= i ? it->Url : none;
}

const QString &TParsedLinks::At(qsizetype i, qsizetype &run) const
{
    static const QString none;
    run = qBound<qsizetype>(0, run, FRuns.size());
    while (run > 0 && FRuns[run - 1].Last >= i)
        --run;
    while (run < FRuns.size() && FRuns[run].Last < i)
        ++run;
    return run < FRuns.size() && FRuns[run].First <= i ? FRuns[run].Url : none;
}

TLinkArray TParsedLinks::mid(qsizetype pos, qsizetype len) const
{
    pos = qBound<qsizetype>(0, pos, FSize);
    const qsizetype end = len < 0 ? FSize : qMin(FSize, pos + len);
    TLinkArray out(end - pos);
    for (const Run &r : FRuns)
        for (qsizetype k = qMax(r.First, pos); k <= r.Last && k < end; ++k)
            out[k - pos] = r.Url;
    return out;
}

bool operator==(const TParsedLinks &a, const TLinkArray &b)
{
    if (a.FSize != b.size())
        return false;
    qsizetype run = 0;
    for (qsizetype i = 0; i < b.size(); ++i)
        if (a.At(i, run) != b[i])
            return false;
    return true;
}

void TParsedLinks::Add(qsizetype first, qsizetype last, const QString &url)
{
    first = qMax<qsizetype>(first, FRuns.isEmpty() ? 0 : FRuns.last().Last + 1);
    last = qMin(last, FSize - 1);
    if (url.isEmpty() || first > last)
        return;
    if (!FRuns.isEmpty() && FRuns.last().Last == first - 1 && FRuns.last().Url == url)
        FRuns.last().Last = last;
    else
        FRuns.append({first, last, url});
}
