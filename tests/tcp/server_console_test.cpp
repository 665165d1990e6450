// The server console through its buttons, with real clients on loopback.

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "platform/date_time_text.h"
#include "tcp/console_texts.h"

using namespace tcp_testing;

namespace {

// Clients read raw bytes, so expected answers are turned into UTF-8 before the comparison.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

const QString kAddress = QStringLiteral("127.0.0.1");

// Drives the form's buttons and compares its log and message boxes with expected texts. The line
// helpers take date and time from fixedNow(), so log lines can be compared whole. Server threads
// log in their own time, so tests wait for a line before they compare what follows it.
class ServerConsoleTest : public TcpConsoleTest {
protected:
    QString time() const { return platform::timeText(fixedNow()); }
    QString date() const { return platform::dateText(fixedNow()); }
    // The start line has the date before the time; the stop, accept and gone lines have the time
    // first.
    QString startLine() const { return ">" + date() + time() + "，啟動伺服器："; }
    QString stopLine() const { return "關閉伺服器：" + time() + "，" + date(); }
    QString acceptLine(const QString& peer = kAddress) const { return peer + " 連線: " + time() + "，" + date(); }
    QString goneLine(const QString& peer = kAddress) const { return peer + " 斷線: " + time() + "，" + date(); }

    // A client that has read its greeting and whose accept line is logged.
    std::unique_ptr<RawClient> greetedClient(quint16 port, const std::string& address = "127.0.0.1")
    {
        const QString peer = QString::fromStdString(address);
        // Clients from one address share the same accept text, so the count before connecting
        // tells this client's line from earlier ones. Waiting for it also fixes its place in the
        // log before the test goes on.
        const qsizetype accepted = log().count(acceptLine(peer));
        auto client = std::make_unique<RawClient>(port, address);
        EXPECT_EQ(client->readLine(), utf8("chinese中文" + peer + "連線"));
        EXPECT_TRUE(waitUntil([&] { return log().count(acceptLine(peer)) == accepted + 1; }));
        return client;
    }

