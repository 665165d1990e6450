#pragma once
// A plain SMTP client over the program's socket layer: greeting with EHLO
// (HELO when the server refuses it), LOGIN when offered, the envelope and the
// message, QUIT. Every step waits no longer than the deadline it is given.
// A step that fails after the greeting leaves the connection open; the owner
// closes it before the next use.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace mail {

// The server refused a step; the text is the server's own reply text.
class SmtpError : public std::runtime_error {
public:
    SmtpError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;  // the text after each line's code
    std::string text() const;        // the lines joined by one blank
};

// The port of mail servers: QUENVARD_SMTP_PORT, else 25; platform::SettingError
// for a setting that is not a port.
uint16_t smtpPort();
// The greeting name when none is given: this machine's host name.
std::string localHostName();

class SmtpClient {
public:
    // Each line as it goes out (outgoing) or comes in; the password and the
    // user name of a login are shown as "****".
    using Trace = std::function<void(bool outgoing, const std::string& line)>;
    void setTrace(Trace trace) { trace_ = std::move(trace); }

    bool connected() const { return connection_.isOpen(); }

    // Connects, reads the greeting and greets with "EHLO heloName", falling
    // back to "HELO heloName" when EHLO is refused. A failure leaves the
    // client disconnected.
    void connect(const std::string& host, uint16_t port, const std::string& heloName, platform::Deadline deadline);

    // True when the server's EHLO reply offered the LOGIN mechanism.
    bool offersLogin() const { return offersLogin_; }

    // LOGIN when the user name is not empty and the server offers it: true
    // once the server accepted it, false when nothing was exchanged.
    // SmtpError when the server refuses.
    bool authenticate(const std::string& user, const std::string& password, platform::Deadline deadline);

    // The envelope and the message; the message's lines end with CR LF (bare
    // line feeds are turned into CR LF) and lines starting with "." are
    // dot-stuffed. SmtpError when the sender, a recipient or the message is
    // refused, or when there is no recipient.
    void send(const std::string& envelopeFrom, const std::vector<std::string>& recipients, std::string_view message,
              platform::Deadline deadline);

    // Says QUIT and closes. The connection is closed also when the exchange
    // fails; the failure is then raised.
    void disconnect(platform::Deadline deadline);
    // Closes without a word to the server.
    void abandon();

private:
    void command(const std::string& line, platform::Deadline deadline, bool secret = false);
    SmtpReply readReply(platform::Deadline deadline);
    SmtpReply expect(std::initializer_list<int> codes, platform::Deadline deadline);
    void parseExtensions(const SmtpReply& reply);

    platform::TcpConnection connection_;
    bool offersLogin_ = false;
    Trace trace_;
};

// The message as it goes after DATA: CR LF line ends, dot-stuffed, ended by
// the lone "." line.
std::string dataSection(std::string_view message);

}  // namespace mail
