#pragma once
// Every verb of the guard socket, each with one builder and one reader that
// both ends use:
//
//   monitor -> service  "baits" PATH...        the bait files, after every rebuild of the watch list
//                       "ack" ID               the monitor runs the response to case ID
//                       "bye"                  the monitor ends on purpose: its baits are dropped
//   service -> monitor  "watching" COUNT (PATH REASON)...
//                                              COUNT baits are marked for this monitor; each
//                                              refused path follows with the reason
//                       "culprit" ID PATH PID UID USER EXE COMMAND-LINE STOPPED STOP-NS
//                                 [LOSS TYPE-BEFORE TYPE-AFTER ENTROPY]
//                                              a bait is gone for good and its culprit is held;
//                                              USER is empty (the service opens no user
//                                              database): the monitor names the user from UID;
//                                              for a bait destroyed in place (its name kept),
//                                              LOSS is "encrypted" or "wiped", with the file's
//                                              type before and after and its head's entropy

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guardlink/messages.h"
#include "watch/content_fingerprint.h"

namespace guardlink {

// Where the machine's service listens; QUENVARD_GUARD_SOCKET puts a
// monitor's elsewhere (tests).
inline constexpr char kDefaultSocketPath[] = "/run/quenvard-guardd/guard.sock";

// The most bait files one monitor may have marked: a few bait folders of
// thousands of files each, and no more, so that one user cannot use up the
// kernel's marks for everyone.
inline constexpr size_t kMaxBaits = 16384;

enum class Verb { Unknown, Baits, Ack, Bye, Watching, Culprit };
Verb verbOf(const Message& message);

struct Baits {
    std::vector<std::string> paths;
    Message message() const;
    static std::optional<Baits> read(const Message& message);
};

struct Ack {
    std::string caseId;
    Message message() const;
    static std::optional<Ack> read(const Message& message);
};

Message byeMessage();

struct Refusal {
    std::string path;
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

struct Watching {
    size_t count = 0;  // marked for this monitor
    std::vector<Refusal> refused;
    Message message() const;
    static std::optional<Watching> read(const Message& message);
};

inline constexpr char kLossEncrypted[] = "encrypted";
inline constexpr char kLossWiped[] = "wiped";

// The culprit of a confirmed case, as the service reports it.
struct Culprit {
    std::string id;
    std::string baitPath;
    long pid = 0;
    long uid = -1;
    std::string user;  // filled in by the monitor
    std::string exe;
    std::string commandLine;
    std::string stopped;        // how it is held ("cgroup …", "process group …", "process …") or why not
    long long stoppedAtNs = 0;  // CLOCK_MONOTONIC of the stop, 0 when not stopped
    // A bait destroyed in place: what became of its content; loss is empty
    // for a bait taken away.
    std::string loss;  // kLossEncrypted or kLossWiped
    std::string typeBefore;
    std::string typeAfter;
    double entropy = 0;  // bits a byte, of the head as the service read it

    // The four fields above as the content rule names them, both ways.
    std::optional<content::Loss> contentLoss() const;
    void setContentLoss(const content::Loss& what);

    Message message() const;
    static std::optional<Culprit> read(const Message& message);
    // For the log line, the system log and the alert mail, UTF-8:
    // "可疑程式：PID 1234，使用者 alice，程式 /usr/bin/x，命令列 x -r /home，處置：process group 1234".
    std::string description() const;
    // The QUENVARD_CULPRIT* fields of the journal entry.
    std::vector<std::pair<std::string, std::string>> journalFields() const;
};

}  // namespace guardlink
