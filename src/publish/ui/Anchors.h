// Controls of the windows built in code sit at fixed pixel bounds; an
// anchored edge keeps its distance to the same edge of the parent when the
// parent is resized, so a control anchored left and right grows with it and
// one anchored right only moves.
#pragma once

class QWidget;

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
constexpr int akAll = akLeft | akTop | akRight | akBottom;

// Places W at the bounds within its parent, whose size at this moment is the
// one the bounds were designed for.
void PlaceAnchored(QWidget *w, int left, int top, int width, int height, int anchors = akLeft | akTop);
