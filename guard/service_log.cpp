#include "guard/service_log.h"

#include <cstdio>

namespace guard {
namespace {

// Lines kept while a hold lasts; a client that makes the service talk
// without end cannot fill its memory.
constexpr size_t kMaxWaiting = 10000;

}  // namespace

std::string escapedForLog(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || byte == '\\') {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

void ServiceLog::note(const std::string& line)
{
    if (waiting_.size() < kMaxWaiting)
        waiting_.push_back(line);
    else
        ++dropped_;
}

void ServiceLog::writeWhenFree(bool holding)
{
    if (holding || (waiting_.empty() && !dropped_)) return;
    for (const std::string& line : waiting_) std::fprintf(stderr, "quenvard-guardd: %s\n", line.c_str());
    if (dropped_) std::fprintf(stderr, "quenvard-guardd: %zu more lines left out\n", dropped_);
    std::fflush(stderr);
    waiting_.clear();
    dropped_ = 0;
}

}  // namespace guard
