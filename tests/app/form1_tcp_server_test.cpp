// The server console through its buttons, with real clients on loopback.

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <atomic>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "platform/date_time_text.h"
#include "tcp/console_texts.h"
#include "tcp/log_budget.h"
#include "tcp/tcp_server.h"

using namespace tcp_testing;

namespace {

// Runs the server console through its start and stop buttons and compares three views of the same
// event: what a raw client reads, which lines stand in the log and which boxes appeared. Clients
// usually come from greetedClient, which waits for the accept line, so later log checks start from
// a known state. Expected log lines are built from the fixture's fixed time and can be compared
// whole. An answer on the socket does not prove that the matching log line has arrived, so tests
// wait for the line or run the event loop before comparing.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

const QString kAddress = QStringLiteral("127.0.0.1");

// Adds the expected log texts to the console fixture. Clients from the same address produce
// identical lines, so tests tell them apart by counting occurrences, not by searching for one.
class ServerConsoleTest : public TcpConsoleTest {
protected:
    QString time() const { return platform::timeText(fixedNow()); }
    QString date() const { return platform::dateText(fixedNow()); }
    // Here the date stands directly before the time, with no separator; the stop, accept and gone
    // lines put the time first and a full-width comma between the two.
    QString startLine() const { return ">" + date() + time() + "，啟動伺服器："; }
    QString stopLine() const { return "關閉伺服器：" + time() + "，" + date(); }
    QString acceptLine(const QString& peer = kAddress) const { return peer + " 連線: " + time() + "，" + date(); }
    QString goneLine(const QString& peer = kAddress) const { return peer + " 斷線: " + time() + "，" + date(); }

    // A client that has read its greeting and whose accept line is logged.
    std::unique_ptr<RawClient> greetedClient(quint16 port, const std::string& address = "127.0.0.1")
    {
        const QString peer = QString::fromStdString(address);
        // Counted before connecting, because earlier clients from this address have left the same
        // line. With two already logged, the wait below ends at three. Another client connecting
        // from the same address meanwhile would upset the count.
        const qsizetype accepted = log().count(acceptLine(peer));
        auto client = std::make_unique<RawClient>(port, address);
        EXPECT_EQ(client->readLine(), utf8("chinese中文" + peer + "連線"));
        EXPECT_TRUE(waitUntil([&] { return log().count(acceptLine(peer)) == accepted + 1; }));
        return client;
    }

    // Lets every line handed over so far reach the log.
    void appendHandedOver()
    {
        // Needed before an exact count or a comparison of the whole log: there an unwanted extra
        // line still waiting in the event queue would go unnoticed.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(ServerConsoleTest, StartsOnAPickedPortAndGreetsEachClient)
{
    // Port 0 lets the system pick a free port, so the port the clients need is the returned one,
    // not the text in the edit field.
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
    // The invalid bytes stand in two adjacent literals because "\xffb" would be read as one longer
    // hex escape. Both 0xff and the 0xc3 with no continuation byte become U+FFFD. The NUL case
    // passes its length, 7, since the string would otherwise end after "ab".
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
        // The answer may reach the client before the line reaches the log, so its arrival there
        // needs a wait of its own.
        ASSERT_TRUE(waitUntil([&] { return log().size() > before; }));
        EXPECT_EQ(log().mid(before), QStringList{c.logged});
    }
}

TEST_F(ServerConsoleTest, AnUnterminatedLastLineIsNeverLogged)
{
    const quint16 port = startServer();
    auto client = greetedClient(port);
    // Reading one answer shows that the first line was taken. The nine bytes after it have no line
    // end when the connection closes, so they must leave no trace between "one" and the gone line.
    client->send("one\r\nhalf a li");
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
    // The limit is 16384 bytes before the LF, and a CR counts towards it: 16383 bytes plus CR just
    // fit, while 16384 plus CR make 16385 and end the connection. Refused cases are filled with
    // 'z' so that the last check can look for any part of them in the log.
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
        // Taken afresh for each case, since the gone lines of earlier refused clients have the
        // same text.
        const qsizetype gone = log().count(goneLine());
        try {
            client->send(c.sent);
        } catch (const net::NetworkError&) {
            // The server may end an overlong line's connection while the
            // rest of it is still being sent.
            EXPECT_FALSE(c.accepted);
        }
        if (c.accepted) {
            EXPECT_EQ(client->readLine(), utf8("Welcome歡迎127.0.0.1 連線"));
            // Cuts the text at the first CR or LF, because the log shows a line without its line
            // end.
            const std::string text = c.sent.substr(0, c.sent.find_first_of("\r\n"));
            EXPECT_TRUE(waitForLogLine(QString::fromStdString(text)));
        } else {
            EXPECT_TRUE(client->closedByServer());
            EXPECT_TRUE(waitUntil([&] { return log().count(goneLine()) == gone + 1; }));
        }
        // A client connected since before the first case must still get its answer after each one,
        // whether or not that case closed its own connection.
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
        // Reading the answer before the next turn fixes the arrival order. If both clients sent
        // without waiting, their lines would travel over separate sockets and could arrive either
        // way round.
        client->send(line + "\r\n");
        EXPECT_EQ(client->readLine(), answer);
    }
    ASSERT_TRUE(waitForLogLine("first 2"));
    // Skips the start line and the two accept lines.
    EXPECT_EQ(log().mid(3), (QStringList{"first 1", "second 1", "second 2", "first 2"}));
}

TEST_F(ServerConsoleTest, ClosesTheClientPastTheLimitAtOnceAndLogsEachBurstOnce)
{
    const std::string greeting = utf8("chinese中文127.0.0.1連線");
    const QString refusedLine = "127.0.0.1 拒絕連線（連線已滿）: " + time() + "，" + date();
    const quint16 port = startServer();
    // Holding the clients here keeps their connections open and the places taken. Reading each
    // greeting confirms that the client was admitted before the next one connects.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t c = 0; c < tcp::kMaxConnections; ++c) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_EQ(clients.back()->readLine(), greeting) << c;
    }
    for (int late = 0; late < 3; ++late) {
        RawClient refused(port);
        EXPECT_TRUE(refused.closedByServer()) << late;
    }
    ASSERT_TRUE(waitForLogLine(refusedLine));
    // Three refusals should give one line. Waiting for the first is not enough, as a second could
    // still be on its way.
    appendHandedOver();
    EXPECT_EQ(log().count(refusedLine), 1);
    EXPECT_EQ(log().count(acceptLine()), static_cast<qsizetype>(tcp::kMaxConnections));
    clients.front()->send("the ones inside are served\r\n");
    EXPECT_EQ(clients.front()->readLine(), utf8("Welcome歡迎127.0.0.1 連線"));

