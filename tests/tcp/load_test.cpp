// Many clients at once: every line logged once, every client answered, and
// after the stop nothing is left behind.

#include <QDir>
#include <QHash>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <thread>
#include <vector>

#include "console_fixture.h"

using namespace tcp_testing;

namespace {

int entriesIn(const char* folder)
{
    return static_cast<int>(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

using LoadTest = TcpConsoleTest;

TEST_F(LoadTest, TwoHundredClientsSendingFortyFiveLinesEach)
{
    // The window keeps the newest 10,000 log entries: the load stays below
    // that so every line can be found there.
    constexpr int kClients = 200;
    constexpr int kLines = 45;
    const auto started = std::chrono::steady_clock::now();
    const int threadsBefore = entriesIn("/proc/self/task");
    const int descriptorsBefore = entriesIn("/proc/self/fd");

    const quint16 port = startServer();
    // All connected at once before any sends a line. Each waits for its
    // greeting before the next connects: a burst of connects faster than
    // threads start would overflow the backlog of 15, and the system would
    // retry the dropped ones a second later.
    std::vector<std::unique_ptr<RawClient>> clients;
    int greeted = 0;
    for (int c = 0; c < kClients; ++c) {
        clients.push_back(std::make_unique<RawClient>(port));
        if (clients.back()->readLine() == "chinese中文127.0.0.1連線") ++greeted;
    }
    EXPECT_EQ(greeted, kClients);

    const std::string answer = QStringLiteral("Welcome歡迎127.0.0.1 連線").toUtf8().toStdString();
    std::atomic<int> answered{0};
    std::vector<std::thread> talkers;
    for (int c = 0; c < kClients; ++c)
        talkers.emplace_back([&, c] {
            RawClient& client = *clients[c];
            for (int l = 0; l < kLines; ++l) client.send("client " + std::to_string(c) + " line " + std::to_string(l) + "\r\n");
            for (int l = 0; l < kLines; ++l)
                if (client.readLine() == answer) ++answered;
        });
    for (std::thread& talker : talkers) talker.join();
    EXPECT_EQ(answered, kClients * kLines);

    // The start line, an accept line per client, every line.
    const int expectedEntries = 1 + kClients + kClients * kLines;
    ASSERT_TRUE(waitUntil([&] { return form.Memo1->document()->blockCount() >= expectedEntries; },
                          std::chrono::seconds(30)));
    QHash<QString, int> logged;
    for (const QString& line : log()) ++logged[line];
    for (int c = 0; c < kClients; ++c)
        for (int l = 0; l < kLines; ++l)
            ASSERT_EQ(logged.value(QStringLiteral("client %1 line %2").arg(c).arg(l)), 1) << c << " " << l;

    stopServer();
    for (auto& client : clients) {
        EXPECT_EQ(client->readLine(), "Attention! Server going to shutdown!");
        EXPECT_TRUE(client->closedByServer());
    }
    clients.clear();
    EXPECT_EQ(entriesIn("/proc/self/task"), threadsBefore);
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptorsBefore);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
