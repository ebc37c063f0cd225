// The find-and-replace engine. A pattern is compiled once and kept for the
// next call with the same pattern and options, so that Replace All over many
// texts compiles it once. Each text is walked in one pass: code-point
// positions are counted forward from the previous hit, never from the start.
#include "nvSearch.h"

#include "nvProject.h"

#include <QMutex>
#include <QRegularExpression>

namespace {

const QChar Ellipsis(0x2026);
// Counted in UTF-16 units on each side of a hit.
constexpr int ContextUnits = 40;

bool IsLowSurrogate(QChar c) { return c.unicode() >= 0xDC00 && c.unicode() <= 0xDFFF; }
bool IsHighSurrogate(QChar c) { return c.unicode() >= 0xD800 && c.unicode() <= 0xDBFF; }

// Characters the engine treats as special outside a class; everything else,
// quotation marks included, stays as typed so that quote classes can follow.
bool IsMetaCharacter(QChar c)
{
    // A quotation mark listed here would get a backslash in QuoteLiteral. EquateQuotes would then
    // put its class behind that backslash, and the "[" would be read as a plain bracket.
    switch (c.unicode()) {
    case '\\': case '^': case '$': case '.': case '|': case '?': case '*': case '+':
    case '(': case ')': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// Lets a straight quote find curly ones and the reverse: don't becomes don['‘’]t. It must run
// after the escaping, or the brackets of the classes would be escaped as well, and it is applied
// to literal patterns only.
QString EquateQuotes(const QString &escaped)
{
    static const QString DoubleClass = QStringLiteral("[\"\u201C\u201D]");
    static const QString SingleClass = QStringLiteral("['\u2018\u2019]");
    QString out;
    out.reserve(escaped.size() + 8);
    for (const QChar c : escaped) {
        switch (c.unicode()) {
        case 0x0022: case 0x201C: case 0x201D:
            out += DoubleClass;
            break;
        case 0x0027: case 0x2018: case 0x2019:
            out += SingleClass;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString QuoteLiteral(const QString &pattern)
{
    QString out;
    out.reserve(pattern.size() * 2);
    for (const QChar c : pattern) {
        // A NUL character is passed as an escape, so that the pattern holds no raw zero.
        if (c.unicode() == 0) {
            out += QStringLiteral("\\x{0}");
            continue;
        }
        if (IsMetaCharacter(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return EquateQuotes(out);
}

QRegularExpression::PatternOptions EngineOptions(TNvSearchOptions options)
{
    // "^" and "$" match at every line, not just at the ends of the text. With Unicode properties
    // \w covers letters beyond ASCII, which the whole-word test relies on: without them an
    // accented letter would count as a word boundary.
    QRegularExpression::PatternOptions o = QRegularExpression::MultilineOption
                                           | QRegularExpression::UseUnicodePropertiesOption;
    if (!(options & soMatchCase))
        o |= QRegularExpression::CaseInsensitiveOption;
    return o;
}

[[noreturn]] void RaisePatternProblem(const QRegularExpression &re)
{
    throw ENvSearch(QStringLiteral("Search pattern problem: ") + re.errorString());
}

// A whole word is a hit with no word character right before it and none
// right after it. The pattern is grouped so that the test holds for every
// alternative, and tested by lookaround rather than \b so that a pattern
// beginning or ending in punctuation ("Mr.") can still match. "\E" ends a
// "\Q" the pattern may have left open; elsewhere the engine ignores it.
QString BuildSearchPattern(const QString &pattern, TNvSearchOptions options)
{
    QString p = (options & soRegularExpression) ? pattern : QuoteLiteral(pattern);
    // "Mr." as a whole word becomes (?<!\w)(?:Mr\.\E)(?!\w). It is found in "Mr. Hill" but not in
    // "Mr.Hill", where a word character follows directly.
    if (options & soWholeWord)
        p = QStringLiteral("(?<!\\w)(?:") + p + QStringLiteral("\\E)(?!\\w)");
    return p;
}

// Holds the last pattern that compiled, together with the options it was compiled for. The lock
// guards the other fields.
struct CompiledCache
{
    QMutex lock;
    bool filled = false;
    QString pattern;
    TNvSearchOptions options;
    QRegularExpression re;
};

QRegularExpression CompileSearch(const QString &pattern, TNvSearchOptions options)
{
    static CompiledCache cache;
    {
        // The lock is held for the lookup and again for the store, but not while compiling. Two
        // threads may thus compile the same pattern at once, which costs time but gives the same
        // result. The caller gets its own copy, which a later store does not affect.
        QMutexLocker guard(&cache.lock);
        if (cache.filled && cache.options == options && cache.pattern == pattern)
            return cache.re;
    }
    const QRegularExpression::PatternOptions engine = EngineOptions(options);
    if ((options & soRegularExpression) && (options & soWholeWord)) {
        // Grouping could make a broken expression look whole ("a)(b"), so
        // the writer's own text must compile first.
        const QRegularExpression bare(pattern, engine);
        if (!bare.isValid())
            RaisePatternProblem(bare);
    }
    QRegularExpression re(BuildSearchPattern(pattern, options), engine);
    if (!re.isValid())
        RaisePatternProblem(re);
    // Has the engine prepare the pattern now, so the copy in the cache and the one returned share
    // that work.
    re.optimize();
    QMutexLocker guard(&cache.lock);
    // Only valid expressions get here. A broken pattern raises on each call and leaves the
    // previous entry in place.
    cache.filled = true;
    cache.pattern = pattern;
    cache.options = options;
    cache.re = re;
    return re;
}

// Code points before a UTF-16 index, counted forward from the last index
// asked for; indexes must not decrease.
class CodePointCounter
{
public:
    explicit CodePointCounter(const QString &text) : m_text(text) {}
    // A surrogate pair counts once, at its high half. In "a", a pair and "b", At(3) gives 2. The
    // index may be at most the length of the text, and a smaller index than last time returns the
    // old count unchanged.
    int At(qsizetype unit)
    {
        const QChar *data = m_text.constData();
        for (; m_unit < unit; ++m_unit)
            if (!IsLowSurrogate(data[m_unit]))
                ++m_points;
        return m_points;
    }

private:
    // A reference, so the text must outlive the counter and stay unchanged while it is in use.
    const QString &m_text;
    qsizetype m_unit = 0;
    int m_points = 0;
};

// UTF-16 index (0-based) of the character at a code-point position from 1.
qsizetype Utf16Index(const QString &text, int position)
{
    // A position of 1 or less gives 0, and one past the end gives the length of the text. For a
    // surrogate pair followed by "ab", position 3 steps over 2 units and then 1, giving index 3,
    // the "b".
    qsizetype unit = 0;
    for (int i = 1; i < position && unit < text.size(); ++i)
        unit += (IsHighSurrogate(text.at(unit)) && unit + 1 < text.size()) ? 2 : 1;
    return unit;
}

// The text around a hit; an edge that would cut a surrogate pair takes the
// whole character.
QString HitContext(const QString &text, qsizetype start, qsizetype length)
{
    const qsizetype n = text.size();
    // A hit of 5 units at 100 in a text of 1000 gives from 60 and till 145, and with both ellipses
    // a string of 87.
    qsizetype from = start >= ContextUnits ? start - ContextUnits : 0;
    qsizetype till = std::min(start + length + ContextUnits, n);
    if (from > 0 && IsLowSurrogate(text.at(from)) && IsHighSurrogate(text.at(from - 1)))
        --from;
    // Reading the character before till needs till to be at least 1, which holds because
    // SearchInto passes on no empty hits.
    if (till < n && IsHighSurrogate(text.at(till - 1)) && IsLowSurrogate(text.at(till)))
        ++till;
    // The string starts uninitialized, so its size must equal exactly what is written below: the
    // units from from to till, plus one for each ellipsis.
    QString s(till - from + (from > 0) + (till < n), Qt::Uninitialized);
    QChar *out = s.data();
    if (from > 0)
        *out++ = Ellipsis;
    const QChar *in = text.constData();
    // Line feeds become spaces so that they do not break the context over several lines.
    for (qsizetype i = from; i < till; ++i)
        *out++ = in[i] == QLatin1Char('\n') ? QLatin1Char(' ') : in[i];
    if (till < n)
        *out++ = Ellipsis;
    return s;
}

// A replacement read once into literal pieces and group references.
class Substitution
{
public:
    // The groups argument is the number of capture groups in the pattern. It decides how two
    // digits after a "$" are read.
    Substitution(const QString &replacement, int groups)
    {
        QString literal;
        const qsizetype n = replacement.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = replacement.at(i);
            // A backslash escapes only "$" and another backslash. Before any other character it is
            // kept, so "\n" stays a backslash and an "n".
            if (c == QLatin1Char('\\') && i + 1 < n
                && (replacement.at(i + 1) == QLatin1Char('$') || replacement.at(i + 1) == QLatin1Char('\\'))) {
                literal += replacement.at(++i);
                continue;
            }
            if (c != QLatin1Char('$') || i + 1 >= n) {
                literal += c;
                continue;
            }
            int group = -1;
            qsizetype next = i + 1;
            if (replacement.at(next) == QLatin1Char('{')) {
                qsizetype close = next + 1;
                int value = 0;
                // The limit stops the number before it can overflow. "${12345}" stops at 1234, the
                // next character is not "}", and the whole text is kept as typed.
                while (close < n && IsAsciiDigit(replacement.at(close)) && value < 1000)
                    value = value * 10 + (replacement.at(close++).unicode() - '0');
                if (close > next + 1 && close < n && replacement.at(close) == QLatin1Char('}')) {
                    group = value;
                    next = close + 1;
                }
            } else if (IsAsciiDigit(replacement.at(next))) {
                group = replacement.at(next).unicode() - '0';
                ++next;
                if (next < n && IsAsciiDigit(replacement.at(next))) {
                    const int two = group * 10 + (replacement.at(next).unicode() - '0');
                    // The second digit is taken only if such a group exists. With 3 groups "$12"
                    // is group 1 followed by a "2"; with 12 groups it is group 12.
                    if (two <= groups) {
                        group = two;
                        ++next;
                    }
                }
            }
            // Not a reference after all: only the "$" is added, and the characters after it are
            // read in the usual way.
            if (group < 0) {
                literal += c;
                continue;
            }
            flush(literal);
            m_pieces.append({QString(), group});
            // One less than the next unread index, because the loop adds one.
            i = next - 1;
        }
        flush(literal);
    }

    void AppendTo(QString &out, const QRegularExpressionMatch &match) const
    {
        for (const Piece &p : m_pieces) {
            if (p.group < 0)
                out += p.literal;
            else if (p.group <= match.lastCapturedIndex())
                out += match.capturedView(p.group);
        }
    }

private:
    struct Piece
    {
        QString literal;
        int group = -1; // -1 for a literal piece
    };
    static bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
    void flush(QString &literal)
    {
        // Two references in a row leave no text between them, and no empty piece is stored for
        // that.
        if (!literal.isEmpty())
            m_pieces.append({literal, -1});
        literal.clear();
    }
    QList<Piece> m_pieces;
};

void SearchInto(TNvSearchHits &hits, const QRegularExpression &re, const QString &text, TNvNode *node,
                TNvSearchWhere where)
{
    if (text.isEmpty())
        return;
    CodePointCounter points(text);
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart(0);
        const qsizetype length = m.capturedLength(0);
        // Expressions such as "x*" also match between characters; those empty matches are not
        // hits.
        if (length <= 0)
            continue;
        TNvSearchHit hit;
        hit.Node = node;
        hit.Where = where;
        // The start is asked for before the end because the counter only moves forward. For a
        // surrogate pair followed by "abcat" and the hit "cat", the units 4 to 7 give 3 and 6 code
        // points, so Start is 4 and Length is 6 + 1 - 4 = 3.
        hit.Start = points.At(start) + 1;
        hit.Length = points.At(start + length) + 1 - hit.Start;
        hit.Context = HitContext(text, start, length);
        hits.append(std::move(hit));
    }
}

} // namespace

TNvSearchHits SearchText(const QString &text, const QString &pattern, TNvSearchOptions options,
                         TNvNode *node, TNvSearchWhere where)
{
    TNvSearchHits hits;
    if (pattern.isEmpty())
        return hits;
    const QRegularExpression re = CompileSearch(pattern, options);
    SearchInto(hits, re, text, node, where);
    return hits;
}

TNvSearchHits SearchNodes(const QList<TNvNode *> &list, const QString &pattern, TNvSearchOptions options)
{
    TNvSearchHits hits;
    if (pattern.isEmpty())
        return hits;
    // Compiled before the walk, so a broken pattern raises even when the list is empty.
    const QRegularExpression re = CompileSearch(pattern, options);
    for (TNvNode *node : list) {
        if (!node)
            continue;
        // For each node hits come in the order title, text, notes; the text is searched whatever
        // the options.
        if (options & soTitles)
            SearchInto(hits, re, node->Title, node, swTitle);
        SearchInto(hits, re, node->Text(), node, swText);
        if (options & soNotes)
            SearchInto(hits, re, node->Notes, node, swNotes);
    }
    return hits;
}

QString ReplaceAllInText(const QString &text, const QString &pattern, const QString &replacement,
                         TNvSearchOptions options, int &count)
{
    count = 0;
    if (pattern.isEmpty())
        return text;
    // Comes before the test for an empty text so that a broken pattern is reported whatever the
    // text is.
    const QRegularExpression re = CompileSearch(pattern, options);
    if (text.isEmpty())
        return text;
    const bool expand = options & soRegularExpression;
    // Group references count only in regular expression mode. In a plain search the replacement is
    // inserted as typed, so "$1" stays "$1".
    const Substitution substitution(replacement, expand ? re.captureCount() : 0);
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart(0);
        const qsizetype length = m.capturedLength(0);
        if (length <= 0)
            continue;
        // Memory is reserved at the first hit, so a text without hits is returned without building
        // a second string.
        if (count == 0)
            out.reserve(text.size() + 16);
        // Copies the stretch between the previous hit and this one. An empty match skipped above
        // does not move last, so no text is lost there.
        out += QStringView(text).mid(last, start - last);
        if (expand)
            substitution.AppendTo(out, m);
        else
            out += replacement;
        last = start + length;
        ++count;
    }
    if (count == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString ReplaceOneAt(const QString &text, const QString &pattern, const QString &replacement,
                     TNvSearchOptions options, int position, bool &replaced)
{
    replaced = false;
    if (pattern.isEmpty())
        return text;
    const QRegularExpression re = CompileSearch(pattern, options);
    if (text.isEmpty())
        return text;
    // The position counts code points from 1, as Start does in a hit, and is turned into a UTF-16
    // index for the engine.
    const qsizetype at = Utf16Index(text, position);
    // The whole text is passed with an offset, not a piece cut at the hit, so that lookbehind, the
    // whole-word test included, still sees the characters before it.
    const QRegularExpressionMatch m = re.match(text, at);
    // The engine may find its match further on. Such a match is refused and the text returned
    // unchanged, which also covers a text edited since the hit was found.
    if (!m.hasMatch() || m.capturedStart(0) != at || m.capturedLength(0) <= 0)
        return text;
    QString out;
    out.reserve(text.size() + replacement.size());
    out += QStringView(text).left(at);
    if (options & soRegularExpression)
        Substitution(replacement, re.captureCount()).AppendTo(out, m);
    else
        out += replacement;
    out += QStringView(text).mid(at + m.capturedLength(0));
    replaced = true;
    return out;
}
