#pragma once
// What the guard does itself when no monitor takes a confirmed case over
// (none connected, killed, hung): the alert in the system log, the infected
// flag in the store, and the forced power-off. The flag, the store and the
// power-off are the monitor's own (QUENVARD_STORE, QUENVARD_SHUTDOWN and
// QUENVARD_SYSLOG record modes included).

#include "platform/guard_messages.h"

namespace guard {

// Every step is tried whatever the one before it did; the power-off last.
// Returns the failures, one line each ("" when all went through).
std::string respondWithoutMonitor(const platform::GuardCulprit& culprit);

}  // namespace guard
