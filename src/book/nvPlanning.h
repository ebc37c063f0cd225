// The book's story-planning notes: a chosen structure and thirteen sections
// of text, of which the first five belong to every structure.
#pragma once

#include <QString>
#include <array>

enum TPlanningStructure { psNone, psThreeAct, psFiveAct };

enum TPlanningSection {
    pnPremise,
    pnSynopsis,
    pnThemes,
    pnCharacterArcs,
    pnSubplots,
    pnThreeSetup,
    pnThreeConfrontation,
    pnThreeResolution,
    pnFiveExposition,
    pnFiveRisingAction,
    pnFiveClimax,
    pnFiveFallingAction,
    pnFiveDenouement,
};

inline constexpr int PlanningSectionCount = pnFiveDenouement + 1;

// One text per section, indexed by TPlanningSection.
using TPlanningNotes = std::array<QString, PlanningSectionCount>;

inline const QString PlanningStructureNames[] = {
    QStringLiteral("No fixed structure"),
    QStringLiteral("Three-act structure"),
    QStringLiteral("Five-act structure"),
};

inline const QString PlanningSectionNames[PlanningSectionCount] = {
    QStringLiteral("Premise"),
    QStringLiteral("Synopsis"),
    QStringLiteral("Themes"),
    QStringLiteral("Character arcs"),
    QStringLiteral("Subplots"),
    QStringLiteral("Act I - Set-up"),
    QStringLiteral("Act II - Confrontation"),
    QStringLiteral("Act III - Resolution"),
    QStringLiteral("Act I - Exposition"),
    QStringLiteral("Act II - Rising action"),
    QStringLiteral("Act III - Climax"),
    QStringLiteral("Act IV - Falling action"),
    QStringLiteral("Act V - D\u00e9nouement"),
};

// The hint shown in an empty section; none for the sections every structure has.
inline const QString PlanningSectionPrompts[PlanningSectionCount] = {
    QString(),
    QString(),
    QString(),
    QString(),
    QString(),
    QStringLiteral("Exposition, inciting incident, first plot point"),
    QStringLiteral("Rising action, midpoint, escalating conflict, second plot point"),
    QStringLiteral("Final confrontation, climax, d\u00e9nouement"),
    QStringLiteral("Opening, characters, setting, inciting incident"),
    QStringLiteral("Developing conflict, complications, obstacles, increasing tension"),
    QStringLiteral("Major revelation, decisive event, central turning point"),
    QStringLiteral("Consequences, further complications, remaining conflicts"),
    QStringLiteral("Final outcome, resolution of subplots, character outcomes, closing scene"),
};
