/*
 * Finds unbalanced speech marks, tidies spaces and cuts snippets, treating each LF-separated line
 * as one paragraph. The quote checks scan line by line and collect problems as 0-based UTF-16
 * ranges, which a last pass turns into 1-based code points. A quotation still open at a line's end
 * is held over, because only the next non-blank line tells which message fits. The tidier takes
 * the same line split but rebuilds the text piece by piece, counting as it goes. No state outlives
 * a call.
 */
#include "nvTextCheck.h"

#include "nvMarkup.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

constexpr char16_t kOpenDouble = u'\u201C';  // “
constexpr char16_t kCloseDouble = u'\u201D'; // ”
constexpr char16_t kOpenSingle = u'\u2018';  // ‘
constexpr char16_t kCloseSingle = u'\u2019'; // ’

struct TLine {
    int Start = 1; // 1-based UTF-16 index of the first unit
    int Len = 0;   // units, the LF not counted
};
using TLines = QList<TLine>;

// A text always has one line more than it has LFs: "a\n" gives {1, 1} and {3, 0}, and an empty
// text gives one empty line. TidySpaces counts on this to put back exactly the LFs it was given.
TLines SplitLines(const QString &text)
{
    TLines lines;
    int start = 0;
    const int n = int(text.size());
    for (;;) {
        const int lf = int(text.indexOf(u'\n', start));
        const int stop = lf < 0 ? n : lf;
        lines.append({start + 1, stop - start});
        if (lf < 0)
            break;
        start = lf + 1;
    }
    return lines;
}

bool IsSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// Digits, ASCII letters and everything above U+00BF except general
// punctuation; spaces, ASCII punctuation, Latin-1 signs, curly quotes and
// dashes are not.
bool IsWordChar(QChar ch)
{
    const char16_t c = ch.unicode();
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    // Both halves of a surrogate pair lie above U+206F, so a character outside the basic plane
    // counts as a word character from either side.
    return c > 0xBF && !(c >= 0x2000 && c <= 0x206F);
}

// Blank means code 32 or below, so control characters are blank too, but a no-break space is not.
// An empty line is blank.
bool TrimmedEmpty(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() > 32)
            return false;
    return true;
}

bool IsProse(QStringView line)
{
    return !TrimmedEmpty(line) && !IsBreakLine(line) && !IsDividerLine(line);
}

// 0-based index in the line where its prose begins, -1 for none: past a
// heading prefix, blanks, one alignment arrow and blanks again.
int ProseStart(QStringView line)
{
    const int n = int(line.size());
    // Without a heading the scan starts at 0; with one, the prefix is skipped first so that an
    // arrow after it is still recognised.
    int p = HeadingLevel(line) > 0 ? HeadingPrefixLength(line) : 0;
    while (p < n && IsSpaceOrTab(line[p]))
        ++p;
    // At least one unit must follow the arrow. In "-> Hi" the prose begins at 3, but a line that
    // is only "<-" keeps its arrow as prose and gives 0.
    if (p + 2 < n && ((line[p] == u'<' && line[p + 1] == u'-') || (line[p] == u'-' && line[p + 1] == u'>')))
        p += 2;
    while (p < n && IsSpaceOrTab(line[p]))
        ++p;
    return p < n ? p : -1;
}

// A problem in 0-based UTF-16 units, its last unit included.
struct TRawProblem {
    int First;
    int Last;
    QString Message;
};

