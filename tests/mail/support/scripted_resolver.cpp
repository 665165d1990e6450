/*
 * Answers DNS queries from a background thread that starts in the constructor and is joined in the
 * destructor. Each received query is recorded under the mutex and then given to the script, whose
 * result, if there is one, goes back to the sender.
 */
#include "mail/support/scripted_resolver.h"

namespace testing_support {

ScriptedResolver::ScriptedResolver(Script script)
    : script_(std::move(script)), socket_(net::DatagramSocket::bind("127.0.0.1", 0)), thread_([this] { serve(); })
{
}

ScriptedResolver::~ScriptedResolver()
{
    // Must be set before join(), or serve() would never leave its loop.
    stopping_ = true;
    thread_.join();
}

std::string ScriptedResolver::address() const { return "127.0.0.1:" + std::to_string(socket_.port()); }

std::vector<std::string> ScriptedResolver::queries() const
{
    std::lock_guard lock(mutex_);
    return queries_;
}

void ScriptedResolver::serve()
{
    while (!stopping_) {
        net::SocketAddress from;
        std::string query;
        try {
            // Wakes now and then to see whether the test is over.
            query = socket_.receive(net::Deadline::after(std::chrono::milliseconds(50)), &from);
        } catch (const net::TimeoutError&) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the reply goes out, so whoever has received a reply finds its query
            // in queries().
            queries_.push_back(query);
        }
        if (const auto reply = script_(query)) socket_.sendTo(from, *reply);
    }
}

}  // namespace testing_support
