#include "mail/smtp_client.h"

#include <QByteArray>
#include <QList>
#include <QSysInfo>
#include <cctype>
#include <optional>

#include "mail/mime_encoding.h"
#include "platform/environment_settings.h"

namespace mail {
namespace {

constexpr size_t kMaxReplyLines = 500;

// A command carrying text from outside must stay one command.
void refuseLineBreaks(const std::string& text, const char* what)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw SmtpError(0, std::string(what) + " with control characters refused");
}

}  // namespace

std::string SmtpReply::text() const
{
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty() && !line.empty()) out += ' ';
        out += line;
    }
    return out.empty() ? std::to_string(code) : out;
}

uint16_t smtpPort()
{
    return platform::readSetting(platform::kSmtpPortSetting);
}

std::string localHostName()
{
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return "localhost";
    return name.isEmpty() ? "localhost" : name.toStdString();
}

std::string dataSection(std::string_view message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 40 + 8);
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (lineStart && c == '.') out += '.';
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        out += c;
        lineStart = false;
    }
    if (!lineStart) out += "\r\n";
    out += ".\r\n";
    return out;
}

void SmtpClient::command(const std::string& line, platform::Deadline deadline, bool secret)
{
    if (trace_) trace_(true, secret ? std::string("****") : line);
    connection_.sendAll(line + "\r\n", deadline);
}

SmtpReply SmtpClient::readReply(platform::Deadline deadline)
{
    SmtpReply reply;
    for (;;) {
        const std::optional<std::string> line = connection_.readLine(deadline);
        if (!line) throw platform::NetworkError("Connection closed by the server.");
        if (trace_) trace_(false, *line);
        if (line->size() < 3 || !std::isdigit(static_cast<unsigned char>((*line)[0])) ||
            !std::isdigit(static_cast<unsigned char>((*line)[1])) ||
            !std::isdigit(static_cast<unsigned char>((*line)[2])) || (line->size() > 3 && (*line)[3] != '-' && (*line)[3] != ' '))
            throw SmtpError(0, "Invalid reply from the server: " + *line);
        const int code = std::stoi(line->substr(0, 3));
        if (reply.lines.empty()) reply.code = code;
        else if (code != reply.code) throw SmtpError(0, "Invalid reply from the server: " + *line);
        reply.lines.push_back(line->size() > 4 ? line->substr(4) : std::string());
        if (line->size() == 3 || (*line)[3] == ' ') return reply;
        if (reply.lines.size() > kMaxReplyLines) throw SmtpError(0, "Reply from the server too long");
    }
}

SmtpReply SmtpClient::expect(std::initializer_list<int> codes, platform::Deadline deadline)
{
    SmtpReply reply = readReply(deadline);
    for (const int code : codes)
        if (reply.code == code) return reply;
    throw SmtpError(reply.code, reply.text());
}

void SmtpClient::parseExtensions(const SmtpReply& reply)
{
    offersLogin_ = false;
    for (size_t i = 1; i < reply.lines.size(); ++i) {
        QByteArray line = QByteArray::fromStdString(reply.lines[i]).toUpper();
        if (!line.startsWith("AUTH")) continue;
        line = line.mid(4);
        if (!line.isEmpty() && line[0] == '=') line = line.mid(1);
        for (const QByteArray& mechanism : line.simplified().split(' '))
            if (mechanism == "LOGIN") offersLogin_ = true;
    }
}

void SmtpClient::connect(const std::string& host, uint16_t port, const std::string& heloName, platform::Deadline deadline)
{
    abandon();
    refuseLineBreaks(heloName, "Greeting name");
    try {
        connection_ = platform::TcpConnection::connect(host, port, deadline);
        expect({220}, deadline);
        command("EHLO " + heloName, deadline);
        const SmtpReply ehlo = readReply(deadline);
        if (ehlo.code == 250) {
            parseExtensions(ehlo);
        } else {
            command("HELO " + heloName, deadline);
            expect({250}, deadline);
        }
    } catch (...) {
        abandon();
        throw;
    }
}

bool SmtpClient::authenticate(const std::string& user, const std::string& password, platform::Deadline deadline)
{
    if (user.empty() || !offersLogin_) return false;
    command("AUTH LOGIN", deadline);
    expect({334}, deadline);
    command(base64(user), deadline, true);
    expect({334}, deadline);
    command(base64(password), deadline, true);
    expect({235}, deadline);
    return true;
}

void SmtpClient::send(const std::string& envelopeFrom, const std::vector<std::string>& recipients,
                      std::string_view message, platform::Deadline deadline)
{
    refuseLineBreaks(envelopeFrom, "Sender address");
    for (const std::string& recipient : recipients) refuseLineBreaks(recipient, "Recipient address");
    if (recipients.empty()) throw SmtpError(0, "No recipients");
    if (!connected()) throw platform::NetworkError("Not connected.");
    command("MAIL FROM:<" + envelopeFrom + ">", deadline);
    expect({250}, deadline);
    for (const std::string& recipient : recipients) {
        command("RCPT TO:<" + recipient + ">", deadline);
        expect({250, 251}, deadline);
    }
    command("DATA", deadline);
    expect({354}, deadline);
    if (trace_) trace_(true, "(message, " + std::to_string(message.size()) + " bytes)");
    connection_.sendAll(dataSection(message), deadline);
    expect({250}, deadline);
}

void SmtpClient::disconnect(platform::Deadline deadline)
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

void SmtpClient::abandon()
{
    connection_.close();
    offersLogin_ = false;
}

}  // namespace mail
