#pragma once
// What the monitor and quenvard-guardd say to each other over the guard's
// Unix stream socket. A message is the number of its fields in decimal, then
// the fields, each of them (the number too) ended by a NUL byte: paths may
// hold any byte but NUL, so no quoting is needed, and a field may be empty.
//
//   monitor -> guard   "baits" PATH...    the bait files, after every rebuild of the watch list
//                      "ack" ID           the monitor runs the response to case ID
//                      "bye"              the monitor ends on purpose: its baits are dropped
//   guard -> monitor   "watching" COUNT   the baits are marked
//                      "culprit" ID PATH PID UID USER EXE COMMAND-LINE STOPPED STOP-NS
//                                         a bait is gone for good and its culprit is held

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

using GuardMessage = std::vector<std::string>;

// Longer messages end the connection: a watch list of a few hundred
// thousand paths still fits.
inline constexpr size_t kGuardMessageMaxBytes = 64u << 20;

std::string encodeGuardMessage(const GuardMessage& message);

// Takes every whole message off the front of buffer; false when the buffer
// holds more than kGuardMessageMaxBytes without a message end.
bool takeGuardMessages(std::string& buffer, std::vector<GuardMessage>& messages);

// The culprit of a confirmed case, as the service reports it.
struct GuardCulprit {
    std::string id;
    std::string baitPath;
    long pid = 0;
    long uid = -1;
    std::string user;
    std::string exe;
    std::string commandLine;
    std::string stopped;  // how it is held ("cgroup …", "process group …", "process …") or why not
    long long stoppedAtNs = 0;  // CLOCK_MONOTONIC of the stop, 0 when not stopped

    GuardMessage message() const;
    // For the log line, the system log and the alert mail, UTF-8:
    // "可疑程式：PID 1234，使用者 alice，程式 /usr/bin/x，命令列 x -r /home，處置：process group 1234".
    std::string description() const;
    // Nothing unless message is a well-formed "culprit" message.
    static bool fromMessage(const GuardMessage& message, GuardCulprit& culprit);
};

}  // namespace platform
