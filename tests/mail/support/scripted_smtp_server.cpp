/*
 * Plays scripted SMTP sessions to the client under test. The constructor opens the listener and
 * starts one thread in serve(), which takes connections one after another and gives the first the
 * first script, the second the second. play() sends the replies and stores the client's lines in
 * received_, which the test's thread reads through received() and accepted() under the same mutex.
 * Waits for the client are cut into 50 ms slices, so that the destructor's stop_ is noticed before
 * it joins the thread.
 */
#include "mail/support/scripted_smtp_server.h"

#include <utility>

namespace testing_support {

using namespace std::chrono_literals;

// received_ takes its size from the member sessions_, not from the moved-from argument; this needs
// sessions_ declared before it.
ScriptedSmtpServer::ScriptedSmtpServer(std::vector<std::vector<ScriptStep>> sessions)
    : sessions_(std::move(sessions)), received_(sessions_.size())
{
    listener_ = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 8);
    port_ = listener_.port();
    thread_ = std::thread([this] { serve(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    stop_ = true;
    thread_.join();
}

std::vector<std::vector<std::string>> ScriptedSmtpServer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

size_t ScriptedSmtpServer::accepted() const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    // play() records "(connected)" first, so an empty list is a session nobody has connected to.
    for (const auto& lines : received_) count += lines.empty() ? 0 : 1;
    return count;
}

void ScriptedSmtpServer::record(size_t index, std::string line)
{
    std::lock_guard lock(mutex_);
    received_[index].push_back(std::move(line));
}

std::optional<std::string> ScriptedSmtpServer::readLine(net::TcpConnection& connection)
{
    while (!stop_) {
        try {
            // A timeout only means that nothing came yet: check stop_ and wait again. Another
            // network error ends the conversation.
            return connection.readLine(net::Deadline::after(50ms));
        } catch (const net::TimeoutError&) {
        } catch (const net::NetworkError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void ScriptedSmtpServer::play(net::TcpConnection& connection, const std::vector<ScriptStep>& script, size_t index)
{
    record(index, "(connected)");
    bool afterData = false;
    for (const ScriptStep& step : script) {
        // The message body was already the client's turn, so the step after a 354 goes out without
        // waiting for a line. Waiting there would leave both sides silent.
        if (step.readFirst && !std::exchange(afterData, false)) {
            const auto line = readLine(connection);
            if (!line) return;
            record(index, *line);
        }
        if (step.reply == kStall) {
            // Lines sent during a stall are read but not recorded.
            while (readLine(connection)) {
            }
            return;
        }
        connection.sendAll(step.reply + "\r\n", net::Deadline::after(5s));
        if (step.reply.rfind("354", 0) == 0) {
            std::string data = "DATA:";
            for (;;) {
                const auto line = readLine(connection);
                if (!line) return;
                if (*line == ".") break;
                data += *line + "\n";
            }
            record(index, data);
            afterData = true;
        }
    }
    // Past the script: record whatever else comes until the client closes.
    while (const auto line = readLine(connection)) record(index, *line);
}

void ScriptedSmtpServer::serve()
{
    for (size_t index = 0; index < sessions_.size() && !stop_; ++index) {
        net::TcpConnection connection;
        while (!stop_ && !connection.isOpen()) {
            try {
                connection = listener_.accept(net::Deadline::after(50ms));
            } catch (const net::NetworkError&) {
            }
        }
        if (!connection.isOpen()) return;
        try {
            play(connection, sessions_[index], index);
        } catch (const net::NetworkError&) {
        }
    }
}

std::vector<ScriptStep> smtpScript(const std::string& greeting, std::vector<std::string> replies)
{
    std::vector<ScriptStep> steps{{greeting, false}};
    for (std::string& reply : replies) steps.push_back({std::move(reply), true});
    return steps;
}

}  // namespace testing_support
