#pragma once
// Save and restore of the settings key. Both create their own registry
// object and key, and close them again, also when an error passes.

#include <QStringList>
#include <optional>

#include "settings/settings_fields.h"

namespace settings {

enum class StoreOutcome { Done, KeyUnavailable };

// Writes the 25 values in their fixed order. A refused write throws
// store::RegistryError naming the value; values written before it stay.
StoreOutcome saveSettings(const SettingsFields& fields);

// A restored text is cut at this many characters (a slot's path at 32767,
// far past any path the system opens): a value edited outside the program
// must not stall the start or fill the memory.
inline constexpr qsizetype kMaxTextLength = 64 * 1024;
inline constexpr qsizetype kMaxPathLength = 32767;

// Reads the 25 values into fields, each on its own: a slot value that is
// missing or empty empties its slot, a mail value that is missing leaves its
// field as it was, one saved empty empties it. A value of another type does the same, and
// once every value is read, store::RegistryError names each of them: a
// wrong slot must not cost the others their watch. The names of values cut
// to their length go to cutValues.
StoreOutcome restoreSettings(SettingsFields& fields, QStringList* cutValues = nullptr);
// The one line that names the values cut by a restore.
QString cutValuesLine(const QStringList& names);

// The infected flag as the log shows it, nothing when there is none. Any
// value of any type is a flag (a string's text, the type and data of
// another), except the empty string: a typed flag must not switch the
// latch off.
std::optional<QString> readInfectedFlag();

// The password as stored: protected, or the empty text for an empty one.
QString storedPassword(const QString& password);
// Back from the stored text; text not in protected form is used unchanged.
QString passwordFromStored(const QString& stored);

}  // namespace settings
