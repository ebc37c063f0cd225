// Find and replace over the titles, texts and notes of Overview items. A
// pattern is literal text or a regular expression (QRegularExpression on
// UTF-16); hits are reported in code points counted from 1, so that a
// character beyond U+FFFF counts once. Nothing here changes a node: every
// operation takes strings and returns strings, and the Find window puts the
// results back through the book's setters.
#pragma once

#include "Exceptions.h"

#include <QFlags>
#include <QList>
#include <QString>

class TNvNode;

enum TNvSearchOption : unsigned {
    soRegularExpression = 1,
    soMatchCase = 2,
    soWholeWord = 4,
    soNotes = 8,
    soTitles = 16,
};
Q_DECLARE_FLAGS(TNvSearchOptions, TNvSearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TNvSearchOptions)

enum TNvSearchWhere {
    swText,
    swNotes,
    swTitle,
};

struct TNvSearchHit
{
    TNvNode *Node = nullptr; // not owned
    TNvSearchWhere Where = swText;
    int Start = 0;  // code points from 1
    int Length = 0; // code points, at least 1
    QString Context;
};

using TNvSearchHits = QList<TNvSearchHit>;

// Every hit of pattern in text, each carrying node and where. An empty
// pattern gives no hits. ENvSearch "Search pattern problem: ..." for a
// pattern the engine refuses.
TNvSearchHits SearchText(const QString &text, const QString &pattern, TNvSearchOptions options,
                         TNvNode *node, TNvSearchWhere where);

// The hits of every listed item in list order: per item its title (with
// soTitles), its text, then its notes (with soNotes). The pattern is compiled
// once, so a bad pattern raises even for an empty list.
TNvSearchHits SearchNodes(const QList<TNvNode *> &list, const QString &pattern, TNvSearchOptions options);

// Every hit of pattern replaced; count tells how many. With
// soRegularExpression, "$0" in the replacement stands for the whole match and
// "$1" onwards for its groups ("${12}" for two digits, "\$" for a dollar
// sign); a literal search puts the replacement in unchanged.
QString ReplaceAllInText(const QString &text, const QString &pattern, const QString &replacement,
                         TNvSearchOptions options, int &count);

// Replaces the hit that starts exactly at position (code points from 1);
// replaced tells whether there was one. The text comes back unchanged
// otherwise.
QString ReplaceOneAt(const QString &text, const QString &pattern, const QString &replacement,
                     TNvSearchOptions options, int position, bool &replaced);
