#pragma once
// The infected flag in this world's store, as the window's tests of the
// watch cycle read it after a response and clear it before the next case.

#include <QString>

#include "settings/registry_layout.h"
#include "store/registry.h"

namespace testing_support {

// The flag's text; empty when the key or the value is not there.
inline QString infectedFlag()
{
    store::Registry registry;
    if (!registry.openKey(settings::kSettingsKey, false)) return {};
    return registry.readString(settings::kInfectedValue);
}

inline void clearInfectedFlag()
{
    store::Registry registry;
    if (registry.openKey(settings::kSettingsKey, true)) registry.deleteValue(settings::kInfectedValue);
}

}  // namespace testing_support