    // A place frees: the next client gets it; past the limit again, a new
    // burst gets its own line.
    clients.back()->connection().close();
    clients.pop_back();
    // The gone line shows that the server has noticed the departure. Connecting before that could
    // find the server still full and get the new client refused.
    ASSERT_TRUE(waitForLogLine(goneLine()));
    clients.push_back(std::make_unique<RawClient>(port));
    EXPECT_EQ(clients.back()->readLine(), greeting);
    RawClient refused(port);
    EXPECT_TRUE(refused.closedByServer());
    // Admitting a client ended the first burst, so this single refusal brings the total to two
    // although four clients were turned away.
    EXPECT_TRUE(waitUntil([&] { return log().count(refusedLine) == 2; }));
    stopServer();
    // The greetings, and the first client's answer, have been read already, so the next line for
    // everyone is the shutdown notice.
    for (auto& client : clients) EXPECT_EQ(client->readLine(), "Attention! Server going to shutdown!");
}

TEST_F(ServerConsoleTest, AFloodReachesTheLogOnlyUpToTheClientsBudgetAndTheRestIsCounted)
{
    const std::string answer = utf8("Welcome歡迎127.0.0.1 連線");
    const quint16 port = startServer();
    auto flooder = greetedClient(port);
    auto bystander = greetedClient(port);
    constexpr int kBursts = 40;
    constexpr int kLinesPerBurst = 100;
    // 4000 lines of 1000 bytes make 4,000,000 bytes. At 65536 bytes a second, about 65 such lines
    // fit in one second's budget, so a fast flood must lose most of its log entries.
    constexpr int kLines = kBursts * kLinesPerBurst;
    const std::string line(999, 'x');  // 1000 bytes with its line end
    std::string burst;
    for (int l = 0; l < kLinesPerBurst; ++l) burst += line + "\n";

    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> answered{0};
    // Answers are read while the bursts are still being sent. With nobody reading, the socket
    // buffers could fill in both directions and leave the client and the server waiting for each
    // other.
    std::thread reader([&] {
        for (int l = 0; l < kLines; ++l)
            if (flooder->readLine() == answer) ++answered;
    });
    for (int b = 0; b < kBursts; ++b) flooder->send(burst);
    reader.join();
    // Another client has a budget of its own.
    bystander->send("calm\r\n");
    EXPECT_EQ(bystander->readLine(), answer);
    EXPECT_TRUE(waitForLogLine("calm"));

    // The flooder stays connected: the count of its last second comes once
    // that second is over.
    const QRegularExpression dropped(QStringLiteral("^127\\.0\\.0\\.1 超過每秒 65536 位元組的紀錄上限，略過 (\\d+) 位元組$"));
    uint64_t logged = 0;
    uint64_t counted = 0;
    // Recounts the whole log on each call. Logged lines count with their line end, 1000 bytes
    // each, and are added to the bytes reported as skipped; the sum reaches 4,000,000 only when
    // nothing was lost unreported.
    const auto tally = [&] {
        logged = counted = 0;
        for (const QString& entry : log()) {
            if (entry == QString::fromStdString(line)) logged += line.size() + 1;
            if (const auto match = dropped.match(entry); match.hasMatch()) counted += match.captured(1).toULongLong();
        }
        return logged + counted == uint64_t{kLines} * 1000;
    };
    EXPECT_TRUE(waitUntil(tally));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(answered, kLines) << "every line is answered, logged or not";
    EXPECT_GT(counted, 0U);
    // The seconds are rounded down, and a run can begin and end in the middle of a budget second.
    // A run of 3.4 seconds can touch five of them, hence 3 + 2 budgets.
    EXPECT_LE(logged, tcp::kLogBytesPerSecond * static_cast<uint64_t>(seconds.count() + 2));
    // The skipped count is in the log by now, so that second is over and the same client has
    // budget again.
    flooder->send("after the flood\r\n");
    EXPECT_EQ(flooder->readLine(), answer);
    EXPECT_TRUE(waitForLogLine("after the flood"));
}

