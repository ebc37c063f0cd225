// The writer: formatted text back to markup. It never trusts its own output:
// every result is parsed again and compared, with escapes as the second try
// and plain text (reported as a loss) as the last.
#include "nvMarkup.h"
#include "nvMarkupPrivate.h"

using namespace nvmarkup;

namespace {

const QLatin1String kLinkClose("{/link}");

// An index outside the array gives 0, which means no format, so callers may pass an array shorter
// than the text.
quint32 WordAt(const TFormatWords &fmt, qsizetype i) { return i >= 0 && i < fmt.size() ? fmt[i] : 0; }

QString LinkAt(const TLinkArray &links, qsizetype i)
{
    return i >= 0 && i < links.size() ? links[i] : QString();
}

void AppendAsterisks(QString &out, quint32 bits)
{
    switch (bits & 3) {
    case 1:
        out += u'*';
        break;
    case 2:
        out += QLatin1String("**");
        break;
    case 3:
        out += QLatin1String("***");
        break;
    default:
        break;
    }
}

} // namespace

namespace nvmarkup {

// Entry i of fmt and links describes text[i - 1]; entry 0 is not compared. The text is compared
// first, so the loop only runs when both texts have the same length. With links null the links are
// left out of the test, which lets markup be checked before RestoreLinks has put its tags in.
bool ReadsBack(const QString &markup, const QString &text, const TFormatWords &fmt, const TLinkArray *links)
{
    const TParsed parsed = Parse(markup);
    if (parsed.Text != text)
        return false;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (parsed.Fmt[i] != WordAt(fmt, i))
            return false;
        if (links && parsed.Links[i] != LinkAt(*links, i))
            return false;
    }
    return true;
}

// Closes what prev has and next lacks, or holds with another value, from the innermost mark
// outwards. With bits 3 before and 1 after, 3 & ~1 leaves 2, so "**" is written and the single
// asterisk stays open. A mark both words share is not written, so a colour can change inside bold
// text without touching the asterisks.
void AppendCloseMarkers(QString &out, quint32 prev, quint32 next)
{
    AppendAsterisks(out, prev & 3 & ~next);
    if ((prev & fmtUnderline) && !(next & fmtUnderline))
        out += QLatin1String("__");
    if (ColourOf(prev) != 0 && ColourOf(prev) != ColourOf(next))
        out += CloseTag(0, ColourOf(prev));
    if (HighlightOf(prev) != 0 && HighlightOf(prev) != HighlightOf(next))
        out += CloseTag(1, HighlightOf(prev));
    if (SizeCode(prev) != 0 && SizeCode(prev) != SizeCode(next))
        out += CloseTag(2, SizeCode(prev));
}

// The reverse order of AppendCloseMarkers, which has to run first at the same boundary. Bit 1
// followed by bit 2 gives "*" and then "**", three asterisks in a row, so the result still has to
// be checked by parsing.
void AppendOpenMarkers(QString &out, quint32 prev, quint32 next)
{
    if (SizeCode(next) != 0 && SizeCode(next) != SizeCode(prev))
        out += OpenTag(2, SizeCode(next));
    if (HighlightOf(next) != 0 && HighlightOf(next) != HighlightOf(prev))
        out += OpenTag(1, HighlightOf(next));
    if (ColourOf(next) != 0 && ColourOf(next) != ColourOf(prev))
        out += OpenTag(0, ColourOf(next));
    if ((next & fmtUnderline) && !(prev & fmtUnderline))
        out += QLatin1String("__");
    AppendAsterisks(out, next & 3 & ~prev);
}

} // namespace nvmarkup

QString Asterisks(quint32 bits)
{
    QString out;
    AppendAsterisks(out, bits);
    return out;
}

QString CloseMarkers(quint32 prev, quint32 next)
{
    QString out;
    AppendCloseMarkers(out, prev, next);
    return out;
}

QString OpenMarkers(quint32 prev, quint32 next)
{
    QString out;
    AppendOpenMarkers(out, prev, next);
    return out;
}

// Size, colour and highlight are codes, not flags, so they are kept only when both words agree: a
// bare AND of colours 5 and 3 would give 1, which neither has.
quint32 Shared(quint32 a, quint32 b)
{
    quint32 result = a & b & 7;
    if (SizeCode(a) == SizeCode(b))
        result |= a & fmtSizeMask;
    if (ColourOf(a) == ColourOf(b))
        result |= a & fmtColourMask;
    if (HighlightOf(a) == HighlightOf(b))
        result |= a & fmtHighlightMask;
    return result;
}

// Gives each run of spaces the format its two neighbours share, so that markers stand against
// visible characters. A bold word, a plain space and a bold word become one bold stretch; a bold
// space between a bold and a plain word becomes plain.
void TidySpaces(const QString &text, TFormatWords &fmt)
{
    const qsizetype n = text.size();
    if (fmt.size() < n + 1)
        fmt.resize(n + 1, 0);
    qsizetype i = 1;
    while (i <= n) {
        if (!IsSpaceW(text[i - 1])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j + 1 <= n && IsSpaceW(text[j]))
            ++j;
        quint32 *words = fmt.data();
        // At either end of the text the missing neighbour counts as 0, so leading and trailing
        // spaces lose their format.
        const quint32 a = i > 1 ? words[i - 1] : 0;
        const quint32 b = j < n ? words[j + 1] : 0;
        const quint32 shared = Shared(a, b);
        for (qsizetype k = i; k <= j; ++k)
            words[k] = shared;
        i = j + 1;
    }
}

