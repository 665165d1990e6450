#include "settings/registry_layout.h"

namespace settings {

QString fileSlotValueName(int slot) { return QStringLiteral("Quenvard %1").arg(slot, 2, 10, QLatin1Char('0')); }

QString folderSlotValueName(int slot) { return QStringLiteral("Quenvard Folder%1").arg(slot, 2, 10, QLatin1Char('0')); }

}  // namespace settings
