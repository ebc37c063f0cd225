// The logic of the text tools, free of any window: the checkers that list
// where double or single speech marks in a text look unbalanced, the tidier
// that removes double spaces and spaces at line starts and ends, and the
// short paragraph snippet shown beside a finding. Texts are markup with LF
// between paragraphs; the checks read UTF-16 units and report positions in
// code points.
#pragma once

#include <QList>
#include <QString>

struct TQuoteProblem {
    int Start = 0;  // 1-based code point of the first character
    int Length = 0; // in code points
    QString Message;
};
using TQuoteProblems = QList<TQuoteProblem>;

struct TTidyOptions {
    bool DoubleSpaces = true; // runs of spaces inside a line become one
    bool LineEnds = true;     // spaces and TABs at line ends go
    bool LineStarts = true;   // spaces at line starts go; TABs are block indents and stay
};

TQuoteProblems CheckDoubleQuotes(const QString &text);
TQuoteProblems CheckSingleQuotes(const QString &text);

// The tidied text; with no change made the input comes back as it is.
QString TidySpaces(const QString &text, const TTidyOptions &options, int &changes);

// The prose of the paragraph holding 1-based code point CharPos, cut to
// about MaxLen units with "…" after a whole word.
QString ParagraphSnippet(const QString &text, int charPos, int maxLen);