// Writes markers only where the format word changes. pos is 1-based: pos[i] is where character i
// starts in the markup, after its opening markers, and pos[n + 1] lies behind the last closing
// marker. For "ab" with a bold b the result is "a**b**" with pos[1] = 1, pos[2] = 4 and pos[3] =
// 7.
QString Serialize(const QString &text, const TFormatWords &fmt, bool escape, TIntArray &pos)
{
    const qsizetype n = text.size();
    pos = TIntArray(n + 2, 0);
    int *at = pos.data();
    const quint32 *words = fmt.constData();
    const qsizetype wordCount = fmt.size();
    const QChar *chars = text.constData();
    QString out;
    out.reserve(n + n / 8 + 16);
    quint32 current = 0;
    for (qsizetype i = 1; i <= n; ++i) {
        const quint32 word = i < wordCount ? words[i] : 0;
        if (word != current) {
            AppendCloseMarkers(out, current, word);
            AppendOpenMarkers(out, current, word);
            current = word;
        }
        // Taken before the backslash is added, so the position of an escaped character is that of
        // its backslash.
        at[i] = int(out.size() + 1);
        const QChar c = chars[i - 1];
        if (escape && IsMarkupChar(c))
            out += u'\\';
        out += c;
    }
    AppendCloseMarkers(out, current, 0);
    at[n + 1] = int(out.size() + 1);
    return out;
}

// Needs the pos that Serialize filled for this same markup. Neighbouring characters with equal
// links share one tag pair. The tags go directly before a character, inside the markers opened
// there: "a**b**" with b linked becomes "a**", the start tag, "b**" and the end tag.
void RestoreLinks(QString &markup, const QString &text, const TLinkArray &links, TIntArray &pos)
{
    const qsizetype n = text.size();
    bool any = false;
    for (qsizetype i = 1; i <= n && !any; ++i)
        any = !LinkAt(links, i).isEmpty();
    if (!any)
        return;
    if (pos.size() < n + 2)
        pos.resize(n + 2, int(markup.size() + 1));
    QString out;
    out.reserve(markup.size() + 64);
    QString current;
    qsizetype copy = 1;
    for (qsizetype i = 1; i <= n; ++i) {
        // The bounds keep the copy moving forward and inside the markup, so nothing is copied
        // twice.
        const qsizetype at = qBound<qsizetype>(copy, pos[i], markup.size() + 1);
        out += QStringView(markup).mid(copy - 1, at - copy);
        const QString link = LinkAt(links, i);
        if (link != current) {
            if (!current.isEmpty())
                out += kLinkClose;
            if (!link.isEmpty())
                out += LinkStart(link);
            current = link;
        }
        pos[i] = int(out.size() + 1);
        copy = at;
    }
    out += QStringView(markup).mid(copy - 1);
    if (!current.isEmpty())
        out += kLinkClose;
    markup = out;
}

bool SameParse(const QString &markup, const QString &text, const TFormatWords &fmt)
{
    return ReadsBack(markup, text, fmt, nullptr);
}

// Tries the markup as asked, then with escapes, then drops the formatting and sets lossy. Format
// changes on spaces are not a loss, because the comparison uses the tidied words.
QString MarkupFromFormatted(const QString &text, const TFormatWords &fmt, bool &lossy, bool escape)
{
    lossy = false;
    const qsizetype n = text.size();
    TFormatWords words(n + 1, 0);
    // The caller's fmt is 0-based; the other functions here need entry i to belong to character i,
    // counted from 1.
    for (qsizetype i = 1; i <= n; ++i)
        words[i] = WordAt(fmt, i - 1);
    TidySpaces(text, words);
    TIntArray pos;
    QString markup = Serialize(text, words, escape, pos);
    if (SameParse(markup, text, words))
        return markup;
    if (!escape) {
        markup = Serialize(text, words, true, pos);
        if (SameParse(markup, text, words))
            return markup;
    }
    lossy = true;
    words.fill(0);
    return Serialize(text, words, true, pos);
}

// Here fmt is 1-based and is changed in place: tidied at once and cleared if the third attempt is
// reached, even when the result is false. markup and pos are set only on success.
bool RebuildEditedParagraph(const QString &text, TFormatWords &fmt, const TLinkArray &links,
                            QString &markup, TIntArray &pos)
{
    TidySpaces(text, fmt);
    // Without links the first check says it all: markup that reads back to
    // the text holds no link tag.
    bool anyLink = false;
    for (qsizetype i = 1; i <= text.size() && !anyLink; ++i)
        anyLink = !LinkAt(links, i).isEmpty();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt == 3)
            fmt.fill(0);
        TIntArray attemptPos;
        QString attemptMarkup = Serialize(text, fmt, attempt >= 2, attemptPos);
        if (!SameParse(attemptMarkup, text, fmt))
            continue;
        // Links go in after the format check and are then checked themselves; they survive the
        // third attempt, which gives up formats only.
        if (anyLink) {
            RestoreLinks(attemptMarkup, text, links, attemptPos);
            if (!ReadsBack(attemptMarkup, text, fmt, &links))
                continue;
        }
        markup = attemptMarkup;
        pos = attemptPos;
        return true;
    }
    return false;
}

QString InlineLink(const QString &text, const QString &url)
{
    if (!ValidInlineUrl(url))
        return text;
    if (text.isEmpty())
        return QString();
    const qsizetype n = text.size();
    TFormatWords fmt(n + 1, 0);
    TLinkArray links(n + 1, url);
    links[0].clear();
    // A backslash cannot be escaped, so one right before "{/link}" would
    // escape the closing tag; trailing backslashes stay outside the link.
    for (qsizetype i = n; i >= 1 && text[i - 1] == u'\\'; --i)
        links[i].clear();
    TIntArray pos;
    QString markup = Serialize(text, fmt, true, pos);
    RestoreLinks(markup, text, links, pos);
    return markup;
}
