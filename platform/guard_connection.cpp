/*
 * Buffers both directions of a guard socket, so that partial sends and split messages carry over
 * between calls. Outgoing bytes wait in unsent_ until flush gets them out, and incoming bytes wait
 * in received_ until they form whole messages. A failed send, a closed peer or malformed input
 * sets broken_, which stops further sending and reading.
 */
#include "platform/guard_connection.h"

namespace platform {

void GuardConnection::send(const GuardMessage& message)
{
    unsent_ += encodeGuardMessage(message);
    flush();
}

bool GuardConnection::flush()
{
    while (!broken_ && !unsent_.empty()) {
        const ssize_t sent = sendSome(socket_.fd(), unsent_.data(), unsent_.size());
        if (sent < 0) broken_ = true;
        if (sent <= 0) break;
        unsent_.erase(0, static_cast<size_t>(sent));
    }
    return !broken_;
}

bool GuardConnection::receive(std::vector<GuardMessage>& messages)
{
    // Messages left over from an earlier waitForMessage go first, which keeps the order of
    // arrival.
    for (GuardMessage& message : waiting_) messages.push_back(std::move(message));
    waiting_.clear();
    char buffer[64 * 1024];
    while (!broken_) {
        const ssize_t got = receiveArrived(socket_.fd(), buffer, sizeof buffer);
        if (got < 0) break;  // nothing more has arrived
        if (got == 0) broken_ = true;
        received_.append(buffer, static_cast<size_t>(got));
        if (!takeGuardMessages(received_, messages)) broken_ = true;
    }
    return !broken_;
}

bool GuardConnection::waitForMessage(GuardMessage& message, Deadline deadline)
{
    for (;;) {
        if (!flush()) return false;
        std::vector<GuardMessage> arrived;
        const bool open = receive(arrived);
        // Tested before open, so a message that came just before the peer closed is still
        // delivered.
        if (!arrived.empty()) {
            message = std::move(arrived.front());
            waiting_.assign(std::make_move_iterator(arrived.begin() + 1), std::make_move_iterator(arrived.end()));
            return true;
        }
        if (!open || deadline.expired()) return false;
        // While bytes are unsent the wait is cut to 10 ms, because waiting for readability does
        // not tell when the socket can take more.
        const Deadline step = deadline.earlierOf(Deadline::after(std::chrono::milliseconds(hasUnsent() ? 10 : 1000)));
        waitForReadable(socket_.fd(), step);
    }
}

}  // namespace platform
