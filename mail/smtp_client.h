#pragma once
// An SMTP client over the program's socket layer: greeting with EHLO (HELO
// when the server refuses it), STARTTLS whenever the server offers it, a
// login (PLAIN or LOGIN over TLS; LOGIN without it only where the site
// allows a password in clear), the envelope and the
// message, QUIT. Every step waits no longer than the deadline it is given.
// A refusal ends the session at once: RSET when a transaction was open,
// QUIT, close; a broken or silent connection is closed without a word.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket.h"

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
// Whether the site allows a login in clear: QUENVARD_SMTP_PLAIN_LOGIN=allow;
// platform::SettingError for any other value.
bool smtpLoginInClearAllowed();
// The name a greeting carries: a fully qualified name, the host name when
// it holds a dot, else the official name its lookup gave when that one
// does; empty when neither is one ("localhost" and names not fit for a
// greeting included).
std::string fullyQualifiedName(const std::string& hostName, const std::string& officialName);
// This machine's fully qualified name (its lookup bounded by the deadline),
// or empty when it has none: the greeting then carries the connection's
// own address ("[192.0.2.7]"), as RFC 5321 allows. Never fails.
std::string machineGreetingName(net::Deadline deadline);
// How long the lookup of this machine's name may take where no other bound
// applies.
inline constexpr std::chrono::milliseconds kGreetingNameTimeLimit{2000};
// The right side of a Message-ID where no greeting name is known yet: this
// machine's host name, or "localhost" when that is not fit. Never fails.
std::string messageIdDomain();

enum class SmtpTls { None, Verified, Unverified };

class SmtpClient {
public:
    // Each line as it goes out (outgoing) or comes in; the password and the
    // user name of a login are shown as "****".
    using Trace = std::function<void(bool outgoing, const std::string& line)>;
    void setTrace(Trace trace) { trace_ = std::move(trace); }

    bool connected() const { return connection_.isOpen(); }

    // Connects, reads the greeting and greets with "EHLO heloName", falling
    // back to "HELO heloName" when EHLO is refused; an empty heloName greets
    // with the address literal of this end of the connection ("[192.0.2.7]",
    // "[IPv6:2001:db8::7]"). When the server offers
    // STARTTLS the session goes on over TLS only (never in plain text once
    // offered): the certificate is checked for certificateName (the host
    // when empty) against trustFile (the system's trust store when empty).
    // A failure leaves the client disconnected. With addresses, those are
    // tried (all together, as TcpConnection::connectToAny does) instead of
    // the ones host resolves to; host then only names the server. A wait
    // that runs out names the step and the server ("Read timed out. (the
    // reply to DATA from mx.example.net [192.0.2.1])").
    void connect(const std::string& host, uint16_t port, const std::string& heloName, net::Deadline deadline,
                 const std::string& certificateName = {}, const std::string& trustFile = {},
                 const std::vector<std::string>& addresses = {});

    // The name the last greeting carried.
    const std::string& greetingName() const { return greetingName_; }
    // The address of the server this client connected to last, kept after
    // the connection closed; empty before the first connection.
    const std::string& serverAddress() const { return serverAddress_; }

    SmtpTls tls() const { return tls_; }
    // Why the server's certificate did not verify.
    const std::string& tlsProblem() const { return tlsProblem_; }

    // A login where the server offers no STARTTLS, the password in clear:
    // off unless the site asked for it (QUENVARD_SMTP_PLAIN_LOGIN=allow).
    void setLoginInClearAllowed(bool allowed) { loginInClearAllowed_ = allowed; }
    // True when a login on this connection would send the password in clear.
    bool loginIsInClear() const { return tls_ == SmtpTls::None; }

    // Why no login can take place on this connection for that user name
    // (no user name, no STARTTLS and no login in clear allowed, no mechanism
    // fit for the channel, which ones the server offers); empty when one can.
    std::string whyNoLogin(const std::string& user) const;

    // A login when whyNoLogin is empty: PLAIN when offered over TLS, else
    // LOGIN. True once the server accepted it, false when nothing was
    // exchanged. SmtpError when the server refuses, and when the channel is
    // TLS whose certificate did not verify: a password goes only over a
    // verified one (the session is then ended).
    bool authenticate(const std::string& user, const std::string& password, net::Deadline deadline);

    // The envelope and the message; the message's lines end with CR LF (bare
    // line feeds are turned into CR LF) and lines starting with "." are
    // dot-stuffed. Recipients the server refuses are left out (see
    // refusedRecipients) as long as one is accepted. SmtpError when the
    // sender, every recipient or the message is refused, or when there is
    // no recipient.
    void send(const std::string& envelopeFrom, const std::vector<std::string>& recipients, std::string_view message,
              net::Deadline deadline);
    // The recipients the last send left out, in order.
    const std::vector<RefusedRecipient>& refusedRecipients() const { return refused_; }

    // Says QUIT and closes. The connection is closed also when the exchange
    // fails; the failure is then raised.
    void disconnect(net::Deadline deadline);
    // Ends the session without minding the answers: RSET when a transaction
    // is open, QUIT, close; within the deadline and at most a short while.
    void quitQuietly(net::Deadline deadline);
    // Closes without a word to the server.
    void abandon();

private:
    void command(const std::string& line, net::Deadline deadline, bool secret = false);
    SmtpReply readReply(net::Deadline deadline);
    SmtpReply expect(std::initializer_list<int> codes, net::Deadline deadline);
    void greet(const std::string& heloName, net::Deadline deadline, bool heloAllowed);
    void parseExtensions(const SmtpReply& reply);
    void login(const std::string& user, const std::string& password, net::Deadline deadline);
    template <typename Steps>
    void ending(Steps steps, net::Deadline deadline);
    std::string server() const;

    // What the client waits for now, for the text of a timeout.
    std::string step_;
    std::string serverName_;
    std::string serverAddress_;
    std::string greetingName_;
    net::TcpConnection connection_;
    std::vector<std::string> mechanisms_;  // as the last EHLO reply offered them
    bool offersStartTls_ = false;
    SmtpTls tls_ = SmtpTls::None;
    std::string tlsProblem_;
    bool inTransaction_ = false;
    bool loginInClearAllowed_ = false;
    std::vector<RefusedRecipient> refused_;
    Trace trace_;
};

// The message as it goes after DATA: CR LF line ends, dot-stuffed, ended by
// the lone "." line.
std::string dataSection(std::string_view message);

}  // namespace mail
