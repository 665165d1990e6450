#include "platform/drive_paths.h"

namespace platform {

QString driveRoot()
{
    const QString configured = QString::fromLocal8Bit(qgetenv("QUENVARD_DRIVE_ROOT"));
    return configured.isEmpty() ? QStringLiteral("/mnt") : configured;
}

QString mapDrivePath(const QString& drivePath)
{
    if (drivePath.size() < 2 || !drivePath[0].isLetter() || drivePath[1] != QLatin1Char(':')) return drivePath;
    QString rest = drivePath.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!rest.startsWith(QLatin1Char('/'))) rest.prepend(QLatin1Char('/'));
    return driveRoot() + QLatin1Char('/') + drivePath[0].toLower() + rest;
}

}  // namespace platform
