/*
 * Runs an SMTP session over one TCP connection: connect opens it, greets and moves to TLS when
 * offered, authenticate and send work on what connect set up, and disconnect or quitQuietly ends
 * it. Command lines go out through command, which also notes the step being waited for; readReply
 * and expect turn the answers into a reply or an exception. The multi-step exchanges run inside
 * ending, which closes the connection on a failure and passes the exception on. The offered
 * mechanisms, the TLS state and the open-transaction flag belong to the current connection, and
 * abandon resets them. Free functions find a name for the greeting and prepare the message for
 * DATA.
 */
#include "mail/smtp_client.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cctype>
#include <optional>

#include "mail/mime_encoding.h"
#include "net/host_info.h"
#include "net/tls_session.h"
#include "platform/environment_settings.h"

namespace mail {
namespace {

// Bounds the memory one reply can take: a server could otherwise send continuation lines until the
// deadline.
constexpr size_t kMaxReplyLines = 500;

// A goodbye whose answers no longer change anything (after a failure, or
// after a message already taken) gets this long at most.
constexpr std::chrono::milliseconds kQuitLimit{1000};

// A command carrying text from outside must stay one command.
void refuseLineBreaks(const std::string& text, const char* what)
{
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, out of the refused range where char is
    // signed. CR and LF are among the refused ones, since they would start a second command.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw SmtpError(0, std::string(what) + " with control characters refused");
}

}  // namespace

std::string SmtpReply::text() const
{
    std::string out;
    for (const std::string& line : lines) {
        // Empty lines add no blank, so "a", "" and "b" give "a b".
        if (!out.empty() && !line.empty()) out += ' ';
        out += line;
    }
    return out;
}

// Code 0 marks a failure found on this side, whose text stands alone. With a reply code, 550 and
// "No such user" give "550 No such user", and an empty text gives "550".
SmtpError::SmtpError(int code, const std::string& text)
    : std::runtime_error(code == 0 ? text : text.empty() ? std::to_string(code) : std::to_string(code) + ' ' + text),
      code_(code)
{
}

SmtpError::SmtpError(const SmtpReply& reply) : SmtpError(reply.code, reply.text()) {}

uint16_t smtpPort()
{
    return platform::readSetting(platform::kSmtpPortSetting);
}

std::string smtpTrustFile()
{
    const std::optional<QString> file = platform::readSetting(platform::kSmtpCaFileSetting);
    return file ? file->toStdString() : std::string();
}

bool smtpLoginInClearAllowed()
{
    return platform::readSetting(platform::kSmtpPlainLoginSetting);
}

namespace {

// Takes ASCII letters, digits, "-" and "."; a name with an underscore or a blank is turned down.
// The cast is needed because isalnum is undefined for negative values.
bool fitForGreeting(const std::string& name)
{
    if (name.empty()) return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
    return true;
}

// "mx.example.net" passes; "mx", ".example.net", "example.net." and "localhost.example" do not.
// The lower-case copy serves the comparison only, so callers keep the original spelling.
bool qualified(const std::string& name)
{
    const QByteArray lower = QByteArray::fromStdString(name).toLower();
    return fitForGreeting(name) && lower.contains('.') && !lower.startsWith('.') && !lower.endsWith('.') &&
           lower != "localhost.localdomain" && !lower.startsWith("localhost.");
}

// An address literal of RFC 5321 for this end of the connection.
std::string addressLiteral(const net::SocketAddress& address)
{
    return address.family() == AF_INET6 ? "[IPv6:" + address.text() + "]" : "[" + address.text() + "]";
}

}  // namespace

std::string fullyQualifiedName(const std::string& hostName, const std::string& officialName)
{
    if (qualified(hostName)) return hostName;
    if (qualified(officialName)) return officialName;
    return {};
}

std::string machineGreetingName(net::Deadline deadline)
{
    std::string hostName;
    try {
        hostName = net::readHostName();
    } catch (const std::exception&) {
        return {};
    }
    // Only a fit name that lacks a qualified form is worth a lookup. Here a qualified name comes
    // back as it is, and an unfit one gives an empty result.
    if (qualified(hostName) || !fitForGreeting(hostName)) return fullyQualifiedName(hostName, {});
    std::string officialName;
    try {
        // Only the official name is wanted, so the addresses found are dropped. A failed lookup is
        // no error: the name is then judged by what is at hand.
        net::resolveHost(hostName, 25, net::AddressFamily::Any, deadline, SOCK_STREAM, &officialName);
    } catch (const std::exception&) {
    }
    return fullyQualifiedName(hostName, officialName);
}

// Unlike machineGreetingName this does no lookup and takes a name without a dot, so it cannot wait
// on a name server.
std::string messageIdDomain()
{
    try {
        const std::string name = net::readHostName();
        if (fitForGreeting(name)) return name;
    } catch (const std::exception&) {
    }
    return "localhost";
}

// Normalises line breaks and stuffs dots in one pass: "a", LF, ".b" becomes "a", CR LF, "..b", CR
// LF, ".", CR LF. Without the doubled dot, a message line holding a lone "." would end the message
// early.
std::string dataSection(std::string_view message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 40 + 8);
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (lineStart && c == '.') out += '.';
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break; without skipping the LF it would give an extra empty
            // line.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        out += c;
        lineStart = false;
    }
    // The final "." must stand at the start of a line. An empty message is already there, so it
    // yields just the "." line.
    if (!lineStart) out += "\r\n";
    out += ".\r\n";
    return out;
}

