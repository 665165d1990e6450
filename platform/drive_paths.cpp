/*
 * Rewrites drive-letter paths to folders under a root that is read on each call, so an empty root
 * setting throws SettingError from here.
 */
#include "platform/drive_paths.h"

#include "platform/environment_settings.h"

namespace platform {

QString driveRoot()
{
    return readSetting(kDriveRootSetting).value_or(QStringLiteral("/mnt"));
}

QString mapDrivePath(const QString& drivePath)
{
    if (drivePath.size() < 2 || !drivePath[0].isLetter() || drivePath[1] != QLatin1Char(':')) return drivePath;
    QString rest = drivePath.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "f:a.txt" counts from the drive's root: /mnt/f/a.txt by default.
    if (!rest.startsWith(QLatin1Char('/'))) rest.prepend(QLatin1Char('/'));
    return driveRoot() + QLatin1Char('/') + drivePath[0].toLower() + rest;
}

}  // namespace platform
