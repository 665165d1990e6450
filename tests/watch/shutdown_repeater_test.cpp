// The repetition of a refused forced shutdown. The system's refusals are
// scripted here (a real bus would power the machine off when it accepts);
// the last case runs the real requests in their refusing record mode.

#include <QFile>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>

#include "platform/shutdown.h"
#include "support/temp_world.h"
#include "watch/shutdown_repeater.h"

namespace {

using namespace std::chrono_literals;
using platform::ShutdownResult;

// Answers each request with the next scripted result (the last one for ever)
// and keeps what was reported, in order.
struct Script {
    explicit Script(std::vector<ShutdownResult> scripted) : answers(std::move(scripted)) {}
    std::vector<ShutdownResult> answers;
    std::atomic<int> requests{0};
    std::mutex mutex;
    QStringList reports;

    ShutdownResult answer()
    {
        const int index = requests++;
        return answers[std::min<size_t>(index, answers.size() - 1)];
    }
    QStringList reported()
    {
        std::lock_guard lock(mutex);
        return reports;
    }
    watch::ShutdownRepeater repeater(std::chrono::milliseconds interval)
    {
        return watch::ShutdownRepeater([this] { return answer(); },
                                       [this](const QString& reason) {
                                           std::lock_guard lock(mutex);
                                           reports << reason;
                                       },
                                       interval);
    }
};

const ShutdownResult kAccepted{true, {}};
const ShutdownResult kDenied{false, "org.freedesktop.DBus.Error.AccessDenied: denied"};
const ShutdownResult kNoBus{false, "no system bus: not connected"};

// polkit started on demand answers after the requests returned: nothing is
// reported until the answer comes, and then only a refusal. The requests
// are repeated meanwhile; one of the repetition's still unanswered is
// reported as it stands.
TEST(ShutdownRepeater, AnAnswerThatComesLateIsReportedOnlyWhenItIsARefusal)
{
    const ShutdownResult pending{false, "no answer from the system bus yet", false};
    struct Case {
        const char* name;
        ShutdownResult late;
        QStringList reported;
    };
    const std::vector<Case> cases = {
        {"accepted late", kAccepted, {}},
        {"refused late", kDenied, {kDenied.reason}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script({pending, kAccepted});
        watch::ShutdownRepeater repeater = script.repeater(1h);
        const platform::LateShutdownAnswer late = repeater.lateAnswers();
        repeater.force();
        EXPECT_TRUE(script.reported().isEmpty());
        EXPECT_TRUE(repeater.repeating()) << "repeated in case no answer ever comes";
        late(c.late);
        EXPECT_EQ(script.reported(), c.reported);
    }

    Script script({pending});
    {
        watch::ShutdownRepeater repeater = script.repeater(20ms);
        repeater.force();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !script.reported().isEmpty(); }, 5000));
        EXPECT_EQ(script.reported(), QStringList{pending.reason});
    }
    // The repeater is gone: a late answer now reaches nobody.
    const auto afterwards = [&] {
        watch::ShutdownRepeater repeater = script.repeater(1h);
        return repeater.lateAnswers();
    }();
    afterwards(kDenied);
    EXPECT_EQ(script.reported(), QStringList{pending.reason});
}

TEST(ShutdownRepeater, AnAcceptedRequestIsNeitherReportedNorRepeated)
{
    Script script({kAccepted});
    {
        watch::ShutdownRepeater repeater = script.repeater(10ms);
        repeater.force();
        QTest::qWait(100);
        EXPECT_FALSE(repeater.repeating());
    }
    EXPECT_EQ(script.requests, 1);
    EXPECT_TRUE(script.reported().isEmpty());
}

TEST(ShutdownRepeater, ARefusalIsReportedAtOnceAndTheRequestsRepeatUntilTheEnd)
{
    Script script({kDenied});
    int requestsAtEnd = 0;
    {
        watch::ShutdownRepeater repeater = script.repeater(20ms);
        repeater.force();
        // Reported before force() returned, on the caller's thread.
        EXPECT_EQ(script.reported(), QStringList{kDenied.reason});
        EXPECT_TRUE(repeater.repeating());
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.requests >= 4; }, 5000));
        // The same reason again is not reported again.
        EXPECT_EQ(script.reported(), QStringList{kDenied.reason});
        requestsAtEnd = script.requests;
    }
    // Once the repeater is gone, nothing more is requested.
    const int afterEnd = script.requests;
    QTest::qWait(100);
    EXPECT_EQ(script.requests, afterEnd);
    EXPECT_LE(afterEnd - requestsAtEnd, 1);
}

TEST(ShutdownRepeater, EachNewReasonIsReportedAndARefusalAfterAnAcceptanceIsNewsAgain)
{
    Script script({kDenied, kDenied, kNoBus, kAccepted, kDenied});
    {
        watch::ShutdownRepeater repeater = script.repeater(10ms);
        repeater.force();
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.requests >= 7; }, 5000));
        // An accepted request does not end the repetition: the machine is
        // still up, so the next request goes out all the same.
        EXPECT_TRUE(repeater.repeating());
    }
    EXPECT_EQ(script.reported(), QStringList({kDenied.reason, kNoBus.reason, kDenied.reason}));
}

TEST(ShutdownRepeater, AnErrorOfTheRequestsReachesTheCallerAndWhileRepeatingIsTheReason)
{
    {
        watch::ShutdownRepeater failing([]() -> ShutdownResult { throw platform::ShutdownError("wrong setting"); },
                                        [](const QString&) {}, 10ms);
        EXPECT_THROW(failing.force(), platform::ShutdownError);
        EXPECT_FALSE(failing.repeating());
    }
    std::atomic<int> calls{0};
    std::mutex mutex;
    QStringList reports;
    watch::ShutdownRepeater repeater(
        [&]() -> ShutdownResult {
            if (calls++ == 0) return kDenied;
            throw platform::ShutdownError("Cannot write the shutdown record /x");
        },
        [&](const QString& r) {
            std::lock_guard lock(mutex);
            reports << r;
        },
        10ms);
    repeater.force();
    ASSERT_TRUE(QTest::qWaitFor([&] { std::lock_guard lock(mutex); return reports.size() >= 2; }, 5000));
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports, QStringList({kDenied.reason, "Cannot write the shutdown record /x"}));
}

TEST(ShutdownRepeater, TheRealRequestsRefusedByTheirSettingAreRepeatedBothInOrder)
{
    const QByteArray saved = qgetenv("QUENVARD_SHUTDOWN");
    ASSERT_TRUE(saved.startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
    testing_support::TempFolder folder;
    const QString record = folder.file("shutdown.record");
    qputenv("QUENVARD_SHUTDOWN", ("refuse:" + record).toLocal8Bit());
    QStringList reports;
    std::mutex mutex;
    {
        watch::ShutdownRepeater repeater([] { return platform::forceShutdown(); },
                                         [&](const QString& r) {
                                             std::lock_guard lock(mutex);
                                             reports << r;
                                         },
                                         20ms);
        repeater.force();
        auto lines = [&] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                                  : QStringList();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() >= 6; }, 5000));
        const QStringList seen = lines().mid(0, 6);
        EXPECT_EQ(seen, QStringList({"power-off request", "shutdown command", "power-off request", "shutdown command",
                                     "power-off request", "shutdown command"}));
    }
    qputenv("QUENVARD_SHUTDOWN", saved);
    EXPECT_EQ(reports, QStringList{"refused (QUENVARD_SHUTDOWN=refuse:FILE)"});
}

}  // namespace
