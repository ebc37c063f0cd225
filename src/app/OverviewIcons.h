// The twelve kind pictures of the Overview rows, drawn in code as line
// drawings on a 16-unit grid in the colours of the writer's icon scheme, and
// the mapping from a node's kind to its picture. They are drawn without
// antialiasing, so every pixel is either the sidebar colour or a drawing
// colour and the sidebar colour can be made transparent without a fringe.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>

#include "nvProject.h"

// The pictures in list order.
enum TOverviewIcon {
    oiChapter,
    oiScene,
    oiResearch,
    oiNote,
    oiUnused,
    oiStory,
    oiFolder,
    oiPart,
    oiPicture,
    oiPeople,
    oiPerson,
    oiPlace,
};
constexpr int OverviewIconCount = oiPlace + 1;

struct TOverviewIconColours {
    QColor Primary;
    QColor Accent;
    QColor Neutral;
    QColor Background;
};

// Scheme is the settings' icon scheme by ordinal: 0 blue and gold, 1 purple
// and red, 2 teal and plum; any other value draws as blue and gold.
TOverviewIconColours OverviewIconColours(int scheme, bool dark, const QColor &background);

// Pixels for an Overview zoom in percent: 22 at 100 %.
int OverviewIconSize(int overviewZoom);
// 2 at 22 pixels, 3 from 31 up.
int OverviewIconPenWidth(int size);

// The twelve pictures, Size by Size, the background left in place.
QList<QImage> DrawOverviewIcons(int size, const TOverviewIconColours &colours);

// The Overview's image list for the present look: the pictures for that
// zoom and scheme on the workspace sidebar colour, which is made
// transparent (the list's mask colour).
QList<QImage> MakeIcons(int overviewZoom, int scheme);

// The picture number of a node's kind; 0 for a kind not listed.
int IconFor(const TNvNode *node);
int IconForKind(TNvNodeKind kind);
