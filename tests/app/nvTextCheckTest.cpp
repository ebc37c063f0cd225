// Speech-mark checks, space tidying and finding snippets.
#include "nvTextCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Describe puts these wordings into the compared text in full, so a single changed character in a
// checker's message fails the cases that expect it. They are kept apart from the checker on
// purpose of comparison: a case names one by address, and both sides are then compared by content.
const QString NoCloseD = QStringLiteral("No closing \u201D before the paragraph ends");
const QString SpeaksOnD = QStringLiteral("No closing \u201D (fine if the same person speaks on in the next paragraph)");
const QString MissingD = QStringLiteral("A \u201D is missing before this \u201C");
const QString StrayD = QStringLiteral("\u201D with no \u201C before it");
const QString NoCloseS = QStringLiteral("No closing \u2019 (or is the \u2018 an apostrophe, as in \u2019em?)");
const QString SpeaksOnS = QStringLiteral("No closing \u2019 (fine if the same person speaks on in the next paragraph)");
const QString InWordS = QStringLiteral("\u2018 in a word: should it be \u2019 (an apostrophe)?");
const QString MissingS = QStringLiteral("A \u2019 may be missing before this \u2018");
const QString MissingStraight = QStringLiteral("A ' may be missing before this one");
const QString StrayS = QStringLiteral("A closing \u2019 with no \u2018 before it");

// Start counts from 1, and both numbers count characters, not UTF-16 units. In "He said” no" the
// mark is the eighth character, which gives {8, 1}. For an unclosed quotation the range runs from
// the opening mark to the paragraph's last character, without the LF.
struct Expected {
    int start;
    int length;
    // Points at one of the constants above, which live as long as the program. It must not be
    // null, because Describe dereferences it unchecked.
    const QString *message;
};

struct QuoteCase {
    const char *name;
    // Picks the checker to run: true for double marks, false for single ones. One case runs one
    // checker, so a text with the other kind of mark can show that it is ignored.
    bool doubleMode;
    const char16_t *text;
    std::vector<Expected> problems;
};

// Flattens a result into one string, so one comparison covers count, order, ranges and messages,
// and a failure prints both lists whole. An empty list gives an empty string.
std::string Describe(const TQuoteProblems &problems)
{
    std::string s;
    for (const TQuoteProblem &p : problems)
        s += "[" + std::to_string(p.Start) + "," + std::to_string(p.Length) + " " + p.Message.toStdString() + "] ";
    return s;
}

// Must build exactly the same format as the overload for TQuoteProblems, or every case that
// expects a problem would fail whatever the checker returned.
std::string Describe(const std::vector<Expected> &problems)
{
    std::string s;
    for (const Expected &p : problems)
        s += "[" + std::to_string(p.start) + "," + std::to_string(p.length) + " " + p.message->toStdString() + "] ";
    return s;
}

