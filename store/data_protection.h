#pragma once
// Machine-bound protection of secrets (the mail password): any user of this
// machine can turn the stored text back, another machine cannot. The key is a
// keyed hash of the machine id; the text carries a version prefix.

#include <QString>
#include <optional>

namespace store {

// Throws std::runtime_error when the machine has no id to bind the key to.
QString protectForMachine(const QString& secret);
// The secret, or nothing when the text is not in protected form or was
// protected on another machine.
std::optional<QString> unprotectForMachine(const QString& stored);

}  // namespace store