namespace {

// The command's name without its arguments: "MAIL FROM", "RCPT TO", "EHLO".
std::string verbOf(const std::string& line)
{
    // These are listed because cutting at the first blank would leave just "MAIL", "RCPT" or
    // "AUTH".
    for (const char* verb : {"MAIL FROM", "RCPT TO", "AUTH PLAIN", "AUTH LOGIN"})
        if (line.rfind(verb, 0) == 0) return verb;
    return line.substr(0, line.find(' '));
}

}  // namespace

std::string SmtpClient::server() const
{
    // The address is unknown until the connection stands, and repeating it is pointless when the
    // host was given as that same address.
    if (serverAddress_.empty() || serverAddress_ == serverName_) return serverName_;
    return serverName_ + " [" + serverAddress_ + "]";
}

void SmtpClient::command(const std::string& line, net::Deadline deadline, bool secret)
{
    if (trace_) trace_(true, secret ? std::string("****") : line);
    // A secret line is the next part of the login the step already names.
    if (!secret) step_ = "the reply to " + verbOf(line);
    // Only a timeout is rewritten, to name the command and the server; other network errors pass
    // unchanged.
    try {
        connection_.sendAll(line + "\r\n", deadline);
    } catch (const net::TimeoutError& error) {
        throw net::TimeoutError(std::string(error.what()) + " (sending " + verbOf(line) + " to " + server() + ")");
    }
}

// Collects lines until one has a blank or nothing after its code: "250-mx" and "250 AUTH LOGIN"
// give code 250 with the lines "mx" and "AUTH LOGIN".
SmtpReply SmtpClient::readReply(net::Deadline deadline)
{
    SmtpReply reply;
    for (;;) {
        std::optional<std::string> line;
        try {
            line = connection_.readLine(deadline);
        } catch (const net::TimeoutError& error) {
            throw net::TimeoutError(std::string(error.what()) + " (" + step_ + " from " + server() + ")");
        }
        // This is no SmtpError, so ending closes the connection instead of trying a goodbye on it.
        if (!line) throw net::NetworkError("Connection closed by the server.");
        if (trace_) trace_(false, *line);
        // Three digits must come first, then the end of the line, "-" or a blank. The digit test
        // also ensures that stoi below cannot throw.
        if (line->size() < 3 || !std::isdigit(static_cast<unsigned char>((*line)[0])) ||
            !std::isdigit(static_cast<unsigned char>((*line)[1])) ||
            !std::isdigit(static_cast<unsigned char>((*line)[2])) || (line->size() > 3 && (*line)[3] != '-' && (*line)[3] != ' '))
            throw SmtpError(0, "Invalid reply from the server: " + *line);
        const int code = std::stoi(line->substr(0, 3));
        if (reply.lines.empty()) reply.code = code;
        else if (code != reply.code) throw SmtpError(0, "Invalid reply from the server: " + *line);
        // A line with no text is stored as an empty string, so each reply line keeps its index;
        // parseExtensions relies on the first one being the server's own line.
        reply.lines.push_back(line->size() > 4 ? line->substr(4) : std::string());
        if (line->size() == 3 || (*line)[3] == ' ') return reply;
        if (reply.lines.size() > kMaxReplyLines) throw SmtpError(0, "Reply from the server too long");
    }
}