// Turns unit ranges into code points with one pass over the text, whatever
// the number of problems.
TQuoteProblems ToCharacters(const QString &text, const std::vector<TRawProblem> &raw)
{
    // Each range gives two boundaries, its first unit and the unit after its last. Sorted and
    // without duplicates, they can be answered by one forward walk.
    std::vector<int> points;
    points.reserve(raw.size() * 2);
    for (const TRawProblem &r : raw) {
        points.push_back(r.First);
        points.push_back(r.Last + 1);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // chars[i]: code points in the units before points[i].
    std::vector<int> chars(points.size());
    // Code points are units less the low surrogates passed. In a text of one emoji, "a" and a
    // mark, the mark is unit 3 with one low surrogate before it, so its 1-based position is 3 - 1
    // + 1 = 3.
    int unit = 0, lows = 0;
    const int n = int(text.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const int upto = std::min(points[i], n);
        for (; unit < upto; ++unit)
            if (text[unit].isLowSurrogate())
                ++lows;
        chars[i] = points[i] - lows;
    }
    // The search finds an exact match for each value asked below, because those same values filled
    // the list. Any other value could run past its end.
    auto charsBefore = [&](int u) {
        const auto it = std::lower_bound(points.begin(), points.end(), u);
        return chars[size_t(it - points.begin())];
    };
    TQuoteProblems out;
    out.reserve(qsizetype(raw.size()));
    for (const TRawProblem &r : raw) {
        const int start = charsBefore(r.First);
        out.append({start + 1, charsBefore(r.Last + 1) - start, r.Message});
    }
    return out;
}

// Per line in single mode: whether a clear closing mark (’ or ' after
// punctuation, with no word after it) comes after a position before the
// next ‘. Filled by one backward pass so that the question costs nothing.
void ClearCloseAhead(QStringView line, std::vector<bool> &ahead)
{
    const int n = int(line.size());
    // The extra last entry stays false, so asking about the position after the line's final
    // character is valid.
    ahead.assign(size_t(n) + 1, false);
    bool seen = false;
    for (int j = n - 1; j >= 0; --j) {
        const QChar c = line[j];
        // An opening mark cuts off the view: closing marks beyond it belong to the later quotation
        // and must not count for positions before it.
        if (c == kOpenSingle) {
            seen = false;
        } else if (c == kCloseSingle || c == u'\'') {
            const QChar prev = j > 0 ? line[j - 1] : QChar(u' ');
            const QChar next = j + 1 < n ? line[j + 1] : QChar(u' ');
            if (!IsWordChar(prev) && !IsSpaceOrTab(prev) && !IsWordChar(next))
                seen = true;
        }
        ahead[size_t(j)] = seen;
    }
}

// Double mode tracks one open flag from the marks alone; single mode also looks at the characters
// on both sides, since the same sign serves as apostrophe. Problems come out in the order they are
// settled, so an unclosed quotation is listed only once the next line with content, or the end of
// the text, is reached.
TQuoteProblems CheckQuotes(const QString &text, bool dbl)
{
    const QString fineMessage = dbl
        ? QStringLiteral("No closing \u201D (fine if the same person speaks on in the next paragraph)")
        : QStringLiteral("No closing \u2019 (fine if the same person speaks on in the next paragraph)");
    const QString endMessage = dbl ? QStringLiteral("No closing \u201D before the paragraph ends")
                                   : QStringLiteral("No closing \u2019 (or is the \u2018 an apostrophe, as in \u2019em?)");

    std::vector<TRawProblem> raw;
    std::vector<bool> ahead;
    bool pending = false;
    int pendingOpen = 0, pendingEnd = 0;

    for (const TLine &ln : SplitLines(text)) {
        const int base = ln.Start - 1;
        const QStringView line = QStringView(text).mid(base, ln.Len);
        if (!IsProse(line)) {
            // Blank lines leave a held quotation waiting. A break or divider line settles it with
            // the stronger message, since speech cannot be carried on across it.
            if (pending && !TrimmedEmpty(line)) {
                raw.push_back({pendingOpen, pendingEnd, endMessage});
                pending = false;
            }
            continue;
        }
        if (pending) {
            // A heading with no words gives -1 and so a null character, which equals no mark and
            // leads to the stronger message.
            const int ps = ProseStart(line);
            const QChar first = ps >= 0 ? line[ps] : QChar();
            const bool speaksOn = dbl ? (first == kOpenDouble || first == u'"') : (first == kOpenSingle || first == u'\'');
            raw.push_back({pendingOpen, pendingEnd, speaksOn ? fineMessage : endMessage});
            pending = false;
        }

        const int n = int(line.size());
        bool aheadReady = false;
        // Each paragraph starts closed, even after an unclosed one: by convention speech that runs
        // on opens with a new mark.
        bool open = false;
        int openAt = 0;
        for (int j = 0; j < n; ++j) {
            const QChar c = line[j];
            const int at = base + j;
            if (dbl) {
                // A straight mark has no direction, so it flips the state. It also closes a
                // quotation begun with a curly mark.
                if (c == u'"') {
                    open = !open;
                    if (open)
                        openAt = at;
                } else if (c == kOpenDouble) {
                    // The range runs from the earlier opening mark to this one, and this one
                    // becomes the open mark, so a single missing close is reported once and the
                    // scan carries on from here.
                    if (open)
                        raw.push_back({openAt, at, QStringLiteral("A \u201D is missing before this \u201C")});
                    open = true;
                    openAt = at;
                } else if (c == kCloseDouble) {
                    if (open)
                        open = false;
                    else
                        raw.push_back({at, at, QStringLiteral("\u201D with no \u201C before it")});
                }
                continue;
            }
            if (c != kOpenSingle && c != kCloseSingle && c != u'\'')
                continue;
            const bool prevWord = j > 0 && IsWordChar(line[j - 1]);
            const bool nextWord = j + 1 < n && IsWordChar(line[j + 1]);
            if (c == kOpenSingle) {
                // The open state is left as it was, because the mark is taken for a mistyped
                // apostrophe and not for the start of speech.
                if (prevWord) {
                    raw.push_back({at, at, QStringLiteral("\u2018 in a word: should it be \u2019 (an apostrophe)?")});
                } else {
                    if (open)
                        raw.push_back({openAt, at, QStringLiteral("A \u2019 may be missing before this \u2018")});
                    open = true;
                    openAt = at;
                }
            } else if (prevWord && nextWord) {
                // An apostrophe inside a word.
            } else if (!prevWord && nextWord) {
                // At a word start ’ is an elision (’em); ' opens.
                if (c == u'\'') {
                    if (open)
                        raw.push_back({openAt, at, QStringLiteral("A ' may be missing before this one")});
                    open = true;
                    openAt = at;
                }
            } else if (open) {
                // After a word with a clear closing mark still to come, a
                // possessive (the dogs’ bowls) leaves the quotation open.
                if (prevWord && !aheadReady) {
                    ClearCloseAhead(line, ahead);
                    aheadReady = true;
                }
                if (!(prevWord && ahead[size_t(j) + 1]))
                    open = false;
            } else if (!prevWord) {
                raw.push_back({at, at, QStringLiteral("A closing \u2019 with no \u2018 before it")});
            }
        }
        if (open) {
            pending = true;
            pendingOpen = openAt;
            // The range ends at the line's last unit, before the LF. An open quotation means the
            // line has at least one character.
            pendingEnd = base + n - 1;
        }
    }
    // No line follows to carry the speech on, so the last paragraph gets the stronger message.
    if (pending)
        raw.push_back({pendingOpen, pendingEnd, endMessage});
    return ToCharacters(text, raw);
}

bool IsBlankOrTab(QChar c) { return c == u' ' || c == u'\t'; }

} // namespace

