/*
 * Decodes picture bytes from memory as the format named by a file extension, and turns a failed
 * read into an exception with the reader's own reason.
 */
#include "PictureLoading.h"

#include "Exceptions.h"

#include <QBuffer>
#include <QImageReader>

QImage LoadPictureBytes(const QByteArray &bytes, const QString &extension)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The dot is cut off, so ".png" reaches the reader as "png"; the content does not choose the
    // format.
    QImageReader reader(&buffer, extension.mid(1).toLatin1());
    reader.setDecideFormatFromContent(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        const QString reason = reader.errorString();
        throw Exception(reason.isEmpty() ? QStringLiteral("The picture could not be read.") : reason);
    }
    if (image.width() < 1 || image.height() < 1)
        throw Exception(QStringLiteral("The image is empty."));
    return image;
}

bool IsJpegOrPngExtension(const QString &extension)
{
    return extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")
           || extension == QLatin1String(".png");
}
