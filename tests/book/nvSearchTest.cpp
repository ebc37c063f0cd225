// Find and replace: literal and regular-expression patterns, whole words,
// case, quote classes, positions in code points, "$n" replacements and the
// errors of a bad pattern.
#include "nvSearch.h"

#include "nvProject.h"

#include <QList>
#include <QPair>
#include <gtest/gtest.h>

namespace {

using Spans = QList<QPair<int, int>>;

// No option set means that the pattern is literal text and letter case is ignored.
constexpr TNvSearchOptions Literal = {};
constexpr TNvSearchOptions Regex = soRegularExpression;

// Starts count from one, in code points rather than UTF-16 units, and lengths are in code points
// as well.
Spans SpansOf(const TNvSearchHits &hits)
{
    Spans out;
    for (const TNvSearchHit &h : hits)
        out.append({h.Start, h.Length});
    return out;
}

// Comparing this text rather than the lists makes a failure print readable pairs, such as
// (2,2)(4,2).
std::string Show(const Spans &spans)
{
    std::string s;
    for (const auto &p : spans) {
        s += '(';
        s += std::to_string(p.first);
        s += ',';
        s += std::to_string(p.second);
        s += ')';
    }
    return s;
}

struct SearchCase
{
    const char *name;
    QString text;
    QString pattern;
    TNvSearchOptions options;
    Spans expected;
};

TEST(SearchText, FindsTheHitsOfEachPattern)
{
    const QString clef = QStringLiteral("\U0001D11E");
    // An emoji takes two UTF-16 units but one position, so ab after it starts at 2. Whole words
    // cannot be had by putting \b at both ends: where "Mr." is followed by a blank, neither side
    // of its end is a letter, so \b would fail there and succeed in Mr.X, the reverse of what is
    // expected. Nor may the test bind to the outer alternatives alone, as cat|dog would then hit
    // the dog in hotdog and the cat in catty. The neighbours of the whole match decide.
    const SearchCase cases[] = {
        {"emoji counts as one character", QStringLiteral("\U0001F600ab"), QStringLiteral("ab"), Literal, {{2, 2}}},
        {"astral characters before and inside hits", clef + clef + QStringLiteral("x") + clef + QStringLiteral("x"),
         clef + QStringLiteral("x"), Literal, {{2, 2}, {4, 2}}},
        {"literal dot is a dot", QStringLiteral("axb a.b"), QStringLiteral("a.b"), Literal, {{5, 3}}},
        {"regex dot is any character", QStringLiteral("axb a.b"), QStringLiteral("a.b"), Regex, {{1, 3}, {5, 3}}},
        {"literal with every special character", QStringLiteral("= (1+1)*[x]{2}|^$\\? ."),
         QStringLiteral("(1+1)*[x]{2}|^$\\?"), Literal, {{3, 17}}},
        {"straight apostrophe finds curly", QStringLiteral("it\u2019s and it's"), QStringLiteral("it's"), Literal,
         {{1, 4}, {10, 4}}},
        {"curly quotes find straight", QStringLiteral("say \"hi\""), QStringLiteral("\u201Chi\u201D"), Literal,
         {{5, 4}}},
        {"case ignored by default", QStringLiteral("Cat cat CAT"), QStringLiteral("cat"), Literal,
         {{1, 3}, {5, 3}, {9, 3}}},
        {"match case", QStringLiteral("Cat cat CAT"), QStringLiteral("cat"), soMatchCase, {{5, 3}}},
        {"case ignored beyond ASCII", QStringLiteral("\u00C9COLE"), QStringLiteral("\u00E9cole"), Literal, {{1, 5}}},
        {"whole word in a sentence", QStringLiteral("the cat sat"), QStringLiteral("cat"), soWholeWord, {{5, 3}}},
        {"whole word not inside a word", QStringLiteral("concatenate"), QStringLiteral("cat"), soWholeWord, {}},
        {"whole word holds for every alternative", QStringLiteral("hotdog cat dog catty"),
         QStringLiteral("cat|dog"), soRegularExpression | soWholeWord, {{8, 3}, {12, 3}}},
        {"whole word ending in punctuation", QStringLiteral("Mr. Smith met Mr.X"), QStringLiteral("Mr."),
         soWholeWord, {{1, 3}}},
        {"whole word beginning in punctuation", QStringLiteral("a (b) x(b)"), QStringLiteral("(b)"), soWholeWord,
         {{3, 3}}},
        {"whole word knows accented letters", QStringLiteral("caf\u00E9ine \u00E9caf\u00E9 caf\u00E9"),
         QStringLiteral("caf\u00E9"), soWholeWord, {{15, 4}}},
        {"whole word after an astral character", QStringLiteral("\U0001F600cat"), QStringLiteral("cat"),
         soWholeWord, {{2, 3}}},
        {"empty matches are no hits", QStringLiteral("abc"), QStringLiteral("x*"), Regex, {}},
        {"caret matches at each line", QStringLiteral("a\nb"), QStringLiteral("^b"), Regex, {{3, 1}}},
        {"dot stops at a line break", QStringLiteral("a\nb"), QStringLiteral("a.b"), Regex, {}},
        {"empty pattern finds nothing", QStringLiteral("abc"), QString(), Regex, {}},
        {"empty text", QString(), QStringLiteral("a"), Literal, {}},
    };
    for (const SearchCase &c : cases) {
        // The node may be null when a bare text is searched, and the place given is copied into
        // the hits.
        const TNvSearchHits hits = SearchText(c.text, c.pattern, c.options, nullptr, swNotes);
        EXPECT_EQ(Show(SpansOf(hits)), Show(c.expected)) << c.name;
        for (const TNvSearchHit &h : hits)
            EXPECT_EQ(h.Where, swNotes) << c.name;
    }
}

TEST(SearchText, ContextAroundTheHit)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QChar('a' + i % 26);
    text[9] = QLatin1Char('#');
    text[20] = QLatin1Char('\n');

