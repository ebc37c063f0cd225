// The arithmetic of the people bar and of the picture on a person's or
// place's page, apart from the widgets, so that it can be checked without a
// display.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Places controls of the given sizes left to right in rows Width wide,
// 8 pixels apart. The control at CheckIndex (the sort switch; -1 for none)
// stands 24 pixels further off and sits centred on a row of controls
// ButtonHeight high. Height gets the height of all the rows.
QList<QPoint> PeopleButtonsFlow(int width, const QList<QSize> &sizes, int checkIndex, int buttonHeight, int &height);

// Where the picture goes on a page whose paper is Paper large, below a
// heading ending LabelBottom pixels from the top of the pane.
struct TEntryPictureLayout {
    bool Fits = false;   // False: the paper is too small for any picture
    bool Narrow = false; // the picture moves down and the buttons run under it
    QRect Panel;
    int Reserved = 0;    // room kept free at the right of the bar's text
    int MinHeight = 0;   // the bar reaches at least this far down
    int LabelRight = 48; // the heading's right margin
};
TEntryPictureLayout EntryPictureLayout(const QSize &paper, const QSize &picture, int labelBottom);
