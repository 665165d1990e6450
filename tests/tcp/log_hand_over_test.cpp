/*
 * Hands lines from worker threads to tcp::LogHandOver and checks when, where and in what order its
 * append callback runs. Handing over just queues a line; the callback runs later, when the UI
 * thread's event loop gets to it. The tests stand on that thread, so they join the workers first
 * and then run processEvents() or a loop, which is why the collected lists need no lock.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "tcp/log_hand_over.h"

namespace {

TEST(LogHandOver, AppendsEveryLineOnceInHandOverOrderOnTheUiThread)
{
    QStringList appended;
    std::vector<std::thread::id> appendingThreads;
    tcp::LogHandOver handOver([&](const QString& line) {
        appended << line;
        appendingThreads.push_back(std::this_thread::get_id());
    });
    const auto sink = handOver.sink();

    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) sink(QStringLiteral("%1:%2").arg(t).arg(i));
        });
    for (std::thread& thread : threads) thread.join();
    // Handing over never appends by itself: the UI thread does, later.
    EXPECT_TRUE(appended.isEmpty());

    QCoreApplication::processEvents();
    ASSERT_EQ(appended.size(), kThreads * kLines);
    // next[t] is the number expected next from thread t. Lines of different threads may mix
    // freely; within one thread 0, 1, 2 must follow on without a gap or repeat.
    std::vector<int> next(kThreads, 0);
    for (const QString& line : appended) {
        const int t = line.section(':', 0, 0).toInt();
        EXPECT_EQ(line.section(':', 1).toInt(), next[t]++) << "thread " << t;
    }
    for (const std::thread::id id : appendingThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(LogHandOver, KeepsTheOrderOfOneThreadAndTheUiThreadsOwnLinesFirst)
{
    QStringList appended;
    tcp::LogHandOver handOver([&](const QString& line) { appended << line; });
    // Joined before the UI thread logs, so both lines are already waiting when "own line" is
    // appended and still come after it.
    std::thread([&] {
        handOver.handOver("first");
        handOver.handOver("second");
    }).join();
    // The UI thread's own action goes on and logs directly.
    appended << "own line";
    QCoreApplication::processEvents();
    EXPECT_EQ(appended, (QStringList{"own line", "first", "second"}));
}

TEST(LogHandOver, LinesWaitWhileAnActionHasANestedLoopOpen)
{
    QStringList appended;
    tcp::LogHandOver handOver([&](const QString& line) { appended << line; });
    QStringList seenWhileTheBoxWasOpen;

    QEventLoop application;  // the program's own loop
    QTimer::singleShot(0, &application, [&] {
        // An action hands a line over, then opens a modal box (a nested
        // loop) that stays open a while before the user closes it.
        std::thread([&] { handOver.handOver("handed over"); }).join();
        QEventLoop box;
        // 300 ms of a running nested loop gives the waiting line ample chance to slip in, which
        // the copy taken after exec() would show.
        QTimer::singleShot(300, &box, &QEventLoop::quit);
        box.exec();
        seenWhileTheBoxWasOpen = appended;
        appended << "after the box";
    });
    QTimer poll;
    // Ends the loop once both lines are in; the 10 s timer below ends it as well if the
    // handed-over line does not come.
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        if (appended.size() == 2) application.quit();
    });
    poll.start(5);
    QTimer::singleShot(10000, &application, &QEventLoop::quit);
    application.exec();

    EXPECT_TRUE(seenWhileTheBoxWasOpen.isEmpty());
    EXPECT_EQ(appended, (QStringList{"after the box", "handed over"}));
}

TEST(LogHandOver, LinesPastTheBoundWhileTheUiThreadIsBusyAreDroppedAndCounted)
{
    QStringList appended;
    tcp::LogHandOver handOver([&](const QString& line) { appended << line; });
    struct Case {
        const char* name;
        qsizetype lineLength;
        qsizetype kept;
    };
    // Four lines of a quarter each fit the character bound and a fifth would pass it, hence 4 kept
    // in that case.
    const qsizetype quarter = tcp::kMaxWaitingCharacters / 4;
    const std::vector<Case> cases = {
        {"by lines", 3, tcp::kMaxWaitingLines},
        {"by characters", quarter, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appended.clear();
        // 25 lines too many in both cases, hence the 25 in the closing message, whichever bound
        // was hit.
        const qsizetype handed = c.kept + 25;
        std::thread([&] {
            for (qsizetype i = 0; i < handed; ++i)
                handOver.handOver(QString::number(i).leftJustified(c.lineLength, QLatin1Char('.')));
        }).join();
        QCoreApplication::processEvents();
        ASSERT_EQ(appended.size(), c.kept + 1);
        // The oldest lines are kept, in order; the count of the rest follows them.
        for (qsizetype i = 0; i < c.kept; ++i)
            ASSERT_EQ(appended[i], QString::number(i).leftJustified(c.lineLength, QLatin1Char('.'))) << i;
        EXPECT_EQ(appended.last(), QStringLiteral("紀錄過多，略過 25 行"));

        // Once the UI thread has taken them, lines are kept again.
        handOver.handOver("later");
        QCoreApplication::processEvents();
        EXPECT_EQ(appended.last(), "later");
    }
}

}  // namespace
