// The program's own resources: the splash picture "KALSPLASH", the texts
// "KALTERMS" and "KALPRIVACY" and the application icon "KALICON", compiled
// into the program, and the fitting of a picture into a box.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>

// The whole resource Name into Data; false (Data empty) when there is none.
bool ReadAppResource(const QString &name, QByteArray &data);

// The application icon; a null picture when the resource cannot be read.
QPixmap AppIconPicture();

// Picture scaled to fill Box with its proportions kept, drawn sharp at the
// given device pixel ratio; a null picture stays null.
QPixmap FitPicture(const QPixmap &picture, const QSize &box, qreal devicePixelRatio);
