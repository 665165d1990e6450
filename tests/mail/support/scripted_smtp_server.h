#pragma once
// A scripted mail server on loopback for the replies a real one will not
// give on demand: refusals, stalls, a missing LOGIN. Each accepted connection
// plays the next script; every line the client sends is recorded.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace testing_support {

struct ScriptStep {
    std::string reply;  // sent after the client's next line; "\r\n" between lines
    bool readFirst = true;  // false: reply without waiting (the greeting)
};

// Reply that never comes: the server holds the connection silent.
inline const std::string kStall = "<stall>";

class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(std::vector<std::vector<ScriptStep>> sessions);
    ~ScriptedSmtpServer();

    uint16_t port() const { return port_; }
    // The lines each connection received so far (a message after DATA is one
    // entry, "DATA:" + its lines joined by "\n").
    std::vector<std::vector<std::string>> received() const;
    // Connections accepted so far.
    size_t accepted() const;

private:
    void serve();
    void play(net::TcpConnection& connection, const std::vector<ScriptStep>& script, size_t index);
    std::optional<std::string> readLine(net::TcpConnection& connection);
    void record(size_t index, std::string line);

    net::TcpListener listener_;
    uint16_t port_ = 0;
    std::vector<std::vector<ScriptStep>> sessions_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A greeting, then the client's lines answered in turn.
std::vector<ScriptStep> smtpScript(const std::string& greeting, std::vector<std::string> replies);

}  // namespace testing_support
