// The daily zadadazeru history: beside the book, a folder holding one ZIP
// per day with a Word document of the whole zadadazeru and a plain outline.
// A fingerprint of the zadadazeru and of the book's export settings, kept in
// ".last-zadadazeru", decides whether anything changed since the last
// archive, so an unchanged book writes nothing.
#pragma once

#include <QDateTime>
#include <QString>

class TNvProject;

// The book folder's path without ".tmblproj", + " - Zadadazeru History";
// empty for an empty path.
QString ZadadazeruHistoryFolder(const QString &bookPath);

// Writes the day's archive when the zadadazeru changed (When is local time).
// True with the archive's path when one was written; False when nothing was
// needed or possible (no book folder, a locked book, nothing new, a clock set
// back). Raises on failure; an earlier archive of the day then stays.
bool CreateDailyZadadazeruArchive(TNvProject &project, const QDateTime &when, QString &archivePath);

// 32 lower-case hex digits. Raises "A story picture is missing: " + title.
QString ZadadazeruFingerprint(const TNvProject &project);

// "Title\nStory outline\n\n" then one line per chapter, part, scene and picture.
QString OutlineText(const TNvProject &project);