TEST(SpeechMarks, FindsUnbalancedMarks)
{
    // Two ranges worth tracing: in "“One “two”" the first opening is character 1 and the second is
    // character 6, so {1, 6} takes in both marks. In "😀 ” x" the closing mark is character 3,
    // though it is the fourth UTF-16 unit.
    const std::vector<QuoteCase> cases = {
        {"closed quotation", true, u"\u201CHello,\u201D she said.", {}},
        {"unclosed quotation runs to the paragraph end", true, u"\u201CHello, she said.", {{1, 17, &NoCloseD}}},
        {"speaker goes on in the next paragraph", true, u"\u201COne.\n\u201CTwo.\u201D", {{1, 5, &SpeaksOnD}}},
        {"blank lines carry the open quotation", true, u"\u201COne.\n\n\n\u201CTwo.\u201D", {{1, 5, &SpeaksOnD}}},
        {"next paragraph opens with a straight quote", true, u"\u201COne.\n\"Two.\"", {{1, 5, &SpeaksOnD}}},
        {"next paragraph does not open", true, u"\u201COne.\nTwo.", {{1, 5, &NoCloseD}}},
        {"scene break ends the paragraph at once", true, u"\u201COne.\n***\n\u201CTwo.\u201D", {{1, 5, &NoCloseD}}},
        {"open at the end of the text", true, u"Fine.\n\u201COne.\n\n", {{7, 5, &NoCloseD}}},
        {"second opening before a closing", true, u"\u201COne \u201Ctwo\u201D", {{1, 6, &MissingD}}},
        {"lone closing mark", true, u"He said\u201D no", {{8, 1, &StrayD}}},
        {"straight quotes open and close", true, u"\"Hi\" she said.", {}},
        {"heading prefix skipped for the next prose", true, u"\u201COne.\n#> \u201CTwo\u201D", {{1, 5, &SpeaksOnD}}},
        {"flush mark skipped for the next prose", true, u"\u201COne.\n<-  \u201CTwo\u201D", {{1, 5, &SpeaksOnD}}},
        {"centred mark skipped for the next prose", true, u"\u201COne.\n-> \u201CTwo\u201D <-", {{1, 5, &SpeaksOnD}}},
        {"heading lines are checked", true, u"#> \u201CTitle", {{4, 6, &NoCloseD}}},
        {"positions count an emoji as one character", true, u"\U0001F600 \u201D x", {{3, 1, &StrayD}}},
        {"range ends after an emoji at the paragraph end", true, u"\u201CHi \U0001F600\nNext", {{1, 5, &NoCloseD}}},
        {"divider line ends the paragraph", true,
         u"\u201COne\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
         u"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\u201CTwo\u201D",
         {{1, 4, &NoCloseD}}},

        {"apostrophes and elisions", false, u"don\u2019t, it\u2019s and rock \u2019n\u2019 roll", {}},
        {"elision at a word start", false, u"\u2019em all", {}},
        {"closed single quotation", false, u"\u2018Hello,\u2019 she said.", {}},
        {"possessive with a clear closing mark later", false,
         u"\u2018The dogs\u2019 bowls are empty,\u2019 she said.", {}},
        {"possessive without a clear closing mark closes", false, u"\u2018The dogs\u2019 bowls. \u2018Yes,\u2019 he said.", {}},
        {"opening mark inside a word", false, u"Rock\u2018n", {{5, 1, &InWordS}}},
        {"second opening before a closing", false, u"\u2018One \u2018two\u2019", {{1, 6, &MissingS}}},
        {"second straight opening", false, u"'One 'two'", {{1, 6, &MissingStraight}}},
        {"possessive after a word without a quotation", false, u"The boss\u2019 car", {}},
        {"closing mark between blanks", false, u"Hello \u2019 there", {{7, 1, &StrayS}}},
        {"single quotation goes on", false, u"\u2018One.\n\u2018Two.\u2019", {{1, 5, &SpeaksOnS}}},
        {"single quotation left open", false, u"\u2018One.\nTwo.", {{1, 5, &NoCloseS}}},
        {"double marks are not single ones", false, u"\u201CHello, she said.", {}},
        {"single marks are not double ones", true, u"\u2018Hello, she said.", {}},
    };
    for (const QuoteCase &c : cases) {
        // Reads up to the terminating zero, so a case text cannot hold a NUL.
        const QString text = QString::fromUtf16(c.text);
        const TQuoteProblems got = c.doubleMode ? CheckDoubleQuotes(text) : CheckSingleQuotes(text);
        // EXPECT lets the remaining cases run after a failure, and the name tells which one it
        // was.
        EXPECT_EQ(Describe(got), Describe(c.problems)) << c.name;
    }
}

TEST(SpeechMarks, EmptyAndBlankTextsHaveNoProblems)
{
    // Takes in a null string, paragraphs without characters and a paragraph of blanks, where a
    // checker has no prose to look at.
    for (const QString &text : {QString(), QStringLiteral("\n\n"), QStringLiteral("   \t")}) {
        EXPECT_TRUE(CheckDoubleQuotes(text).isEmpty());
        EXPECT_TRUE(CheckSingleQuotes(text).isEmpty());
    }
}

TEST(SpeechMarks, LongParagraphOfMarksIsCheckedInOnePass)
{
    // Each mark is a problem; a checker that looked ahead or counted
    // positions from the start for each one would take minutes here.
    QString single = QStringLiteral("\u2018");
    // Each "s’" may close the quotation or be a possessive, and what comes later decides it. With
    // 200000 of them, a search ahead from each one would take time that grows with the square of
    // the length.
    for (int i = 0; i < 200000; ++i)
        single += QStringLiteral("s\u2019 ");
    // This mark follows a comma, so it is a clear closing mark. It lets the marks before it count
    // as apostrophes and balances the opening one.
    single += QStringLiteral(",\u2019");
    EXPECT_TRUE(CheckSingleQuotes(single).isEmpty());

    QString stray(300000, QChar(0x201D));
    const TQuoteProblems d = CheckDoubleQuotes(stray);
    // Stops here on a wrong count, because back() below needs a list that is not empty.
    ASSERT_EQ(d.size(), 300000);
    // Positions start at 1 and each mark is one UTF-16 unit, so the last of 300000 marks stands at
    // 300000.
    EXPECT_EQ(d.back().Start, 300000);
}

