// One scene against its copy in a backup: the scene's text read out of a
// snapshot ZIP, and a paragraph-by-paragraph match of two texts (each line
// of a scene is a paragraph) by longest common subsequence. Nothing here
// knows of windows; the comparison window builds on it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The markup has a paragraph mark of the same name; this one is the result
// of matching a line against the other text.
namespace nvBackupScene {
enum TParaMark {
    pmSame,     // matched by an equal line on the other side
    pmOnlyHere, // not matched
};
using TParaMarks = QList<TParaMark>;
} // namespace nvBackupScene

// The main window's back-up command: Report False keeps the result out of a
// message box. True when a backup was made.
using TBackupNow = std::function<bool(bool report)>;

// True with the scene's text (LF line ends) when the backup holds
// "content/" + sceneId + ".txt" under any root folder; every failure gives
// False and an empty text. An entry that would inflate beyond what a book's
// text can be (MaxTextEntryBytes) is not read.
bool ReadSceneFromBackup(const QString &zipPath, const QString &sceneId, QString &text);

// A scene's text as lines, split at line feeds; a final line feed does not
// start another, empty line, and an empty text has no lines.
QStringList SceneLines(const QString &text);
// The number of lines SceneLines gives, counted without making them.
qsizetype SceneLineCount(const QString &text);

// The most paragraphs either side may have for a comparison: the match's
// work grows with the product of the two counts.
constexpr int MaxComparedParagraphs = 50000;

// Marks every line of both sides (the arrays are resized to the line
// counts); the result is the number of lines marked pmOnlyHere on both
// sides together. Lines are compared exactly. Where several matches are
// equally long, the one the plain table walk picks is taken: on a tie the
// old side's line is left unmatched first.
int CompareParagraphs(const QStringList &oldLines, const QStringList &newLines, nvBackupScene::TParaMarks &oldMarks,
                      nvBackupScene::TParaMarks &newMarks);

// CompareParagraphs of the two texts' lines.
int CountDiffering(const QString &oldText, const QString &newText);

// The text one side of the comparison shows: every line with the differing
// ones flagged in highlights, or with onlyDiffer just the differing lines,
// a "…" line standing for each run of equal lines left out before one, and
// "<- " put in front of a paragraph that would otherwise lose the flush
// look it has only from what comes before it. Each line ends in a line feed.
QString ComparisonText(const QStringList &lines, const nvBackupScene::TParaMarks &marks, bool onlyDiffer,
                       QList<bool> &highlights);