TEST_F(ServerConsoleTest, AnIPv6ClientIsNamedByItsIPv6Address)
{
    if (!net::hostHasIPv6()) GTEST_SKIP() << "no IPv6 on this host";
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
    // One gone line is for the client that closed in mid-line, the other for the one that aborted.
    // The two remaining clients must not have added any.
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
    // A gone line for the client would be queued behind the stop line, so it is given the chance
    // to appear before the log is compared.
    appendHandedOver();
    EXPECT_EQ(log(), (QStringList{startLine(), acceptLine(), stopLine()}));
    EXPECT_EQ(form.tcpServerPort(), 0);
    EXPECT_THROW(RawClient{port}, net::NetworkError);
}

TEST_F(ServerConsoleTest, AClientLeavingDuringTheWaitIsLoggedAfterTheStopLine)
{
    const quint16 port = startServer();
    auto client = greetedClient(port);
    // stopServer keeps this thread busy, so the client has to read the notice and leave from
    // another one.
    std::thread leaver([&] {
        EXPECT_EQ(client->readLine(), "Attention! Server going to shutdown!");
        client->connection().close();
    });
    stopServer();
    leaver.join();
    appendHandedOver();
    EXPECT_EQ(log(), (QStringList{startLine(), acceptLine(), stopLine(), goneLine()}));
}

TEST_F(ServerConsoleTest, StartsAgainOnTheNewPortAfterAStop)
{
    const quint16 firstPort = startServer();
    stopServer();
    const quint16 secondPort = freePort();
    // A port released by the stop could be handed out again, and the check that the first port
    // refuses connections would then mean nothing.
    ASSERT_NE(secondPort, firstPort);
    EXPECT_EQ(startServer(QString::number(secondPort)), secondPort);
    auto client = greetedClient(secondPort);
    EXPECT_THROW(RawClient{firstPort}, net::NetworkError);
    EXPECT_EQ(log(), (QStringList{startLine(), stopLine(), startLine(), acceptLine()}));
}

TEST_F(ServerConsoleTest, StartWhileRunningAndStopWhileStoppedOnlyShowABox)
{
    stopServer();
    EXPECT_EQ(boxes, QStringList{"伺服器已經關閉"});
    const quint16 port = startServer();
    boxes.clear();
    // A different port is typed in so that a start wrongly carried out would show: the server must
    // keep its first port, and the log must gain no second start line.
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
    // The cases are a trailing letter, no text, a blank between digits and a number beyond the
    // 32-bit range. The box quotes the text just as it was typed.
    for (const QString text : {"51a", "", "5 1", "99999999999"}) {
        SCOPED_TRACE(text.toStdString());
        boxes.clear();
        startServer(text);
        EXPECT_EQ(boxes, QStringList{"'" + text + "' is not a valid integer value"});
        EXPECT_EQ(form.tcpServerPort(), 0);
    }
    boxes.clear();
    stopServer();
    EXPECT_EQ(boxes, QStringList{"伺服器已經關閉"});
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ServerConsoleTest, APortInUseLeavesNoListenerOpen)
{
    // The listener object holds the port for the rest of the test; a temporary would release it
    // before the server tries to bind.
    const auto takenOnIPv4 = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 1);
    startServer(QString::number(takenOnIPv4.port()));
    EXPECT_EQ(boxes, QStringList{"Could not bind socket. Address and port are already in use."});
    EXPECT_EQ(form.tcpServerPort(), 0);
    EXPECT_TRUE(log().isEmpty());

    if (net::hostHasIPv6()) {
        // The IPv4 listener opens first and must be closed again.
        const quint16 port = freePort();
        const auto takenOnIPv6 = net::TcpListener::listen(net::AddressFamily::IPv6, port, 1);
        boxes.clear();
        startServer(QString::number(port));
        EXPECT_EQ(boxes, QStringList{"Could not bind socket. Address and port are already in use."});
        // Binding the same port on IPv4 succeeds only if the failed start has released its own
        // IPv4 listener.
        EXPECT_NO_THROW(net::TcpListener::listen(net::AddressFamily::IPv4, port, 1));
    }
    boxes.clear();
    stopServer();
    EXPECT_EQ(boxes, QStringList{"伺服器已經關閉"});
    EXPECT_TRUE(log().isEmpty());
}

}  // namespace
