#pragma once
// Drive-letter paths ("f:\myip.html") on Linux: drive X is the folder
// QUENVARD_DRIVE_ROOT/x (default /mnt/x), the usual mount point of a
// Windows drive. Only file access is mapped; texts shown keep the drive form.

#include <QString>

namespace platform {

QString driveRoot();  // QUENVARD_DRIVE_ROOT or /mnt
// "f:\myip.html" -> "/mnt/f/myip.html"; "f:\" -> "/mnt/f/". Text that is not
// a drive path is returned unchanged.
QString mapDrivePath(const QString& drivePath);

}  // namespace platform
