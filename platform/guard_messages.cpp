/*
 * Converts messages to and from the byte form of the guard socket, and culprit reports to and from
 * messages. takeGuardMessages reads back what encodeGuardMessage writes, from a buffer that grows
 * between calls, and leaves an incomplete tail there for the next call. GuardCulprit::message and
 * fromMessage must agree on the order of the fields and on kCulpritFields.
 */
#include "platform/guard_messages.h"

#include <algorithm>
#include <charconv>

namespace platform {
namespace {

const char* const kCulprit = "culprit";
constexpr size_t kCulpritFields = 10;

// Accepts text only when from_chars consumes all of it, so "12x", " 12" and an empty field fail,
// as does a value too large for Number.
template <typename Number>
bool parseNumber(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

std::string encodeGuardMessage(const GuardMessage& message)
{
    // For example, {"ack", "7"} becomes "2", "ack" and "7", each followed by a NUL: 2 + 4 + 2 = 8
    // bytes.
    std::string bytes = std::to_string(message.size());
    bytes.push_back('\0');
    for (const std::string& field : message) {
        // A NUL inside a field would split it; no path holds one.
        bytes.append(field.data(), std::min(field.find('\0'), field.size()));
        bytes.push_back('\0');
    }
    return bytes;
}

bool takeGuardMessages(std::string& buffer, std::vector<GuardMessage>& messages)
{
    size_t start = 0;
    for (;;) {
        const size_t countEnd = buffer.find('\0', start);
        if (countEnd == std::string::npos) break;
        size_t count = 0;
        // A field takes at least its NUL, so a count above the byte limit could not fit and is
        // refused before any field is read.
        if (!parseNumber(buffer.substr(start, countEnd - start), count) || count > kGuardMessageMaxBytes)
            return false;
        GuardMessage message;
        size_t at = countEnd + 1;
        while (message.size() < count) {
            const size_t end = buffer.find('\0', at);
            if (end == std::string::npos) break;
            message.emplace_back(buffer, at, end - at);
            at = end + 1;
        }
        // start has not moved, so this message is parsed again from its count once more bytes are
        // there.
        if (message.size() < count) break;  // the rest has not arrived yet
        messages.push_back(std::move(message));
        start = at;
    }
    buffer.erase(0, start);
    // Measured after the whole messages are removed, so the limit applies to the unfinished tail
    // alone.
    return buffer.size() <= kGuardMessageMaxBytes;
}

GuardMessage GuardCulprit::message() const
{
    return {kCulprit,         id,       baitPath, std::to_string(pid), std::to_string(uid), user, exe,
            commandLine,      stopped,  std::to_string(stoppedAtNs)};
}

std::string GuardCulprit::description() const
{
    const auto orUnknown = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
    return "可疑程式：PID " + std::to_string(pid) + "，使用者 " + orUnknown(user) + "，程式 " + orUnknown(exe) +
           "，命令列 " + orUnknown(commandLine) + "，處置：" + stopped;
}

bool GuardCulprit::fromMessage(const GuardMessage& message, GuardCulprit& culprit)
{
    if (message.size() != kCulpritFields || message[0] != kCulprit) return false;
    GuardCulprit read;
    read.id = message[1];
    read.baitPath = message[2];
    read.user = message[5];
    read.exe = message[6];
    read.commandLine = message[7];
    read.stopped = message[8];
    if (!parseNumber(message[3], read.pid) || !parseNumber(message[4], read.uid) ||
        !parseNumber(message[9], read.stoppedAtNs))
        return false;
    // Assigned only once the numbers have parsed, so on false the caller's culprit is unchanged.
    culprit = std::move(read);
    return true;
}

}  // namespace platform