    TNvSearchHits hits = SearchText(text, QStringLiteral("#"), Literal, nullptr, swText);
    ASSERT_EQ(hits.size(), 1);
    // Nine characters precede the hit, fewer than the 40 allowed, so the context starts at the
    // text's beginning without an ellipsis; 40 follow and the rest is cut. The newline comes out
    // as a blank, which keeps the context on one line.
    QString expected = text.left(9 + 1 + 40) + QChar(0x2026);
    expected.replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_EQ(hits[0].Context, expected);

    text[9] = QLatin1Char('a');
    text[150] = QLatin1Char('#');
    hits = SearchText(text, QStringLiteral("#"), Literal, nullptr, swText);
    ASSERT_EQ(hits.size(), 1);
    // For index 150 the window runs from 110 to 190, 81 characters in all, with text left over on
    // both sides.
    EXPECT_EQ(hits[0].Context, QChar(0x2026) + text.mid(110, 40 + 1 + 40) + QChar(0x2026));

    // An edge that falls inside a surrogate pair takes the whole character.
    const QString emoji = QStringLiteral("\U0001F600");
    // The mark is at index 42. Forty units back is index 2, the second half of the first emoji, so
    // the context begins at 1; forty on is index 82, the first half of the other emoji, so it ends
    // at 83. That gives 83 units, with z and tail cut off.
    const QString astral = QStringLiteral("z") + emoji + QString(39, QLatin1Char('a')) + QStringLiteral("#")
                           + QString(39, QLatin1Char('b')) + emoji + QStringLiteral("tail");
    hits = SearchText(astral, QStringLiteral("#"), Literal, nullptr, swText);
    ASSERT_EQ(hits.size(), 1);
    // Index 42 is the 43rd unit, but the emoji before it counts once, so the position is 42.
    EXPECT_EQ(hits[0].Start, 42);
    EXPECT_EQ(hits[0].Context, QChar(0x2026) + astral.mid(1, 83) + QChar(0x2026));
}

struct ReplaceCase
{
    const char *name;
    QString text;
    QString pattern;
    QString replacement;
    TNvSearchOptions options;
    QString expected;
    int count;
};