// Any code outside the list counts as a refusal, even another positive one, and is thrown with the
// server's text.
SmtpReply SmtpClient::expect(std::initializer_list<int> codes, net::Deadline deadline)
{
    SmtpReply reply = readReply(deadline);
    for (const int code : codes)
        if (reply.code == code) return reply;
    throw SmtpError(reply);
}

void SmtpClient::parseExtensions(const SmtpReply& reply)
{
    mechanisms_.clear();
    offersStartTls_ = false;
    // The first line names the server and is no extension, so the scan starts at the second.
    for (size_t i = 1; i < reply.lines.size(); ++i) {
        // Upper case and single blanks let the exact comparisons here and in offers work however
        // the server spells its keywords.
        QByteArray line = QByteArray::fromStdString(reply.lines[i]).toUpper().simplified();
        if (line == "STARTTLS") offersStartTls_ = true;
        if (!line.startsWith("AUTH")) continue;
        line = line.mid(4);
        // Both "AUTH LOGIN PLAIN" and the older form "AUTH=LOGIN" are read; sent together they
        // give LOGIN and PLAIN once each. A longer keyword that merely starts with AUTH is
        // skipped.
        if (line.isEmpty() || (line[0] != ' ' && line[0] != '=')) continue;
        for (const QByteArray& mechanism : line.mid(1).simplified().split(' '))
            if (!mechanism.isEmpty() && std::find(mechanisms_.begin(), mechanisms_.end(), mechanism.toStdString()) == mechanisms_.end())
                mechanisms_.push_back(mechanism.toStdString());
    }
}

// Whatever ends a session in the middle: a refusal is answered with the
// polite goodbye, anything else (a broken, silent or garbled connection)
// with closing it.
template <typename Steps>
void SmtpClient::ending(Steps steps, net::Deadline deadline)
{
    try {
        steps();
    } catch (const SmtpError&) {
        // quitQuietly swallows the errors of the goodbye, so the caller gets the refusal that
        // started it.
        quitQuietly(deadline);
        throw;
    } catch (...) {
        abandon();
        throw;
    }
}

void SmtpClient::greet(const std::string& heloName, net::Deadline deadline, bool heloAllowed)
{
    command("EHLO " + heloName, deadline);
    const SmtpReply ehlo = readReply(deadline);
    if (ehlo.code == 250) {
        parseExtensions(ehlo);
        return;
    }
    // The greeting after STARTTLS comes here with heloAllowed false, so a refused EHLO ends the
    // session there.
    if (!heloAllowed) throw SmtpError(ehlo);
    // A HELO reply lists no extensions, so nothing from an earlier greeting may remain.
    mechanisms_.clear();
    offersStartTls_ = false;
    command("HELO " + heloName, deadline);
    expect({250}, deadline);
}

