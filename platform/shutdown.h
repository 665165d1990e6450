#pragma once
// The forced shutdown of the machine: two requests, always both, in this
// order.
//   1. the forced power-off: start the installed unit quenvard-poweroff.service
//      over the system bus (sync, then power off at once), or ask logind for
//      PowerOff where the unit is not installed. Its answer may take a while
//      when polkit is started on demand: it is awaited for up to 2 s, but the
//      caller only for a short moment; an answer that comes later is handed
//      to the late-answer callback, so what is logged is what happened;
//   2. the command "systemctl poweroff --force", started detached, not
//      waited for; only as root, where it can work (for anyone else systemd
//      refuses it every time).
// QUENVARD_SHUTDOWN=record:FILE appends "power-off request" and
// "shutdown command" to FILE instead, one line each, written (not synced)
// before the call returns; refuse:FILE does the same and answers request 1
// as refused. Any other value is refused: never a real power-off by mistake.

#include <QString>
#include <chrono>
#include <functional>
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
    // False: no answer yet when the caller stopped waiting; the answer (or
    // that none came in time) goes to the late-answer callback.
    bool answered = true;
};

using LateShutdownAnswer = std::function<void(const ShutdownResult&)>;

// How long request 1's answer is awaited, and how long of that the caller.
inline constexpr std::chrono::milliseconds kPowerOffAnswerWait{2000};
inline constexpr std::chrono::milliseconds kPowerOffCallerWait{300};

// Makes both requests. Throws ShutdownError for a QUENVARD_SHUTDOWN it does
// not know, or when a record line cannot be written (after trying both).
// late is called on a thread of its own with request 1's outcome when it
// was not there within kPowerOffCallerWait (the result then says
// answered = false).
ShutdownResult forceShutdown(const LateShutdownAnswer& late = {});

// How many times this process has made the requests (recorded ones
// included), for those who report on the monitor from outside.
int powerOffRequestsMade();

// Where the requests are recorded, or the empty text for a real shutdown;
// ShutdownError for a value other than unset, record:FILE or refuse:FILE.
QString shutdownRecordFile();

}  // namespace platform