TEST(ReplaceAllInText, ReplacesEveryHit)
{
    // A group number takes two digits only if such a group exists: with two groups, $12 is $1
    // followed by 2, hence a2. A group that does not exist, $9 here, gives nothing, a lone dollar
    // stays, and a backslash keeps the next dollar or backslash as it is. In literal mode the
    // replacement goes in untouched.
    const ReplaceCase cases[] = {
        {"groups swapped", QStringLiteral("left-right"), QStringLiteral("(\\w+)-(\\w+)"), QStringLiteral("$2-$1"),
         Regex, QStringLiteral("right-left"), 1},
        {"same pattern taken literally", QStringLiteral("left-right"), QStringLiteral("(\\w+)-(\\w+)"),
         QStringLiteral("$2-$1"), Literal, QStringLiteral("left-right"), 0},
        {"literal replacement keeps dollar signs", QStringLiteral("a.b axb"), QStringLiteral("a.b"),
         QStringLiteral("$1$0"), Literal, QStringLiteral("$1$0 axb"), 1},
        {"whole match, escaped dollar and braces", QStringLiteral("cat"), QStringLiteral("c(a)t"),
         QStringLiteral("[$0|\\$1|${1}|$9|$|\\\\]"), Regex, QStringLiteral("[cat|$1|a||$|\\]"), 1},
        {"two-digit group only when it exists", QStringLiteral("ab"), QStringLiteral("(a)(b)"),
         QStringLiteral("$12"), Regex, QStringLiteral("a2"), 1},
        {"group that took no part is empty", QStringLiteral("ab"), QStringLiteral("(a)|(b)"),
         QStringLiteral("[$1$2]"), Regex, QStringLiteral("[a][b]"), 2},
        {"only empty matches", QStringLiteral("abc"), QStringLiteral("x*"), QStringLiteral("Y"), Regex,
         QStringLiteral("abc"), 0},
        {"astral characters kept whole", QStringLiteral("\U0001F600a\U0001F600a"), QStringLiteral("a"),
         QStringLiteral("\U0001D11E"), Literal, QStringLiteral("\U0001F600\U0001D11E\U0001F600\U0001D11E"), 2},
        {"whole words of every alternative", QStringLiteral("hotdog cat dog"), QStringLiteral("cat|dog"),
         QStringLiteral("pet"), soRegularExpression | soWholeWord, QStringLiteral("hotdog pet pet"), 2},
        {"case ignored", QStringLiteral("The the THE"), QStringLiteral("the"), QStringLiteral("a"), Literal,
         QStringLiteral("a a a"), 3},
    };
    for (const ReplaceCase &c : cases) {
        // Starts at a value no count can have, so the cases without hits prove that the call sets
        // it to 0.
        int count = -1;
        EXPECT_EQ(ReplaceAllInText(c.text, c.pattern, c.replacement, c.options, count), c.expected) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

struct ReplaceOneCase
{
    const char *name;
    QString text;
    QString pattern;
    TNvSearchOptions options;
    int position;
    QString expected; // empty: unchanged
};

TEST(ReplaceOneAt, ReplacesOnlyAHitStartingThere)
{
    const QString e = QStringLiteral("\U0001F600");
    // In the emoji text the hits start at 2 and 5. Position 3 must not slide forward to 5, and
    // position 2 of xcat must not pass as a word start just because the search begins there: the x
    // before it still counts.
    const ReplaceOneCase cases[] = {
        {"position in code points", e + QStringLiteral("ab ab"), QStringLiteral("ab"), Literal, 2,
         e + QStringLiteral("X ab")},
        {"second hit", e + QStringLiteral("ab ab"), QStringLiteral("ab"), Literal, 5, e + QStringLiteral("ab X")},
        {"pattern matches only later", e + QStringLiteral("ab ab"), QStringLiteral("ab"), Literal, 3, QString()},
        {"whole word looks before the position", QStringLiteral("xcat cat"), QStringLiteral("cat"), soWholeWord, 2,
         QString()},
        {"whole word hit", QStringLiteral("xcat cat"), QStringLiteral("cat"), soWholeWord, 6,
         QStringLiteral("xcat X")},
        {"groups expanded", QStringLiteral("a-b c-d"), QStringLiteral("(\\w)-(\\w)"), Regex, 5,
         QStringLiteral("a-b X[d-c]")},
        {"position past the end", QStringLiteral("ab"), QStringLiteral("ab"), Literal, 9, QString()},
    };
    for (const ReplaceOneCase &c : cases) {
        // Starts true, so the cases without a hit prove that the call sets it to false.
        bool replaced = true;
        const QString replacement = (c.options & soRegularExpression) ? QStringLiteral("X[$2-$1]") : QStringLiteral("X");
        const QString out = ReplaceOneAt(c.text, c.pattern, replacement, c.options, c.position, replaced);
        EXPECT_EQ(out, c.expected.isEmpty() ? c.text : c.expected) << c.name;
        EXPECT_EQ(replaced, !c.expected.isEmpty()) << c.name;
    }
}

// The pattern has to be judged as it was typed, before any wrapping: a)(b put between an opening
// and a closing parenthesis would read as two balanced groups and raise nothing.
TEST(Search, BadPatternRaisesEverywhere)
{
    const QString bad = QStringLiteral("(");
    // Only ENvSearch is caught; an exception of another type leaves the lambda and fails the test.
    const auto expectProblem = [](const std::function<void()> &work, const char *what) {
        try {
            work();
            ADD_FAILURE() << what << ": nothing raised";
        } catch (const ENvSearch &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Search pattern problem: "))) << what;
            // The prefix is 24 characters long, so a longer message means that a reason follows
            // it.
            EXPECT_GT(e.message().size(), 24) << what;
        }
    };
    int count = 0;
    bool replaced = false;
    // With no items, or with an empty text, there is nothing to search, so these two raise only if
    // the pattern is checked before the work starts.
    expectProblem([&] { SearchNodes({}, bad, Regex); }, "SearchNodes of no items");
    expectProblem([&] { SearchText(QString(), bad, Regex, nullptr, swText); }, "SearchText of an empty text");
    expectProblem([&] { ReplaceAllInText(QStringLiteral("a"), bad, QString(), Regex, count); }, "ReplaceAllInText");
    expectProblem([&] { ReplaceOneAt(QStringLiteral("a"), bad, QString(), Regex, 1, replaced); }, "ReplaceOneAt");
    // Grouping for whole words must not make a broken expression whole.
    expectProblem([&] { SearchText(QStringLiteral("a b"), QStringLiteral("a)(b"), soRegularExpression | soWholeWord,
                                   nullptr, swText); },
                  "whole word around an unbalanced group");
    // Here the backslash would escape whatever character the wrapping puts after the pattern.
    expectProblem([&] { SearchText(QStringLiteral("a"), QStringLiteral("a\\"), soRegularExpression | soWholeWord,
                                   nullptr, swText); },
                  "whole word around a trailing backslash");

    // The same text is fine as a literal, and an empty pattern is never an error.
    EXPECT_EQ(SearchText(QStringLiteral("f(x)"), bad, Literal, nullptr, swText).size(), 1);
    EXPECT_TRUE(SearchNodes({}, QString(), Regex).isEmpty());
}

TEST(SearchNodes, TitlesTextsAndNotesInItemOrder)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("Fox chapter"), -1);
    TNvNode *scene = chapter->AddScene(QStringLiteral("A fox"), -1);
    scene->SetText(QStringLiteral("The fox ran. Fox!"));
    scene->SetNotes(QStringLiteral("fox notes"));
    chapter->SetNotes(QStringLiteral("no match"));

    struct Case
    {
        TNvSearchOptions options;
        QList<QPair<TNvNode *, TNvSearchWhere>> expected;
    };
    // Texts are searched under each option set here, titles and notes only with their own option.
    // With soMatchCase the capitalised Fox drops out and one text hit remains.
    const Case cases[] = {
        {Literal, {{scene, swText}, {scene, swText}}},
        {soTitles | soNotes,
         {{chapter, swTitle}, {scene, swTitle}, {scene, swText}, {scene, swText}, {scene, swNotes}}},
        {soNotes | soMatchCase, {{scene, swText}, {scene, swNotes}}},
    };
    for (const Case &c : cases) {
        // The null item is passed over. Hits follow the order of the items, and within a node the
        // order is title, text, notes.
        const TNvSearchHits hits = SearchNodes({chapter, nullptr, scene}, QStringLiteral("fox"), c.options);
        QList<QPair<TNvNode *, TNvSearchWhere>> got;
        for (const TNvSearchHit &h : hits)
            got.append({h.Node, h.Where});
        EXPECT_EQ(got, c.expected) << unsigned(c.options);
    }
}

} // namespace
