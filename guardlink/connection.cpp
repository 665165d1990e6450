/*
 * Carries whole messages over a socket through two buffers. send() encodes into unsent_ and
 * flush() drains it, while readArrived() feeds the MessageReader, from which receive() and
 * waitForMessage() take messages. Once broken_ is set, no more bytes are sent or read.
 */
#include "guardlink/connection.h"

#include <algorithm>

namespace guardlink {

void Connection::send(const Message& message)
{
    unsent_ += encode(message);
    flush();
}

bool Connection::flush()
{
    while (!broken_ && !unsent_.empty()) {
        const ssize_t sent = net::sendSome(socket_.fd(), unsent_.data(), unsent_.size());
        if (sent < 0) broken_ = true;
        // On 0 the rest stays in unsent_ for a later flush().
        if (sent <= 0) break;
        unsent_.erase(0, static_cast<size_t>(sent));
    }
    return !broken_;
}

size_t Connection::readArrived(size_t maxBytes)
{
    char buffer[64 * 1024];
    size_t taken = 0;
    while (!broken_ && taken < maxBytes) {
        const ssize_t got = net::receiveArrived(socket_.fd(), buffer, std::min(sizeof buffer, maxBytes - taken));
        if (got < 0) break;  // nothing more has arrived
        if (got == 0) broken_ = true;
        taken += static_cast<size_t>(got);
        if (!reader_.feed(buffer, static_cast<size_t>(got))) broken_ = true;
    }
    return taken;
}

bool Connection::receive(std::vector<Message>& messages, size_t maxBytes, size_t* read)
{
    const size_t taken = readArrived(maxBytes);
    if (read) *read += taken;
    // Runs even when the connection has just broken, so messages completed before that still reach
    // the caller along with the false.
    for (Message message; reader_.next(message);) messages.push_back(std::move(message));
    return !broken_;
}

bool Connection::waitForMessage(Message& message, net::Deadline deadline)
{
    for (;;) {
        if (!flush()) return false;
        // Messages read before and not yet taken come first.
        if (reader_.next(message)) return true;
        const bool arrived = readArrived(static_cast<size_t>(-1)) > 0;
        if (reader_.next(message)) return true;
        if (broken_ || deadline.expired()) return false;
        if (arrived) continue;
        // The wait wakes only for reading, so with bytes unsent it ends after 10 ms at most to let
        // flush() try again, otherwise after 1 s, and never past the deadline.
        const net::Deadline step =
            deadline.earlierOf(net::Deadline::after(std::chrono::milliseconds(hasUnsent() ? 10 : 1000)));
        net::waitForReadable(socket_.fd(), step);
    }
}

}  // namespace guardlink
