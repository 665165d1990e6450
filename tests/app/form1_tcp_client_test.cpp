// The client console through its buttons: against the real server console,
// and against a scripted server for what the real one never sends.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "console_fixture.h"
#include "net/host_info.h"
#include "platform/date_time_text.h"

using namespace tcp_testing;
using namespace std::chrono_literals;

namespace {

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Adds the client's side to the shared console fixture. Times and dates come from its fixed clock,
// so whole log lines can be compared exactly.
class ClientConsoleTest : public TcpConsoleTest {
protected:
    QString time() const { return platform::timeText(fixedNow()); }
    QString date() const { return platform::dateText(fixedNow()); }
    // Makes the same kind of lookup the form's address field is compared with. If it fails, the
    // result is empty and the tests expect an empty field.
    QString localAddress() const
    {
        try {
            return net::lookUpHostInfo(net::readHostName()).firstAddress;
        } catch (const std::exception&) {
            return {};
        }
    }
    // Builds the line logged on connecting. Date and time stand together without a space, the
    // local port is written as 0, and host and port are the texts typed into the fields.
    QString endpointLine(const QString& host, quint16 port) const
    {
        return ">" + date() + time() + " " + localAddress() + ":0-->" + host + ":" + QString::number(port);
    }

    // Clicks the real button instead of calling the handler, so an error ends up in a message box,
    // as it does for a user.
    void connectClient(quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
    {
        form.Edit9->setText(host);
        form.Edit10->setText(QString::number(port));
        form.Button20->click();
    }
    void send(const QString& text)
    {
        form.Edit12->setText(text);
        form.Button24->click();
    }
    QString state() const { return form.StatusBar1Panel0->text(); }
};

// A server that sends exactly what the test tells it to.
class ScriptedServer {
public:
    // Port 0 lets the system choose a free one, which port() then reports.
    ScriptedServer() : listener_(net::TcpListener::listen(net::AddressFamily::IPv4, 0, 4)) {}
    quint16 port() const { return listener_.port(); }
    // The deadline turns a client that does not connect into a failed test instead of a hang.
    net::TcpConnection accept() { return listener_.accept(net::Deadline::after(10s)); }

private:
    net::TcpListener listener_;
};

// Collects bytes until count is reached or the peer closes, in which case the result is shorter.
// TCP may split a message, so a single receive is not enough. Each receive is capped at what is
// still missing: 300 bytes take at most 256 and then 44, and bytes of the next message stay in the
// socket.
std::string receiveExactly(net::TcpConnection& connection, size_t count)
{
    std::string bytes;
    char buffer[256];
    while (bytes.size() < count) {
        const size_t n = connection.receiveSome(buffer, std::min(sizeof buffer, count - bytes.size()),
                                                net::Deadline::after(10s));
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return bytes;
}

TEST_F(ClientConsoleTest, TalksToTheServerConsoleFromConnectToDisconnect)
{
    // The panel's text before any connect was tried.
    EXPECT_EQ(state(), "Panels");
    const quint16 port = startServer();
    const QString startLine = ">" + date() + time() + "，啟動伺服器：";
    connectClient(port);
    EXPECT_EQ(form.Edit11->text(), localAddress());
    EXPECT_EQ(state(), "已連接伺服器");
    // The action's own lines come first; what the threads hand over, after.
    EXPECT_EQ(log(), (QStringList{startLine, "已連上伺服器", "已連接伺服器", endpointLine("127.0.0.1", port)}));
    ASSERT_TRUE(waitForLogLine("chinese中文127.0.0.1連線"));
    const QString acceptLine = "127.0.0.1 連線: " + time() + "，" + date();
    // The log is checked in slices: entries 0 to 3 come from the connect, 4 to 6 from the
    // greeting, 7 to 9 from the answer, and from 10 on the disconnect. The empty entry closing a
    // slice comes from the line break at the end of the received text.
    EXPECT_EQ(log().mid(4), (QStringList{acceptLine, "chinese中文127.0.0.1連線", ""}));

    send(QStringLiteral("ehlo localhost"));
    ASSERT_TRUE(waitForLogLine("Welcome歡迎127.0.0.1 連線"));
    EXPECT_EQ(log().mid(7), (QStringList{"ehlo localhost", "Welcome歡迎127.0.0.1 連線", ""}));

    form.Button21->click();
    EXPECT_EQ(log().mid(10), (QStringList{"伺服器已斷線", "Client斷線，" + time() + "，" + date()}));
    // The panel still holds the text of the last connect; a disconnect does not change it.
    EXPECT_EQ(state(), "已連接伺服器");
    const QString goneLine = "127.0.0.1 斷線: " + time() + "，" + date();
    // The server notices the end on its own side, so its line arrives later and has to be awaited.
    ASSERT_TRUE(waitForLogLine(goneLine));

    // Not open any more: a second disconnect does nothing, a send fails.
    const QStringList before = log();
    form.Button21->click();
    EXPECT_EQ(log(), before);
    send(QStringLiteral("too late"));
    EXPECT_EQ(boxes, QStringList{"Not connected."});
}

TEST_F(ClientConsoleTest, ConnectWhileConnectedOpensNothingNewAndLogsTheFieldsAgain)
{
    const quint16 port = startServer();
    connectClient(port);
    ASSERT_TRUE(waitForLogLine("chinese中文127.0.0.1連線"));
    const qsizetype before = log().size();
    // The host is changed on purpose: the new line shows the fields' texts, although the open
    // connection still goes to the first address.
    connectClient(port, QStringLiteral("localhost"));
    EXPECT_EQ(log().mid(before), (QStringList{"已連接伺服器", endpointLine("localhost", port)}));
    EXPECT_EQ(state(), "已連接伺服器");

    // One connection, one reader: the answer shows once.
    send(QStringLiteral("once"));
    ASSERT_TRUE(waitForLogLine("Welcome歡迎127.0.0.1 連線"));
    // Gives a second copy of the answer, if one were queued, the chance to reach the log before it
    // is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(log().count("Welcome歡迎127.0.0.1 連線"), 1);
    EXPECT_EQ(log().count("chinese中文127.0.0.1連線"), 1);
    EXPECT_EQ(log().count("已連上伺服器"), 1);
}

TEST_F(ClientConsoleTest, AFailedConnectShowsTheBoxAndLogsNothing)
{
    struct Case {
        const char* name;
        QString host;
        QString port;
    };
    const std::vector<Case> cases = {
        {"refused", "127.0.0.1", QString::number(freePort())},
        {"no host", "", "51688"},
        {"port 0 after the modulo", "127.0.0.1", "65536"},
        {"a name that does not resolve", "no-such-host.invalid", "51688"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to show a box of its own, so the one from the case before is cleared.
        boxes.clear();
        form.Edit9->setText(c.host);
        form.Edit10->setText(c.port);
        form.Button20->click();
        EXPECT_EQ(boxes, QStringList{"無法與伺服器連線"});
        EXPECT_EQ(state(), "未連接伺服器");
        // The local address is filled in even though the connect fails.
        EXPECT_EQ(form.Edit11->text(), localAddress());
    }
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ClientConsoleTest, AConnectToAPeerThatNeverAnswersGivesUpAfterTenSeconds)
{
    // A listener whose one-place queue is full drops every further SYN, as
    // an address that never answers does.
    auto silent = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 0);
    // Not used again, but it has to stay alive: it holds the queue's only place during the connect
    // below.
    auto queued = net::TcpConnection::connect("127.0.0.1", silent.port(), net::Deadline::after(5s));
    const auto started = std::chrono::steady_clock::now();
    connectClient(silent.port());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(boxes, QStringList{"無法與伺服器連線"});
    EXPECT_EQ(state(), "未連接伺服器");
    EXPECT_TRUE(log().isEmpty());
    // The lower bound proves that the full wait took place. The upper one leaves room for a slow
    // machine but not for a second full wait.
    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 20s);
}

TEST_F(ClientConsoleTest, APortTextThatIsNotAnIntegerStopsAfterTheFirstSteps)
{
    // The stale text shows that the address was filled in afresh before the port's text was
    // converted and failed.
    form.Edit11->setText(QStringLiteral("stale"));
    form.Edit10->setText(QStringLiteral("x1"));
    form.Button20->click();
    EXPECT_EQ(boxes, QStringList{"'x1' is not a valid integer value"});
    EXPECT_EQ(state(), "未連接伺服器");
    EXPECT_EQ(form.Edit11->text(), localAddress());
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ClientConsoleTest, ShowsEachTakeAsOneEntry)
{
    ScriptedServer server;
    connectClient(server.port());
    auto peer = server.accept();
    const qsizetype before = log().size();

    // A burst is one entry; a line in two pieces is two.
    peer.sendAll("one\r\ntwo\r\n", net::Deadline::after(5s));
    ASSERT_TRUE(waitForLogLine("two"));
    peer.sendAll("hel", net::Deadline::after(5s));
    // Each piece is awaited before the next goes out, since two pieces arriving together could be
    // shown as one entry.
    ASSERT_TRUE(waitForLogLine("hel"));
    peer.sendAll("lo\r\n", net::Deadline::after(5s));
    ASSERT_TRUE(waitForLogLine("lo"));
    // Bytes that are not UTF-8 show as the replacement character.
    peer.sendAll("\xff" "ok\r\n", net::Deadline::after(5s));
    ASSERT_TRUE(waitForLogLine("\uFFFDok"));
    EXPECT_EQ(log().mid(before), (QStringList{"one", "two", "", "hel", "lo", "", "\uFFFDok", ""}));
}

TEST_F(ClientConsoleTest, ANulInABurstHidesOnlyTheRestOfItsLine)
{
    using namespace std::string_literals;
    ScriptedServer server;
    connectClient(server.port());
    auto peer = server.accept();
    const qsizetype before = log().size();
    // The s suffix keeps the whole length. As a plain literal the text would end at the NUL, and
    // the second line would not be sent.
    peer.sendAll("220 ready\0 for you\r\n250 ok\r\n"s, net::Deadline::after(5s));
    ASSERT_TRUE(waitForLogLine("250 ok"));
    EXPECT_EQ(log().mid(before), (QStringList{"220 ready", "250 ok", ""}));
}

TEST_F(ClientConsoleTest, AServerThatClosesIsNotLoggedAndTheNextConnectStartsAfresh)
{
    ScriptedServer server;
    connectClient(server.port());
    {
        // The connection lives in this inner scope, so leaving it closes the server's side while
        // the client has not disconnected.
        auto peer = server.accept();
        peer.sendAll("bye\r\n", net::Deadline::after(5s));
    }
    ASSERT_TRUE(waitForLogLine("bye"));
    const QStringList afterClose = log();
    // With the server gone there is nothing to disconnect, so the click logs nothing.
    form.Button21->click();
    EXPECT_EQ(log(), afterClose);
    EXPECT_EQ(state(), "已連接伺服器");

    connectClient(server.port());
    // Succeeds only if the client opened a second connection. The line "已連上伺服器" is logged again
    // too, which a connect on a live connection does not do.
    auto peer = server.accept();
    EXPECT_EQ(log().mid(afterClose.size()),
              (QStringList{"已連上伺服器", "已連接伺服器", endpointLine("127.0.0.1", server.port())}));
    peer.sendAll("fresh\r\n", net::Deadline::after(5s));
    ASSERT_TRUE(waitForLogLine("fresh"));
    QCoreApplication::processEvents();
    // One entry means that no reader left over from the first connection handles the new one's
    // data.
    EXPECT_EQ(log().count("fresh"), 1);
}

TEST_F(ClientConsoleTest, SendsTheFieldExactlyAsTypedWithCrLf)
{
    ScriptedServer server;
    connectClient(server.port());
    auto peer = server.accept();
    const qsizetype before = log().size();
    for (const QString text : {"ehlo localhost", "", "  spaced  ", "中文 text"}) {
        SCOPED_TRACE(text.toStdString());
        send(text);
        // Length is counted in bytes, not characters: "中文 text" is 11 bytes in UTF-8 and 13 with
        // the line end. The empty text sends just the two bytes of the line end.
        const std::string expected = utf8(text) + "\r\n";
        EXPECT_EQ(receiveExactly(peer, expected.size()), expected);
    }
    // The client does not log what it sends.
    EXPECT_EQ(log().size(), before);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ClientConsoleTest, ASendBeforeAnyConnectionReportsIt)
{
    // Fails like a send after a disconnect: a box, and nothing in the log.
    send(QStringLiteral("ehlo localhost"));
    EXPECT_EQ(boxes, QStringList{"Not connected."});
    EXPECT_TRUE(log().isEmpty());
}

}  // namespace
