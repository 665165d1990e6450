#pragma once
// Alerts for the system log (syslog, priority alert), so that a log
// collector sees a detection even when the machine goes down right after.
// QUENVARD_SYSLOG=record:FILE appends each alert as one line to FILE
// instead, so tests see them and the machine's log stays clean. Any other
// value sends the alert nowhere (the start-up lines name the refused
// setting): it never throws, as the response calls it on its way to the
// power-off.

#include <QString>

namespace platform {

void logAlert(const QString& text);

}  // namespace platform
