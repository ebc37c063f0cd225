// A scene's planning and continuity details: point of view, place, story day
// and time, working status and the persons present. Persons and places are
// named by their node identifiers.
#pragma once

#include <QString>

enum TSceneStatus { scsNone, scsNotStarted, scsDraft, scsRevised, scsDone };

// Display names, indexed by TSceneStatus.
inline const QString SceneStatusNames[] = {
    QString(),
    QStringLiteral("Not started"),
    QStringLiteral("Draft"),
    QStringLiteral("Revised"),
    QStringLiteral("Done"),
};

struct TSceneDetails
{
    QString Pov;                   // identifier of the point-of-view person
    QString Place;                 // identifier of the place
    QString Day;                   // story day, free text
    QString Time;                  // story time, free text
    TSceneStatus Status = scsNone;
    QString People;                // identifiers of the persons present, single spaces between
};

// All six fields empty (the status scsNone).
bool SceneDetailsEmpty(const TSceneDetails &details);
