#pragma once
// Save and restore of the settings key. Both create their own registry
// object and key, and close them again, also when an error passes.

#include "settings/settings_fields.h"

namespace settings {

enum class StoreOutcome { Done, KeyUnavailable };

// Writes the 25 values in their fixed order. A refused write throws
// platform::RegistryError naming the value; values written before it stay.
StoreOutcome saveSettings(const SettingsFields& fields);

// Reads the 25 values into fields, one after the other: a slot value that is
// missing or empty empties its slot, a mail value that is missing or empty
// leaves its field as it was. A value of another type throws
// platform::RegistryError naming it; fields read before it keep their text.
StoreOutcome restoreSettings(SettingsFields& fields);

// The password as stored: protected, or the empty text for an empty one.
QString storedPassword(const QString& password);
// Back from the stored text; text not in protected form is used unchanged.
QString passwordFromStored(const QString& stored);

}  // namespace settings
