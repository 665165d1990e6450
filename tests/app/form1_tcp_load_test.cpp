// Many clients at once: every line logged once, every client answered, and
// after the stop nothing is left behind.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console_fixture.h"
#include "support/temp_world.h"

using namespace tcp_testing;

namespace {

int entriesIn(const char* folder)
{
    return static_cast<int>(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// The window keeps only the newest 10,000 entries, while every entry also
// goes to standard output as it is appended: that copy is where all of them
// can be counted.
class StandardOutputCapture {
public:
    explicit StandardOutputCapture(const QString& path) : path_(path)
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
    }
    ~StandardOutputCapture() { restore(); }
    // Gives standard output back and returns what was written meanwhile.
    QStringList restore()
    {
        if (saved_ < 0) return {};
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }

private:
    QString path_;
    int saved_ = -1;
};

using LoadTest = TcpConsoleTest;

TEST_F(LoadTest, TwoHundredClientsSendingAHundredLinesEach)
{
    constexpr int kClients = 200;
    constexpr int kLines = 100;
    const auto started = std::chrono::steady_clock::now();
    testing_support::TempFolder folder;
    StandardOutputCapture output(folder.file(QStringLiteral("stdout.txt")));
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

    const std::string answer = QStringLiteral("Welcome歡迎127.0.0.1 連線").toUtf8().toStdString();
    std::atomic<int> answered{0};
    std::vector<std::thread> talkers;
    for (int c = 0; c < kClients; ++c)
        talkers.emplace_back([&, c] {
            RawClient& client = *clients[c];
            for (int l = 0; l < kLines; ++l)
                client.send("client " + std::to_string(c) + " line " + std::to_string(l) + "\r\n");
            for (int l = 0; l < kLines; ++l)
                if (client.readLine() == answer) ++answered;
        });
    for (std::thread& talker : talkers) talker.join();
    // Each line was handed over before its answer went out, so every one
    // is waiting now and the UI thread appends them all in one go.
    QCoreApplication::processEvents();

    stopServer();
    int warned = 0;
    int closed = 0;
    for (auto& client : clients) {
        if (client->readLine() == "Attention! Server going to shutdown!") ++warned;
        if (client->closedByServer()) ++closed;
    }
    clients.clear();
    const int threadsAfter = entriesIn("/proc/self/task");
    const int descriptorsAfter = entriesIn("/proc/self/fd");
    const QStringList logged = output.restore();

    EXPECT_EQ(greeted, kClients);
    EXPECT_EQ(answered, kClients * kLines);
    QHash<QString, int> times;
    for (const QString& line : logged) ++times[line];
    for (int c = 0; c < kClients; ++c)
        for (int l = 0; l < kLines; ++l)
            ASSERT_EQ(times.value(QStringLiteral("client %1 line %2").arg(c).arg(l)), 1) << c << " " << l;
    EXPECT_EQ(warned, kClients);
    EXPECT_EQ(closed, kClients);
    EXPECT_EQ(threadsAfter, threadsBefore);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
