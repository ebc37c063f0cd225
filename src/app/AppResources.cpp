// Reads the resources compiled into the program. They live in a static
// library, so the first read registers them by hand: nothing else would pull
// their object file into the link.
#include "AppResources.h"

#include <QFile>

static void RegisterAppResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(amblet);
        return true;
    }();
    (void)registered;
}

bool ReadAppResource(const QString &name, QByteArray &data)
{
    data.clear();
    RegisterAppResources();
    if (name.isEmpty())
        return false;
    QFile file(QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        data.clear();
        return false;
    }
    return true;
}

QPixmap AppIconPicture()
{
    QByteArray png;
    QPixmap picture;
    if (ReadAppResource(QStringLiteral("KALICON"), png))
        picture.loadFromData(png, "PNG");
    return picture;
}

QPixmap FitPicture(const QPixmap &picture, const QSize &box, qreal devicePixelRatio)
{
    if (picture.isNull() || box.isEmpty())
        return QPixmap();
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap fitted = picture.scaled(box * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    return fitted;
}