TQuoteProblems CheckDoubleQuotes(const QString &text) { return CheckQuotes(text, true); }

TQuoteProblems CheckSingleQuotes(const QString &text) { return CheckQuotes(text, false); }

// One change is counted for the start of a line, one for its end and one for each inner run of
// spaces, however many spaces go. The start, the end and the inside are handled in that order,
// each on what the step before left.
QString TidySpaces(const QString &text, const TTidyOptions &options, int &changes)
{
    changes = 0;
    QString out;
    out.reserve(text.size());
    const QStringView all(text);
    bool firstLine = true;
    for (const TLine &ln : SplitLines(text)) {
        if (!firstLine)
            out.append(u'\n');
        firstLine = false;
        const QStringView line = all.mid(ln.Start - 1, ln.Len);
        int leadEnd = 0;
        while (leadEnd < line.size() && IsBlankOrTab(line[leadEnd]))
            ++leadEnd;
        const QStringView lead = line.left(leadEnd);
        QStringView rest = line.mid(leadEnd);

        if (rest.isEmpty()) {
            // A line of spaces alone is emptied and counted once if either end option is on. With
            // a TAB in it the line stays whole, spaces included.
            if (!line.isEmpty() && (options.LineEnds || options.LineStarts) && !line.contains(u'\t'))
                ++changes;
            else
                out.append(line);
            continue;
        }

        // Only the spaces go: space, TAB, space becomes a single TAB and counts as one change.
        if (options.LineStarts && lead.contains(u' ')) {
            for (QChar c : lead)
                if (c == u'\t')
                    out.append(c);
            ++changes;
        } else {
            out.append(lead);
        }

        if (options.LineEnds && IsBlankOrTab(rest.back())) {
            int e = int(rest.size());
            while (e > 0 && IsBlankOrTab(rest[e - 1]))
                --e;
            const QStringView trimmedRest = rest.left(e);
            // A line holding only the arrow, or only a heading prefix, keeps its trailing blanks
            // here.
            const bool bareFlush = trimmedRest == u"<-";
            const bool bareHeading = HeadingLevel(line) > 0 && TrimmedEmpty(HeadingInner(line));
            if (!bareFlush && !bareHeading) {
                rest = trimmedRest;
                ++changes;
            }
        }

        if (!options.DoubleSpaces) {
            out.append(rest);
            continue;
        }
        // Runs of two or more spaces become one; the text between them is
        // copied whole.
        const int n = int(rest.size());
        int i = 0;
        while (i < n) {
            // Each turn copies up to the next run and resumes after it. For "a   b" the run starts
            // at 1 and ends at 4, so "a", one space and then "b" are written.
            const int run = int(rest.indexOf(u"  ", i));
            if (run < 0) {
                out.append(rest.mid(i));
                break;
            }
            out.append(rest.mid(i, run - i));
            int j = run;
            while (j < n && rest[j] == u' ')
                ++j;
            // With line ends left alone, a run that reaches the end is a trailing one and is kept
            // in full. With them on, only the bare lines excepted above can get here, and their
            // run shrinks to one space.
            if (j == n && !options.LineEnds) {
                out.append(rest.mid(run));
                break;
            }
            out.append(u' ');
            ++changes;
            i = j;
        }
    }
    // The change count alone decides which text is returned, so a step that alters the output must
    // also count it.
    return changes == 0 ? text : out;
}

