#pragma once
// The forced shutdown of the machine: two requests, always both, in this
// order.
//   1. the forced power-off: start the installed unit quenvard-poweroff.service
//      over the system bus (sync, then power off at once), or ask logind for
//      PowerOff where the unit is not installed; its answer is awaited for a
//      short, fixed time, so a refusal can be told;
//   2. the command "systemctl poweroff --force", started detached, not
//      waited for (it works for root only).
// QUENVARD_SHUTDOWN=record:FILE appends "power-off request" and
// "shutdown command" to FILE instead, one line each, written (not synced)
// before the call returns; refuse:FILE does the same and answers request 1
// as refused. Any other value is refused: never a real power-off by mistake.

#include <QString>
#include <stdexcept>

namespace platform {

class ShutdownError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What became of request 1.
struct ShutdownResult {
    bool accepted = false;
    QString reason;  // why it was refused or failed; empty when accepted
};

// Makes both requests. Throws ShutdownError for a QUENVARD_SHUTDOWN it does
// not know, or when a record line cannot be written (after trying both).
ShutdownResult forceShutdown();

// How many times this process has made the requests (recorded ones
// included), for those who report on the monitor from outside.
int powerOffRequestsMade();

// Where the requests are recorded, or the empty text for a real shutdown;
// ShutdownError for a value other than unset, record:FILE or refuse:FILE.
QString shutdownRecordFile();

}  // namespace platform
