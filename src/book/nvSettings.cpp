#include "nvSettings.h"

#include <QStandardPaths>

namespace {

QString &SettingsFolderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

QString SettingsFolder()
{
    const QString &override = SettingsFolderOverride();
    if (!override.isEmpty())
        return override;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Amblet");
}

void SetSettingsFolderForTesting(const QString &folder)
{
    QString trimmed = folder;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    SettingsFolderOverride() = trimmed;
}
