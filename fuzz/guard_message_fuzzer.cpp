// libFuzzer target: whatever bytes a client sends the guard service, split
// anywhere by the socket, are either read into messages within the caps
// (each verb read back or refused) or end the connection; nothing else may
// happen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "guardlink/messages.h"
#include "guardlink/verbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    guardlink::MessageReader reader;
    // The first byte says where the socket split the rest.
    const size_t split = size > 1 ? 1 + static_cast<unsigned char>(bytes[0]) % (size - 1) : size;
    if (reader.feed(bytes, split)) reader.feed(bytes + split, size - split);
    for (guardlink::Message message; reader.next(message);) {
        if (message.size() > guardlink::kMaxMessageFields) std::abort();
        for (const std::string& field : message)
            if (field.size() > guardlink::kMaxFieldBytes) std::abort();
        switch (guardlink::verbOf(message)) {
        case guardlink::Verb::Baits: static_cast<void>(guardlink::Baits::read(message)); break;
        case guardlink::Verb::Ack: static_cast<void>(guardlink::Ack::read(message)); break;
        case guardlink::Verb::Watching: static_cast<void>(guardlink::Watching::read(message)); break;
        case guardlink::Verb::Culprit:
            if (const auto culprit = guardlink::Culprit::read(message)) static_cast<void>(culprit->description());
            break;
        default: break;
        }
        // What is read is what is sent: encoding it again reads back the same.
        const std::string again = guardlink::encode(message);
        guardlink::MessageReader check;
        guardlink::Message read;
        if (!check.feed(again.data(), again.size()) || !check.next(read) || read != message) std::abort();
    }
    return 0;
}