    // Lets every line handed over so far reach the log.
    void appendHandedOver()
    {
        // A second round catches what the first may have queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(ServerConsoleTest, StartsOnAPickedPortAndGreetsEachClient)
{
    // Port 0 lets the system pick a free port, and the number it picked comes back from
    // startServer().
    const quint16 port = startServer(QStringLiteral("0"));
    ASSERT_NE(port, 0);
    // No line names the port.
    EXPECT_EQ(log(), QStringList{startLine()});
    auto client = greetedClient(port);
    EXPECT_EQ(log(), (QStringList{startLine(), acceptLine()}));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ServerConsoleTest, LogsEveryLineAndAnswersIt)
{
    struct Case {
        const char* name;
        std::string sent;
        QString logged;
    };
    // The literal is split after \xff because b is a hex digit and would be read as part of the
    // escape. The NUL row passes its length, 7 bytes with CR LF, since a string built from the
    // bare literal would end at the NUL.
    const std::vector<Case> cases = {
        {"CR LF", "abc\r\n", "abc"},
        {"bare LF", "abc\n", "abc"},
        {"empty line", "\r\n", ""},
        {"empty line, bare LF", "\n", ""},
        {"UTF-8", "ehlo 中文\r\n", "ehlo 中文"},
        {"blanks kept", "  two  words \r\n", "  two  words "},
        {"bytes that are not UTF-8", "a\xff" "b\xc3\r\n", "a\uFFFDb\uFFFD"},
        {"a NUL ends what the log shows", std::string("ab\0cd\r\n", 7), "ab"},
    };
    const quint16 port = startServer();
    auto client = greetedClient(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = log().size();
        client->send(c.sent);
        EXPECT_EQ(client->readLine(), utf8("Welcome歡迎127.0.0.1 連線"));
        ASSERT_TRUE(waitUntil([&] { return log().size() > before; }));
        // Takes all that was logged since the send, so a line split in two or cut short fails as
        // well.
        EXPECT_EQ(log().mid(before), QStringList{c.logged});
    }
}

TEST_F(ServerConsoleTest, AnUnterminatedLastLineIsNeverLogged)
{
    const quint16 port = startServer();
    auto client = greetedClient(port);
    client->send("one\r\nhalf a li");
    // The answer shows that "one" was read, so the close that follows cuts off just the half line.
    EXPECT_EQ(client->readLine(), utf8("Welcome歡迎127.0.0.1 連線"));
    client->connection().close();
    ASSERT_TRUE(waitForLogLine(goneLine()));
    EXPECT_EQ(log(), (QStringList{startLine(), acceptLine(), "one", goneLine()}));
}

TEST_F(ServerConsoleTest, AnOverlongLineEndsOnlyItsConnection)
{
    struct Case {
        const char* name;
        std::string sent;
        bool accepted;
    };
    // The limit is 16384 bytes before the LF, with a CR counted in: 16383 + CR is 16384 and
    // passes, 16384 + CR is 16385 and ends the connection. Refused rows are made of z, so one
    // search of the log at the end finds any trace of them.
    const std::vector<Case> cases = {
        {"16383 bytes and CR LF", std::string(16383, 'x') + "\r\n", true},
        {"16384 bytes and LF", std::string(16384, 'y') + "\n", true},
        {"16384 bytes and CR LF", std::string(16384, 'z') + "\r\n", false},
        {"16385 bytes and LF", std::string(16385, 'z') + "\n", false},
        {"no line end at all", std::string(40000, 'z'), false},
    };
    const quint16 port = startServer();
    auto bystander = greetedClient(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = greetedClient(port);
        const qsizetype gone = log().count(goneLine());
        try {
            client->send(c.sent);
        } catch (const platform::NetworkError&) {
            // The server may end an overlong line's connection while the
            // rest of it is still being sent.
            EXPECT_FALSE(c.accepted);
        }
        if (c.accepted) {
            EXPECT_EQ(client->readLine(), utf8("Welcome歡迎127.0.0.1 連線"));
            const std::string text = c.sent.substr(0, c.sent.find_first_of("\r\n"));
            EXPECT_TRUE(waitForLogLine(QString::fromStdString(text)));
        } else {
            EXPECT_TRUE(client->closedByServer());
            EXPECT_TRUE(waitUntil([&] { return log().count(goneLine()) == gone + 1; }));
        }
        // Another client's exchange after each row shows that the server still serves the rest.
        bystander->send("still here\r\n");
        EXPECT_EQ(bystander->readLine(), utf8("Welcome歡迎127.0.0.1 連線"));
    }
    for (const QString& line : log()) EXPECT_FALSE(line.contains(QLatin1Char('z')));
}

TEST_F(ServerConsoleTest, TwoClientsLinesReachTheLogInArrivalOrder)
{
    const quint16 port = startServer();
    auto first = greetedClient(port);
    auto second = greetedClient(port);
    const std::string answer = utf8("Welcome歡迎127.0.0.1 連線");
    const std::vector<std::pair<RawClient*, std::string>> turns = {
        {first.get(), "first 1"}, {second.get(), "second 1"}, {second.get(), "second 2"}, {first.get(), "first 2"}};
    for (const auto& [client, line] : turns) {
        client->send(line + "\r\n");
        // Waiting for the answer before the next turn fixes the arrival order; sent at once, lines
        // on two connections could be read in either order.
        EXPECT_EQ(client->readLine(), answer);
    }
    ASSERT_TRUE(waitForLogLine("first 2"));
    // Skips the start line and the two accept lines.
    EXPECT_EQ(log().mid(3), (QStringList{"first 1", "second 1", "second 2", "first 2"}));
}

TEST_F(ServerConsoleTest, AnIPv6ClientIsNamedByItsIPv6Address)
{
    if (!platform::hostHasIPv6()) GTEST_SKIP() << "no IPv6 on this host";
    const quint16 port = startServer();
    auto client = greetedClient(port, "::1");
    client->send("over six\r\n");
    EXPECT_EQ(client->readLine(), utf8("Welcome歡迎::1 連線"));
    EXPECT_TRUE(waitForLogLine("over six"));
}

TEST_F(ServerConsoleTest, ClientsThatMisbehaveEndOnlyTheirOwnConnection)
{
    const quint16 port = startServer();
    auto good = greetedClient(port);
    auto silent = greetedClient(port);
    auto halfLine = greetedClient(port);
    halfLine->send("half a li");
    halfLine->connection().close();
    auto reset = greetedClient(port);
    reset->connection().abort();
    // One client left by closing and one by aborting; their gone lines are the same text, hence
    // the count of 2.
    ASSERT_TRUE(waitUntil([&] { return log().count(goneLine()) == 2; }));

    good->send("still served\r\n");
    EXPECT_EQ(good->readLine(), utf8("Welcome歡迎127.0.0.1 連線"));
    EXPECT_TRUE(waitForLogLine("still served"));
    for (const QString& line : log()) EXPECT_FALSE(line.contains("half"));

    // The silent one is still there: it gets the notice.
    stopServer();
    EXPECT_EQ(silent->readLine(), "Attention! Server going to shutdown!");
    EXPECT_TRUE(silent->closedByServer());
}

TEST_F(ServerConsoleTest, StopWarnsAConnectedClientAndClosesItWithoutAGoneLine)
{
    const quint16 port = startServer();
    auto client = greetedClient(port);
    stopServer();
    EXPECT_EQ(client->readLine(), "Attention! Server going to shutdown!");
    EXPECT_TRUE(client->closedByServer());
    // Gives a gone line, if there were one, the chance to show up before the log is compared.
    appendHandedOver();
    EXPECT_EQ(log(), (QStringList{startLine(), acceptLine(), stopLine()}));
    EXPECT_EQ(form.tcpServerPort(), 0);
    // Braces matter: as a statement, RawClient(port) would declare a variable named port and not
    // connect.
    EXPECT_THROW(RawClient{port}, platform::NetworkError);
}

TEST_F(ServerConsoleTest, AClientLeavingDuringTheWaitIsLoggedAfterTheStopLine)
{
    const quint16 port = startServer();
    auto client = greetedClient(port);
    // stopServer() holds up the test thread while it waits for clients, so the client has to read
    // the notice and leave from a thread of its own.
    std::thread leaver([&] {
        EXPECT_EQ(client->readLine(), "Attention! Server going to shutdown!");
        client->connection().close();
    });
    stopServer();
    leaver.join();
    // The gone line is appended when events run, which puts it behind the stop line.
    appendHandedOver();
    EXPECT_EQ(log(), (QStringList{startLine(), acceptLine(), stopLine(), goneLine()}));
}

TEST_F(ServerConsoleTest, StartsAgainOnTheNewPortAfterAStop)
{
    const quint16 firstPort = startServer();
    stopServer();
    const quint16 secondPort = freePort();
    ASSERT_NE(secondPort, firstPort);
    EXPECT_EQ(startServer(QString::number(secondPort)), secondPort);
    auto client = greetedClient(secondPort);
    // The first listener must be gone, not just joined by the second.
    EXPECT_THROW(RawClient{firstPort}, platform::NetworkError);
    EXPECT_EQ(log(), (QStringList{startLine(), stopLine(), startLine(), acceptLine()}));
}

TEST_F(ServerConsoleTest, StartWhileRunningAndStopWhileStoppedOnlyShowABox)
{
    stopServer();
    EXPECT_EQ(boxes, QStringList{"伺服器已經關閉"});
    const quint16 port = startServer();
    boxes.clear();
    // A different port in the field makes it visible if the second click binds anew:
    // tcpServerPort() would change.
    form.Edit10->setText(QString::number(freePort()));
    form.Button22->click();
    EXPECT_EQ(boxes, QStringList{"伺服器已經啟動"});
    EXPECT_EQ(form.tcpServerPort(), port);
    stopServer();
    boxes.clear();
    stopServer();
    EXPECT_EQ(boxes, QStringList{"伺服器已經關閉"});
    EXPECT_EQ(log(), (QStringList{startLine(), stopLine()}));
}

TEST_F(ServerConsoleTest, APortTextThatIsNotAnIntegerStartsNothing)
{
    // The last text is digits alone but exceeds 32 bits; it gets the same message as the malformed
    // ones.
    for (const QString text : {"51a", "", "5 1", "99999999999"}) {
        SCOPED_TRACE(text.toStdString());
        boxes.clear();
        startServer(text);
        EXPECT_EQ(boxes, QStringList{"'" + text + "' is not a valid integer value"});
        EXPECT_EQ(form.tcpServerPort(), 0);
    }
    // A failed start must leave the console in its stopped state, so Stop answers as if nothing
    // had been tried.
    boxes.clear();
    stopServer();
    EXPECT_EQ(boxes, QStringList{"伺服器已經關閉"});
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ServerConsoleTest, APortInUseLeavesNoListenerOpen)
{
    // Held until the end of the test, so the port stays taken while the server tries it.
    const auto takenOnIPv4 = platform::TcpListener::listen(platform::AddressFamily::IPv4, 0, 1);
    startServer(QString::number(takenOnIPv4.port()));
    EXPECT_EQ(boxes, QStringList{"Could not bind socket. Address and port are already in use."});
    EXPECT_EQ(form.tcpServerPort(), 0);
    EXPECT_TRUE(log().isEmpty());

    if (platform::hostHasIPv6()) {
        // The IPv4 listener opens first and must be closed again.
        const quint16 port = freePort();
        // A listener on IPv6 alone gives a port whose IPv4 bind succeeds and whose IPv6 bind
        // fails.
        const auto takenOnIPv6 = platform::TcpListener::listen(platform::AddressFamily::IPv6, port, 1);
        boxes.clear();
        startServer(QString::number(port));
        EXPECT_EQ(boxes, QStringList{"Could not bind socket. Address and port are already in use."});
        // Binding the same IPv4 port again works only if the server let go of it.
        EXPECT_NO_THROW(platform::TcpListener::listen(platform::AddressFamily::IPv4, port, 1));
    }
    boxes.clear();
    stopServer();
    EXPECT_EQ(boxes, QStringList{"伺服器已經關閉"});
    EXPECT_TRUE(log().isEmpty());
}

}  // namespace