void SmtpClient::connect(const std::string& host, uint16_t port, const std::string& heloName, net::Deadline deadline,
                         const std::string& certificateName, const std::string& trustFile,
                         const std::vector<std::string>& addresses)
{
    // Drops a connection still open, along with its TLS state and mechanisms, so the new session
    // starts from nothing.
    abandon();
    refuseLineBreaks(heloName, "Greeting name");
    serverName_ = host;
    serverAddress_.clear();
    ending(
        [&] {
            if (addresses.empty()) {
                connection_ = net::TcpConnection::connect(host, port, deadline);
            } else {
                std::vector<net::SocketAddress> known;
                // Each given address is resolved to socket addresses first, so that all of them
                // can be tried together under the same deadline.
                for (const std::string& address : addresses)
                    for (const net::SocketAddress& a : net::resolveHost(address, port, net::AddressFamily::Any, deadline))
                        known.push_back(a);
                connection_ = net::TcpConnection::connectToAny(known, host, deadline);
            }
            serverAddress_ = connection_.peer().text();
            // The literal needs this end's address, which is known only once the connection
            // stands.
            greetingName_ = heloName.empty() ? addressLiteral(connection_.local()) : heloName;
            // The server speaks first, so no command has set the step yet; a timeout here would
            // otherwise name an old one.
            step_ = "the greeting";
            expect({220}, deadline);
            greet(greetingName_, deadline, true);
            if (!offersStartTls_) return;
            // Offered once, TLS it is: a refusal ends the session, never a plain one.
            command("STARTTLS", deadline);
            expect({220}, deadline);
            const net::TlsPeerCheck check =
                connection_.startTls({certificateName.empty() ? host : certificateName, trustFile}, deadline);
            // An unverified certificate does not end the session here: send still works, while
            // authenticate refuses to log in.
            tls_ = check.verified ? SmtpTls::Verified : SmtpTls::Unverified;
            tlsProblem_ = check.problem;
            // What the server said before TLS counts no more: ask again.
            greet(greetingName_, deadline, false);
        },
        deadline);
}

