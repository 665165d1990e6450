#pragma once
// An SMTP client over the program's socket layer: greeting with EHLO (HELO
// when the server refuses it), STARTTLS whenever the server offers it, a
// login (PLAIN or LOGIN over TLS, LOGIN alone without), the envelope and the
// message, QUIT. Every step waits no longer than the deadline it is given.
// A refusal ends the session at once: RSET when a transaction was open,
// QUIT, close; a broken or silent connection is closed without a word.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace mail {

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;  // the text after each line's code
    std::string text() const;        // the lines joined by one blank
};

// A step failed. A refusal by the server carries its reply code, and the
// text starts with that code followed by the server's own text.
class SmtpError : public std::runtime_error {
public:
    SmtpError(int code, const std::string& text);
    explicit SmtpError(const SmtpReply& reply);
    int code() const { return code_; }

private:
    int code_;
};

// A recipient the server would not take, with its reply ("550 5.1.1 ...").
struct RefusedRecipient {
    std::string address;
    int code = 0;
    std::string reply;
    bool operator==(const RefusedRecipient&) const = default;
};

// The port of mail servers: QUENVARD_SMTP_PORT, else 25; platform::SettingError
// for a setting that is not a port.
uint16_t smtpPort();
// The certificates a server's must chain to: QUENVARD_SMTP_CAFILE, else
// empty for the system's trust store.
std::string smtpTrustFile();
// The greeting name when none is given: this machine's host name, or
// "localhost" when that is empty or not fit for a greeting. Never fails.
std::string defaultGreetingName();

enum class SmtpTls { None, Verified, Unverified };

class SmtpClient {
public:
    // Each line as it goes out (outgoing) or comes in; the password and the
    // user name of a login are shown as "****".
    using Trace = std::function<void(bool outgoing, const std::string& line)>;
    void setTrace(Trace trace) { trace_ = std::move(trace); }

    bool connected() const { return connection_.isOpen(); }

    // Connects, reads the greeting and greets with "EHLO heloName", falling
    // back to "HELO heloName" when EHLO is refused. When the server offers
    // STARTTLS the session goes on over TLS only (never in plain text once
    // offered): the certificate is checked for certificateName (the host
    // when empty) against trustFile (the system's trust store when empty).
    // A failure leaves the client disconnected.
    void connect(const std::string& host, uint16_t port, const std::string& heloName, platform::Deadline deadline,
                 const std::string& certificateName = {}, const std::string& trustFile = {});

    SmtpTls tls() const { return tls_; }
    // Why the server's certificate did not verify.
    const std::string& tlsProblem() const { return tlsProblem_; }

    // Why no login can take place on this connection for that user name
    // (no user name, no mechanism fit for the channel, which ones the server
    // offers); empty when one can.
    std::string whyNoLogin(const std::string& user) const;

    // A login when whyNoLogin is empty: PLAIN when offered over TLS, else
    // LOGIN. True once the server accepted it, false when nothing was
    // exchanged. SmtpError when the server refuses, and when the channel is
    // TLS whose certificate did not verify: a password goes only over a
    // verified one (the session is then ended).
    bool authenticate(const std::string& user, const std::string& password, platform::Deadline deadline);

    // The envelope and the message; the message's lines end with CR LF (bare
    // line feeds are turned into CR LF) and lines starting with "." are
    // dot-stuffed. Recipients the server refuses are left out (see
    // refusedRecipients) as long as one is accepted. SmtpError when the
    // sender, every recipient or the message is refused, or when there is
    // no recipient.
    void send(const std::string& envelopeFrom, const std::vector<std::string>& recipients, std::string_view message,
              platform::Deadline deadline);
    // The recipients the last send left out, in order.
    const std::vector<RefusedRecipient>& refusedRecipients() const { return refused_; }

    // Says QUIT and closes. The connection is closed also when the exchange
    // fails; the failure is then raised.
    void disconnect(platform::Deadline deadline);
    // Ends the session without minding the answers: RSET when a transaction
    // is open, QUIT, close; within the deadline and at most a short while.
    void quitQuietly(platform::Deadline deadline);
    // Closes without a word to the server.
    void abandon();

private:
    void command(const std::string& line, platform::Deadline deadline, bool secret = false);
    SmtpReply readReply(platform::Deadline deadline);
    SmtpReply expect(std::initializer_list<int> codes, platform::Deadline deadline);
    void greet(const std::string& heloName, platform::Deadline deadline, bool heloAllowed);
    void parseExtensions(const SmtpReply& reply);
    void login(const std::string& user, const std::string& password, platform::Deadline deadline);
    template <typename Steps>
    void ending(Steps steps, platform::Deadline deadline);

    platform::TcpConnection connection_;
    std::vector<std::string> mechanisms_;  // as the last EHLO reply offered them
    bool offersStartTls_ = false;
    SmtpTls tls_ = SmtpTls::None;
    std::string tlsProblem_;
    bool inTransaction_ = false;
    std::vector<RefusedRecipient> refused_;
    Trace trace_;
};

// The message as it goes after DATA: CR LF line ends, dot-stuffed, ended by
// the lone "." line.
std::string dataSection(std::string_view message);

}  // namespace mail