struct TidyCase {
    const char *name;
    TTidyOptions options;
    const char16_t *text;
    const char16_t *expected;
    // Counts the runs that were changed, not the blanks removed: "a   b    c" loses five blanks in
    // two runs and gives 2.
    int changes;
};

TEST(TidySpaces, RemovesExtraSpaces)
{
    // The flags stand for double spaces, line ends and line starts, in that order. They are set by
    // position, so a changed order of the members in TTidyOptions would silently give the three
    // variables below other meanings.
    const TTidyOptions all{true, true, true};
    const TTidyOptions onlyDouble{true, false, false};
    const TTidyOptions onlyStarts{false, false, true};
    const TTidyOptions onlyEnds{false, true, false};
    // With all options, "  word  word  " counts one run at the start, one between the words and
    // one at the end, so 3. With double spaces alone, "a  b  " counts 1, as the run at the line's
    // end belongs to another option. Blanks that belong to a bare "<- " or "#> " mark stay.
    const std::vector<TidyCase> cases = {
        {"spaces around and between words", all, u"  word  word  ", u"word word", 3},
        {"block indent kept, spaces after it removed", all, u"\t  text", u"\ttext", 1},
        {"line of spaces becomes empty", all, u"a\n   \nb", u"a\n\nb", 1},
        {"line of a TAB and a space stays", all, u"\t ", u"\t ", 0},
        {"bare flush mark keeps its space", all, u"<- ", u"<- ", 0},
        {"bare heading keeps its space", all, u"#> ", u"#> ", 0},
        {"no final LF is added", all, u"a  b\nc", u"a b\nc", 1},
        {"final LF is kept", all, u"a  \n", u"a\n", 1},
        {"trailing TABs count as line end", all, u"a\t \t", u"a", 1},
        {"each run counts once", all, u"a   b    c", u"a b c", 2},
        {"double spaces only keep a trailing run", onlyDouble, u"a  b  ", u"a b  ", 1},
        {"line starts only", onlyStarts, u"  a  b  ", u"a  b  ", 1},
        {"line starts only keep a space-only line's TAB", onlyStarts, u" \t ", u" \t ", 0},
        {"line ends only", onlyEnds, u"  a  b  ", u"  a  b", 1},
        {"nothing to do", all, u"Fine text.\n\tIndented.", u"Fine text.\n\tIndented.", 0},
        {"empty text", all, u"", u"", 0},
    };
    for (const TidyCase &c : cases) {
        // Starts at a value that no case expects, so a call that left the count unset would fail
        // even where 0 is right.
        int changes = -1;
        const QString got = TidySpaces(QString::fromUtf16(c.text), c.options, changes);
        EXPECT_EQ(got, QString::fromUtf16(c.expected)) << c.name;
        EXPECT_EQ(changes, c.changes) << c.name;
    }
}

struct SnippetCase {
    const char *name;
    const char16_t *text;
    // Counts characters from 1. In "😀\nabc" position 3 is the "a"; counted in UTF-16 units it
    // would be the LF. A position past the end takes the last paragraph.
    int charPos;
    // Counts UTF-16 units: five emoji are five characters but ten units, and a limit of 8 cuts
    // them. A cut snippet may end well below the limit, as with 16 letters without a space, where
    // a limit of 10 keeps four and the ellipsis.
    int maxLen;
    const char16_t *expected;
};

TEST(ParagraphSnippet, ShowsTheProseOfTheParagraph)
{
    const std::vector<SnippetCase> cases = {
        {"second paragraph", u"First.\nSecond paragraph here", 10, 80, u"Second paragraph here"},
        {"position on the first character", u"Alpha\nBeta", 1, 80, u"Alpha"},
        {"centred paragraph loses its closing arrow", u"->  Centred text  <-", 5, 80, u"Centred text"},
        {"heading prefix removed", u"##> Title", 6, 80, u"Title"},
        {"flush mark removed", u"<- Flush", 4, 80, u"Flush"},
        {"blank paragraph", u"a\n   \nb", 3, 80, u""},
        {"cut after a whole word", u"one two three four five six", 1, 10, u"one two\u2026"},
        {"cut without a space", u"abcdefghijklmnop", 1, 10, u"abcd\u2026"},
        {"cut keeps surrogate pairs whole", u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", 1, 8,
         u"\U0001F600\u2026"},
        {"position counted in characters", u"\U0001F600\nabc", 3, 80, u"abc"},
        {"position past the end", u"abc\ndef", 99, 80, u"def"},
        {"empty text", u"", 1, 80, u""},
    };
    for (const SnippetCase &c : cases)
        EXPECT_EQ(ParagraphSnippet(QString::fromUtf16(c.text), c.charPos, c.maxLen), QString::fromUtf16(c.expected))
            << c.name;
}

} // namespace
