#pragma once
// Detections and infected starts as structured journal entries, besides the
// syslog line: a log collector can select them by MESSAGE_ID and read the
// bait path and the culprit as fields instead of parsing the text.
//
// Fields: MESSAGE (the syslog line), MESSAGE_ID, PRIORITY (1, alert),
// SYSLOG_IDENTIFIER, QUENVARD_BAIT_PATH, and where the culprit is known
// QUENVARD_CULPRIT (its description), QUENVARD_CULPRIT_PID,
// QUENVARD_CULPRIT_UID, QUENVARD_CULPRIT_USER, QUENVARD_CULPRIT_EXE,
// QUENVARD_CULPRIT_COMMAND_LINE.
//
// QUENVARD_JOURNAL=record:FILE appends each entry to FILE as one line (a
// JSON object of its fields) instead; any other set value sends nothing
// (it is named in the activity log at start). Where no journal runs, the
// entry is lost and nothing waits: the syslog line still goes out.

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Fixed for good: collectors and alert rules match on them.
inline constexpr char kDetectionMessageId[] = "813a55118c3142379a549744dbf2a3ce";
inline constexpr char kInfectedStartMessageId[] = "5021d2f02f494641a9b93ba50f662f80";

using JournalFields = std::vector<std::pair<std::string, std::string>>;

// The entry's fields, in order: the common ones, then culprit's (the
// QUENVARD_CULPRIT_* fields, where the culprit is known).
JournalFields journalFields(const char* messageId, const QString& message, const QString& baitPath,
                            const JournalFields& culprit = {});

// Sends (or records) one entry; never throws.
void journalAlert(const char* messageId, const QString& message, const QString& baitPath,
                  const JournalFields& culprit = {});

}  // namespace platform
