/*
 * Turns the guard socket's messages, lists of strings led by their verb, into typed structs and
 * back. A builder puts its fields in fixed positions and the matching reader takes them from the
 * same indexes, so the two must change together. A reader returns nullopt when the verb, the
 * number of fields or a number in them does not fit, so its caller never gets a half-filled
 * struct. The culprit also converts to and from the content rule's loss, and gives the texts for
 * the log and the journal.
 */
#include "guardlink/verbs.h"

#include <charconv>
#include <cstdio>

namespace guardlink {
namespace {

const char* const kBaits = "baits";
const char* const kAck = "ack";
const char* const kBye = "bye";
const char* const kWatching = "watching";
const char* const kCulprit = "culprit";
// Counts the verb too: "culprit" and nine fields, so the last plain field is message[9] and the
// loss fields start at message[10].
constexpr size_t kCulpritFields = 10;
constexpr size_t kCulpritLossFields = 4;

// Takes the text only as a whole: "12" passes, while "", "12x" and " 12" fail, as does a value too
// large for Number.
template <typename Number>
bool parseNumber(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

Verb verbOf(const Message& message)
{
    if (message.empty()) return Verb::Unknown;
    const std::string& verb = message[0];
    if (verb == kBaits) return Verb::Baits;
    if (verb == kAck) return Verb::Ack;
    if (verb == kBye) return Verb::Bye;
    if (verb == kWatching) return Verb::Watching;
    if (verb == kCulprit) return Verb::Culprit;
    return Verb::Unknown;
}

Message Baits::message() const
{
    Message message{kBaits};
    message.insert(message.end(), paths.begin(), paths.end());
    return message;
}

std::optional<Baits> Baits::read(const Message& message)
{
    if (verbOf(message) != Verb::Baits) return std::nullopt;
    // The verb check has shown that element 0 exists, so begin() + 1 is valid. "baits" alone reads
    // as an empty list, not as an error.
    return Baits{std::vector<std::string>(message.begin() + 1, message.end())};
}

Message Ack::message() const { return {kAck, caseId}; }

std::optional<Ack> Ack::read(const Message& message)
{
    if (verbOf(message) != Verb::Ack || message.size() != 2) return std::nullopt;
    return Ack{message[1]};
}

Message byeMessage() { return {kBye}; }

Message Watching::message() const
{
    Message message{kWatching, std::to_string(count)};
    for (const Refusal& refusal : refused) {
        message.push_back(refusal.path);
        message.push_back(refusal.reason);
    }
    return message;
}

std::optional<Watching> Watching::read(const Message& message)
{
    Watching watching;
    // Verb, count and whole pairs make the size even: two refusals give 6. An odd size would leave
    // a path without its reason and send message[i + 1] below past the end.
    if (verbOf(message) != Verb::Watching || message.size() < 2 || message.size() % 2 != 0 ||
        !parseNumber(message[1], watching.count))
        return std::nullopt;
    for (size_t i = 2; i < message.size(); i += 2) watching.refused.push_back({message[i], message[i + 1]});
    return watching;
}

Message Culprit::message() const
{
    Message message{kCulprit,    id,      baitPath, std::to_string(pid), std::to_string(uid), user, exe,
                    commandLine, stopped, std::to_string(stoppedAtNs)};
    // Ten fields without a loss, fourteen with one. The entropy travels with three decimals, so
    // 7.95 goes out as "7.950".
    if (!loss.empty()) {
        char entropyText[32];
        std::snprintf(entropyText, sizeof entropyText, "%.3f", entropy);
        message.insert(message.end(), {loss, typeBefore, typeAfter, entropyText});
    }
    return message;
}

std::optional<Culprit> Culprit::read(const Message& message)
{
    // Only 10 or 14 fields pass, so the fixed indexes below exist, message[13] included once the
    // size is above 10.
    if ((message.size() != kCulpritFields && message.size() != kCulpritFields + kCulpritLossFields) ||
        verbOf(message) != Verb::Culprit)
        return std::nullopt;
    Culprit read;
    read.id = message[1];
    read.baitPath = message[2];
    read.user = message[5];
    read.exe = message[6];
    read.commandLine = message[7];
    read.stopped = message[8];
    if (!parseNumber(message[3], read.pid) || !parseNumber(message[4], read.uid) ||
        !parseNumber(message[9], read.stoppedAtNs))
        return std::nullopt;
    if (message.size() > kCulpritFields) {
        read.loss = message[10];
        read.typeBefore = message[11];
        read.typeAfter = message[12];
        // contentLoss() takes whatever is not "wiped" as encrypted, so an unknown word has to be
        // stopped here.
        if ((read.loss != kLossEncrypted && read.loss != kLossWiped) || !parseNumber(message[13], read.entropy))
            return std::nullopt;
    }
    return read;
}

std::optional<content::Loss> Culprit::contentLoss() const
{
    if (loss.empty()) return std::nullopt;
    return content::Loss{loss == kLossWiped ? content::Verdict::Wiped : content::Verdict::Encrypted, typeBefore, typeAfter,
                         entropy};
}

void Culprit::setContentLoss(const content::Loss& what)
{
    loss = what.verdict == content::Verdict::Wiped ? kLossWiped : kLossEncrypted;
    typeBefore = what.typeBefore;
    typeAfter = what.typeAfter;
    entropy = what.entropy;
}

std::string Culprit::description() const
{
    // The service sends no user name, so until the monitor fills it in the text shows "?". The
    // journal fields below keep the empty value.
    const auto orUnknown = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
    return "可疑程式：PID " + std::to_string(pid) + "，使用者 " + orUnknown(user) + "，程式 " + orUnknown(exe) +
           "，命令列 " + orUnknown(commandLine) + "，處置：" + stopped;
}

std::vector<std::pair<std::string, std::string>> Culprit::journalFields() const
{
    return {
        {"QUENVARD_CULPRIT", description()},
        {"QUENVARD_CULPRIT_PID", std::to_string(pid)},
        {"QUENVARD_CULPRIT_UID", std::to_string(uid)},
        {"QUENVARD_CULPRIT_USER", user},
        {"QUENVARD_CULPRIT_EXE", exe},
        {"QUENVARD_CULPRIT_COMMAND_LINE", commandLine},
    };
}

}  // namespace guardlink
