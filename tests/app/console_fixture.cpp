/*
 * Lets a test thread play both the user at the form and a client on the socket. Buttons are
 * clicked directly, while waiting pumps Qt events so that work queued to this thread can run; the
 * client's reads and writes block under a deadline of their own. The clock and the message box
 * hook live outside the fixture, so SetUp and TearDown must stay paired.
 */
#include "console_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/message_boxes.h"
#include "platform/date_time_text.h"
#include "support/activity_log.h"

namespace tcp_testing {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = net::Deadline::after(limit);
    // Tested before the deadline, so a condition that already holds succeeds even with a zero
    // limit.
    while (!done()) {
        if (deadline.expired()) return false;
        QTest::qWait(5);
    }
    return true;
}

RawClient::RawClient(quint16 port, const std::string& address)
    : connection_(net::TcpConnection::connect(address, port, net::Deadline::after(5s)))
{
}

std::optional<std::string> RawClient::readLine()
{
    return connection_.readLine(net::Deadline::after(10s), 1 << 20);
}

void RawClient::send(std::string_view bytes) { connection_.sendAll(bytes, net::Deadline::after(5s)); }

bool RawClient::closedByServer()
{
    // Bytes buffered by an earlier read count as unread, so the socket is not asked.
    if (!connection_.pending().empty()) return false;
    char byte = 0;
    try {
        // Zero bytes is an orderly end; a byte that arrives gives false and is consumed.
        return connection_.receiveSome(&byte, 1, net::Deadline::after(10s)) == 0;
    } catch (const net::TimeoutError&) {
        return false;
    } catch (const net::NetworkError&) {
        return true;  // closed with a reset, as when unread bytes were left
    }
}

quint16 freePort()
{
    auto listener = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 1);
    return listener.port();
}

QDateTime TcpConsoleTest::fixedNow() { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); }

void TcpConsoleTest::SetUp()
{
    platform::setClockForTesting([] { return fixedNow(); });
    app::setMessageBoxObserver([this](const QString&, const QString& text) { boxes << text; });
}

void TcpConsoleTest::TearDown()
{
    app::setMessageBoxObserver({});
    platform::setClockForTesting({});
}

QStringList TcpConsoleTest::log() const
{
    return testing_support::activityLogLines(form.Memo1->toPlainText());
}

bool TcpConsoleTest::waitForLogLine(const QString& line)
{
    return waitUntil([&] { return log().contains(line); });
}

quint16 TcpConsoleTest::startServer(const QString& portText)
{
    form.Edit10->setText(portText);
    form.Button22->click();
    return form.tcpServerPort();
}

void TcpConsoleTest::stopServer() { form.Button23->click(); }

}  // namespace tcp_testing
