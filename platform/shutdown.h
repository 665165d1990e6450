#pragma once
// The forced shutdown of the machine: two requests, always both, in this
// order, results not looked at, nothing waited for.
//   1. the forced power-off: start the installed unit quenvard-poweroff.service
//      over the system bus (sync, then power off at once), or ask logind for
//      PowerOff where the unit is not installed;
//   2. the command "systemctl poweroff --force", started detached.
// QUENVARD_SHUTDOWN=record:FILE appends "power-off request" and
// "shutdown command" to FILE instead, one line each, on disk before the call
// returns. Any other value is refused: never a real power-off by mistake.

#include <QString>
#include <stdexcept>

namespace platform {

class ShutdownError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes both requests. Throws ShutdownError for a QUENVARD_SHUTDOWN it does
// not know, or when a record line cannot be written (after trying both).
void forceShutdown();

// Where the requests are recorded, or the empty text for a real shutdown;
// ShutdownError for a value other than unset or record:FILE.
QString shutdownRecordFile();

}  // namespace platform
