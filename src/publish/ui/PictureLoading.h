// Pictures the writer chooses for the publication (matter pages, the cover,
// the imprint logo) are read whole and checked by loading them as the format
// their extension names.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Extension with its dot, in lower case: ".png", ".jpg" or ".jpeg". Raises
// the loader's reason, or "The image is empty." for a picture without width
// or height.
QImage LoadPictureBytes(const QByteArray &bytes, const QString &extension);
bool IsJpegOrPngExtension(const QString &extension);
