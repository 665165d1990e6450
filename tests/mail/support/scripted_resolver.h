#pragma once
// A DNS server on loopback that answers as a test's script says: for what a
// real server will not do on demand (stay silent, send a short reply or one
// with another query number).

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/datagram_socket.h"

namespace testing_support {

class ScriptedResolver {
public:
    // Given the query's bytes, the reply's bytes, or nothing for silence.
    using Script = std::function<std::optional<std::string>(const std::string& query)>;

    explicit ScriptedResolver(Script script);
    ~ScriptedResolver();

    std::string address() const;  // "127.0.0.1:PORT"
    std::vector<std::string> queries() const;

private:
    void serve();

    Script script_;
    net::DatagramSocket socket_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> queries_;
    std::thread thread_;
};

}  // namespace testing_support
