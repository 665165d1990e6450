#pragma once
// The framing of what the monitor and quenvard-guardd say to each other over
// the guard's Unix stream socket. A message is the number of its fields in
// decimal, then the fields, each of them (the number too) ended by a NUL
// byte: paths may hold any byte but NUL, so no quoting is needed, and a
// field may be empty. The verbs themselves are in guardlink/verbs.h.
//
// The service reads what any desktop user sends it, so the reader keeps
// where an unfinished message stands (its work is linear in the bytes
// received, however they are split) and caps every message far below what
// could hurt the service.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace guardlink {

using Message = std::vector<std::string>;

// The largest watch list a monitor hands over (kMaxBaits paths of a few
// hundred bytes each) fits with room to spare.
inline constexpr size_t kMaxMessageBytes = 8u << 20;
inline constexpr size_t kMaxMessageFields = 20000;
// A path longer than the kernel takes is not a path.
inline constexpr size_t kMaxFieldBytes = 4096;

std::string encode(const Message& message);

class MessageReader {
public:
    // Takes the bytes that arrived; false (for good) once they break the
    // framing or a cap: the connection is to be closed.
    bool feed(const char* bytes, size_t size);
    // The oldest whole message not yet taken.
    bool next(Message& message);
    bool broken() const { return broken_; }
    // Bytes held for the unfinished message.
    size_t pendingBytes() const { return messageBytes_; }

private:
    bool endField();

    std::string field_;            // the field being read
    Message message_;              // the fields read of the unfinished message
    size_t fieldsWanted_ = 0;      // 0 while its count is being read
    bool readingCount_ = true;
    size_t messageBytes_ = 0;
    std::deque<Message> ready_;
    bool broken_ = false;
};

}  // namespace guardlink
