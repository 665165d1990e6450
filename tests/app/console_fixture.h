#pragma once
// The form under test with its TCP console, raw loopback clients that play
// telnet, and a way to let the UI thread append handed-over lines.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <string>

#include "app/form1.h"
#include "net/socket.h"

namespace tcp_testing {

// Pumps the UI thread's events until done() holds; false when a generous
// limit passed first (the caller's check then fails).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A line-based client on loopback, as telnet or nc would be.
class RawClient {
public:
    explicit RawClient(quint16 port, const std::string& address = "127.0.0.1");
    // One line without its CR LF; nothing when the server closed first.
    std::optional<std::string> readLine();
    void send(std::string_view bytes);
    // True when the server closed the connection (orderly or with a reset)
    // and no line was left unread.
    bool closedByServer();
    net::TcpConnection& connection() { return connection_; }

private:
    net::TcpConnection connection_;
};

// A port nothing listens on right now.
quint16 freePort();

class TcpConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QStringList log() const;
    // Waits until the log holds this line.
    bool waitForLogLine(const QString& line);
    // Starts the server through its button on the port text; the port used.
    quint16 startServer(const QString& portText = QStringLiteral("0"));
    void stopServer();

    static QDateTime fixedNow();

    app::TForm1 form{QStringList{}};
    QStringList boxes;
};

}  // namespace tcp_testing