QString ParagraphSnippet(const QString &text, int charPos, int maxLen)
{
    if (text.isEmpty())
        return QString();
    const int n = int(text.size());
    const int u = std::clamp(CharToUtf16(text, std::max(charPos, 1) - 1) - 1, 0, n);
    // At 0 the search is skipped, because lastIndexOf takes -1 as the last character and would
    // search the whole text. A position on an LF belongs to the paragraph which that LF ends.
    const int paraStart = u == 0 ? 0 : int(text.lastIndexOf(u'\n', u - 1)) + 1;
    int paraEnd = int(text.indexOf(u'\n', u));
    if (paraEnd < 0)
        paraEnd = n;
    const QStringView para = QStringView(text).mid(paraStart, paraEnd - paraStart);
    const int ps = ProseStart(para);
    if (ps < 0)
        return QString();
    QStringView snip = para.mid(ps);
    // An arrow that closes the paragraph is markup too and goes along with the blanks before it. A
    // paragraph of only "<-" ends up empty.
    if (snip.endsWith(u"<-")) {
        snip.chop(2);
        while (!snip.isEmpty() && snip.back().unicode() <= 32)
            snip.chop(1);
    }
    if (snip.size() <= maxLen)
        return snip.toString();
    // The last space in the upper half is the place to cut. For a limit of 20 the search runs from
    // index 19 down to 10, and the ellipsis still fits. If there is none, a long word is cut after
    // 9 units.
    const int half = maxLen / 2;
    int cut = -1;
    for (int i = maxLen - 1; i >= half && i >= 0; --i)
        if (snip[i] == u' ') {
            cut = i;
            break;
        }
    if (cut < 0) {
        cut = std::max(0, half - 1);
        // Never leave half of a surrogate pair behind.
        if (cut > 0 && snip[cut - 1].isHighSurrogate())
            --cut;
    }
    return snip.left(cut).toString() + QStringLiteral("\u2026");
}
