/*
 * Writes messages as NUL-ended fields behind a field count and reads them back from pieces of any
 * size. feed() collects bytes into field_, endField() moves each finished field into message_, and
 * whole messages queue in ready_ until next() takes them.
 */
#include "guardlink/messages.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace guardlink {

std::string encode(const Message& message)
{
    // The message {"a", ""} becomes the five bytes '2', NUL, 'a', NUL, NUL.
    std::string bytes = std::to_string(message.size());
    bytes.push_back('\0');
    for (const std::string& field : message) {
        // A NUL inside a field would split it; no path holds one.
        bytes.append(field.data(), std::min(field.find('\0'), field.size()));
        bytes.push_back('\0');
    }
    return bytes;
}

bool MessageReader::feed(const char* bytes, size_t size)
{
    const char* at = bytes;
    const char* end = bytes + size;
    while (!broken_ && at < end) {
        const auto* nul = static_cast<const char*>(std::memchr(at, '\0', static_cast<size_t>(end - at)));
        const size_t length = static_cast<size_t>((nul ? nul : end) - at);
        // Six characters are enough for a count, as the largest one allowed, 20000, has five.
        const size_t fieldCap = readingCount_ ? 6 : kMaxFieldBytes;
        messageBytes_ += length + (nul ? 1 : 0);
        // Tested before the append, so a field that never ends cannot grow field_ past its cap.
        if (field_.size() + length > fieldCap || messageBytes_ > kMaxMessageBytes) {
            broken_ = true;
            break;
        }
        field_.append(at, length);
        if (!nul) break;
        at = nul + 1;
        if (!endField()) broken_ = true;
    }
    // ready_ is left alone: messages completed before the break can still be taken.
    if (broken_) {
        field_.clear();
        message_.clear();
    }
    return !broken_;
}

bool MessageReader::endField()
{
    if (readingCount_) {
        size_t count = 0;
        const char* end = field_.data() + field_.size();
        const auto parsed = std::from_chars(field_.data(), end, count);
        // from_chars stops at the first non-digit without an error, so only the check against end
        // refuses "12x".
        if (field_.empty() || parsed.ec != std::errc() || parsed.ptr != end || count > kMaxMessageFields) return false;
        field_.clear();
        fieldsWanted_ = count;
        // A count of 0 is a whole message already, with no field to follow that could complete it,
        // so the next bytes are again a count.
        readingCount_ = count == 0;
        if (count == 0) {
            ready_.emplace_back();
            messageBytes_ = 0;
        }
        return true;
    }
    message_.push_back(std::move(field_));
    field_.clear();
    if (message_.size() == fieldsWanted_) {
        ready_.push_back(std::move(message_));
        message_.clear();
        readingCount_ = true;
        messageBytes_ = 0;
    }
    return true;
}

bool MessageReader::next(Message& message)
{
    if (ready_.empty()) return false;
    message = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

}  // namespace guardlink
