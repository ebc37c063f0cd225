// The parser: markup in, visible text out, with the format word, the link
// and the markup index of every visible unit. A link pass takes the hidden
// link tags out first; the inline pass then reads emphasis, tags and escapes.
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

#include <QByteArray>

#include <array>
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

// The inline pass. The look-aheads that ask whether a closer follows are
// answered from tables built in one backward pass the first time one is
// needed, so that a long text with many unpaired openers stays linear.
class InlinePass
{
public:
    explicit InlinePass(QStringView s) : m_s(s), m_n(s.size()) {}

    void Run(TParsed &out)
    {
        // Written through raw pointers into buffers of the largest possible
        // size, then cut to length: no growth checks per unit.
        out.Text = QString(m_n, Qt::Uninitialized);
        out.Fmt = TFormatWords(m_n + 1);
        out.Src = TIntArray(m_n + 1);
        QChar *tp = out.Text.data();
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
            if (c == u'\\' && i + 1 < m_n && IsMarkupChar(QChar(d[i + 1]))) {
                put(d[i + 1], i + 1);
                i += 2;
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
            if (c == u'_' || c == u'*') {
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
                continue;
            }
            put(c, i);
            ++i;
        }
        out.Text.truncate(count);
        out.Fmt.resize(count + 1);
        out.Src.resize(count + 1);
    }

private:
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
        if (!m_tagsReady) {
            m_lastClose.fill(-1);
            const char16_t *d = m_s.utf16();
            for (qsizetype p = 0; p < m_n; ++p) {
                if (d[p] != u'{')
                    continue;
                int k = 0, v = 0;
                bool closing = false;
                qsizetype next = p;
                if (ReadTagAt(m_s, p, k, v, closing, next) && closing)
                    m_lastClose[size_t(TagSlot(k, v))] = p;
            }
            m_tagsReady = true;
        }
        return m_lastClose[size_t(TagSlot(kind, value))] >= from;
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
    result.Links = TLinkArray(result.Text.size() + 1);
    return result;
}

namespace {

// Both passes; the link of every unit only when asked, since most callers
// of the fast paths look at text and formats alone.
TParsed ParseLinks(QStringView markup)
{


    const qsizetype n = markup.size();
    const qsizetype lastClose = markup.lastIndexOf(kLinkClose);
    // The intermediate text, and for each of its units the markup index and
    // the link it came with.
    QString inter(n, Qt::Uninitialized);
    QChar *ip = inter.data();
    std::vector<int> interSrc(size_t(n) + 1);
    std::vector<int> interLink(size_t(n) + 1);
    qsizetype count = 0;
    QStringList urls;
    int current = -1;
    qsizetype nextBrace = -1; // cached first "}" at or after a point, moving forward only
    auto keep = [&](qsizetype i) {
        ip[count] = markup[i];
        interSrc[size_t(count)] = int(i + 1);
        interLink[size_t(count)] = current;
        ++count;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = markup[i];
        if (c == u'\\' && i + 1 < n && markup[i + 1] == u'{') {
            keep(i);
            keep(i + 1);
            i += 2;
            continue;
        }
        if (c == u'{' && markup.mid(i).startsWith(kLinkOpen)) {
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
                    i = nextBrace + 1;
                    continue;
                }
            }
            keep(i);
            ++i;
            continue;
        }
        if (c == u'{' && markup.mid(i).startsWith(kLinkClose)) {
            current = -1;
            i += kLinkClose.size();
            continue;
        }
        keep(i);
        ++i;
    }

    inter.truncate(count);
    TParsed result;
    InlinePass(inter).Run(result);
    result.Links = TLinkArray(result.Text.size() + 1);
    int *src = result.Src.data();
    QString *links = result.Links.data();
    const qsizetype units = result.Src.size();
    for (qsizetype k = 1; k < units; ++k) {
        const size_t at = size_t(src[k] - 1);
        src[k] = interSrc[at];
        if (interLink[at] >= 0)
            links[k] = urls[interLink[at]];
    }
    return result;
}

bool MayHoldLinks(QStringView markup) { return markup.contains(kLinkOpen) || markup.contains(kLinkClose); }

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
    const QString *links = parsed.Links.constData();
    qsizetype i = 1;
    while (i <= n) {
        qsizetype j = i + 1;
        while (j <= n && fmt[j] == fmt[i] && links[j] == links[i])
            ++j;
        TFmtRun run;
        run.Text = parsed.Text.mid(i - 1, j - i);
        run.Link = parsed.Links[i];
        run.Fmt = parsed.Fmt[i];
        runs.append(run);
        i = j;
    }
    return runs;
}
