/*
 * Builds the numbered value names and writes and reads the infected flag, whose mark separates
 * path from time.
 */
#include "settings/registry_layout.h"

namespace settings {

QString fileSlotValueName(int slot) { return QStringLiteral("Quenvard %1").arg(slot, 2, 10, QLatin1Char('0')); }

QString folderSlotValueName(int slot) { return QStringLiteral("Quenvard Folder%1").arg(slot, 2, 10, QLatin1Char('0')); }

namespace {
// Shared by writer and reader; changing it makes flags already stored unreadable.
const QString kInfectedMark = QStringLiteral(" 中毒 Not Found! ");
}  // namespace

QString infectedFlagText(const QString& path, const QString& dateTime) { return path + kInfectedMark + dateTime; }

QString infectedPath(const QString& flag)
{
    // The last mark counts, so a path containing the mark itself survives.
    const qsizetype mark = flag.lastIndexOf(kInfectedMark);
    return mark < 0 ? QString() : flag.left(mark);
}

}  // namespace settings