namespace {

bool offers(const std::vector<std::string>& mechanisms, std::string_view wanted)
{
    return std::find(mechanisms.begin(), mechanisms.end(), wanted) != mechanisms.end();
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

std::string SmtpClient::whyNoLogin(const std::string& user) const
{
    if (user.empty()) return "No user name is set.";
    const bool overTls = tls_ != SmtpTls::None;
    // A server that offers no STARTTLS may be one whose offer a relay on the
    // way took out: the password would go to whoever listens.
    if (!overTls && !loginInClearAllowed_)
        return "The server offers no STARTTLS: the password is not sent in clear (QUENVARD_SMTP_PLAIN_LOGIN=allow "
               "would send it).";
    // LOGIN will do on either channel, PLAIN only over TLS. A channel in clear gets this far only
    // when the site allowed it.
    if (offers(mechanisms_, "LOGIN") || (overTls && offers(mechanisms_, "PLAIN"))) return {};
    const std::string noTls = overTls ? "" : ", and it offers no STARTTLS";
    if (mechanisms_.empty()) return "The server offers no login" + noTls + ".";
    // In clear, with PLAIN and CRAM-MD5 offered: "The server offers no LOGIN login (it offers
    // PLAIN CRAM-MD5); PLAIN is sent over TLS only, and it offers no STARTTLS."
    return std::string("The server offers no ") + (overTls ? "PLAIN or LOGIN" : "LOGIN") + " login (it offers " +
           joined(mechanisms_) + ")" + (overTls ? "" : "; PLAIN is sent over TLS only" + noTls) + ".";
}

void SmtpClient::login(const std::string& user, const std::string& password, net::Deadline deadline)
{
    if (tls_ != SmtpTls::None && offers(mechanisms_, "PLAIN")) {
        // The parts are an empty identity, the user and the password, parted by NUL bytes; "ann"
        // and "pw" make 7 bytes before base64. The first NUL needs the counted constructor, as a
        // literal would end at it.
        command("AUTH PLAIN " + base64(std::string(1, '\0') + user + '\0' + password), deadline, true);
        expect({235}, deadline);
        return;
    }
    // Reached without PLAIN over TLS; whyNoLogin has then made sure that LOGIN is offered. The
    // server asks twice with 334, for the user and then the password.
    command("AUTH LOGIN", deadline);
    expect({334}, deadline);
    command(base64(user), deadline, true);
    expect({334}, deadline);
    command(base64(password), deadline, true);
    expect({235}, deadline);
}

bool SmtpClient::authenticate(const std::string& user, const std::string& password, net::Deadline deadline)
{
    // Nothing has been sent at this point, so the connection stays usable for sending without a
    // login.
    if (!whyNoLogin(user).empty()) return false;
    ending(
        [&] {
            if (tls_ == SmtpTls::Unverified)
                throw SmtpError(0, "The server's certificate cannot be verified (" + tlsProblem_ +
                                       "): the password is not sent to it.");
            login(user, password, deadline);
        },
        deadline);
    return true;
}

void SmtpClient::send(const std::string& envelopeFrom, const std::vector<std::string>& recipients,
                      std::string_view message, net::Deadline deadline)
{
    // Cleared before the checks, so a call that fails early does not show the refusals of the
    // previous message.
    refused_.clear();
    // These checks stand outside ending: a bad argument throws before anything is sent and leaves
    // the session open.
    refuseLineBreaks(envelopeFrom, "Sender address");
    for (const std::string& recipient : recipients) refuseLineBreaks(recipient, "Recipient address");
    if (recipients.empty()) throw SmtpError(0, "No recipients");
    if (!connected()) throw net::NetworkError("Not connected.");
    ending(
        [&] {
            // Set before MAIL goes out, so that any refusal from here on makes quitQuietly send
            // RSET first.
            inTransaction_ = true;
            command("MAIL FROM:<" + envelopeFrom + ">", deadline);
            expect({250}, deadline);
            std::optional<SmtpReply> lastRefusal;
            for (const std::string& recipient : recipients) {
                command("RCPT TO:<" + recipient + ">", deadline);
                const SmtpReply reply = readReply(deadline);
                // 251 also accepts the recipient: the server will forward the mail.
                if (reply.code == 250 || reply.code == 251) continue;
                // The server is going away: no use asking it about the others.
                if (reply.code == 421) throw SmtpError(reply);
                refused_.push_back({recipient, reply.code, SmtpError(reply).what()});
                lastRefusal = reply;
            }
            // Of three recipients, two refused still leads to DATA; with all three refused the
            // last reply is thrown. The list is not empty, so equal counts mean lastRefusal is
            // set.
            if (refused_.size() == recipients.size()) throw SmtpError(*lastRefusal);
            command("DATA", deadline);
            expect({354}, deadline);
            if (trace_) trace_(true, "(message, " + std::to_string(message.size()) + " bytes)");
            try {
                connection_.sendAll(dataSection(message), deadline);
            } catch (const net::TimeoutError& error) {
                throw net::TimeoutError(std::string(error.what()) + " (sending the message to " + server() + ")");
            }
            // The message bypasses command, so the step is set by hand; otherwise a timeout would
            // still name DATA.
            step_ = "the reply to the message";
            expect({250}, deadline);
            inTransaction_ = false;
        },
        deadline);
}

void SmtpClient::disconnect(net::Deadline deadline)
{
    if (!connected()) return;
    try {
        command("QUIT", deadline);
        expect({221}, deadline);
    } catch (...) {
        abandon();
        throw;
    }
    abandon();
}

void SmtpClient::quitQuietly(net::Deadline deadline)
{
    if (!connected()) return;
    // One limit covers RSET, QUIT and both answers together, and a caller's earlier deadline still
    // wins.
    const net::Deadline bound = deadline.earlierOf(net::Deadline::after(kQuitLimit));
    try {
        if (inTransaction_) {
            command("RSET", bound);
            // The reply is read but its code ignored. If this times out, QUIT is skipped and the
            // connection closed.
            readReply(bound);
        }
        command("QUIT", bound);
        readReply(bound);
    } catch (const std::exception&) {
    }
    abandon();
}

// Server name, address, greeting name and refused recipients are kept, so callers can still ask
// for them after the close.
void SmtpClient::abandon()
{
    connection_.close();
    mechanisms_.clear();
    offersStartTls_ = false;
    tls_ = SmtpTls::None;
    tlsProblem_.clear();
    inTransaction_ = false;
}

}  // namespace mail
