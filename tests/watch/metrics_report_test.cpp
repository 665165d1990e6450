// The node_exporter textfile: its text, where it goes, and its replacement
// in one step while others read it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "platform/replace_file.h"
#include "platform/shutdown.h"
#include "support/temp_world.h"
#include "support/scoped_env.h"
#include "watch/metrics_report.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempFolder;
using namespace std::chrono_literals;

// Seconds since the epoch with their fraction, the same unit as the report's timestamps, so the
// two can be compared directly.
double unixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The samples of a textfile, by metric name; comments must be HELP or TYPE.
std::map<QString, double> samples(const QByteArray& text)
{
    std::map<QString, double> values;
    for (const QByteArray& line : text.split('\n')) {
        // The final newline leaves an empty last piece, skipped here. A comment of another kind
        // falls through and fails as a sample, by its number of parts or by its value.
        if (line.isEmpty() || line.startsWith("# HELP ") || line.startsWith("# TYPE ")) continue;
        const QList<QByteArray> parts = line.split(' ');
        EXPECT_EQ(parts.size(), 2) << line.toStdString();
        // EXPECT_EQ only records the failure and goes on, so this keeps parts[1] from being read
        // where there is none.
        if (parts.size() != 2) continue;
        bool ok = false;
        values[QString::fromLatin1(parts[0])] = parts[1].toDouble(&ok);
        EXPECT_TRUE(ok) << line.toStdString();
    }
    return values;
}

// A file that cannot be opened gives the same empty text as an empty one. samples() turns that
// into an empty map, in which a lookup by [] reads 0.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(MetricsText, EveryMetricWithItsTypeAndValue)
{
    watch::MetricsState state;
    // The two flags differ on purpose: monitoring must come out as 1 and the early check as 0, so
    // swapping them in the text would fail.
    state.facts = watch::CheckFacts{12, true, false};
    state.infected = true;
    state.powerOffRequests = 2;
    // A quarter second has an exact binary form, so the value can be compared for equality after
    // its trip through text, provided the fraction is written out.
    state.lastCheck = 1780000000.25;
    state.lastReport = 1780000003;
    const QByteArray text = watch::metricsText(state);
    const std::map<QString, double> expected = {
        {"quenvard_last_check_timestamp_seconds", 1780000000.25},
        {"quenvard_last_report_timestamp_seconds", 1780000003},
        {"quenvard_bait_files_watched", 12},
        {"quenvard_monitoring", 1},
        {"quenvard_early_check_covers_all", 0},
        {"quenvard_infected", 1},
        {"quenvard_poweroff_requests_total", 2},
    };
    // Comparing whole maps also fails on a metric that is missing or one that is not listed here;
    // a new metric needs a row above.
    EXPECT_EQ(samples(text), expected);
    for (const auto& [name, value] : expected) {
        // The name decides the expected type: quenvard_poweroff_requests_total must be a counter,
        // quenvard_infected a gauge.
        const char* type = name.endsWith("_total") ? "counter" : "gauge";
        EXPECT_TRUE(text.contains(("# TYPE " + name + ' ' + type + '\n').toLatin1())) << name.toStdString();
        EXPECT_TRUE(text.contains(("# HELP " + name + ' ').toLatin1())) << name.toStdString();
    }
    // A timestamp keeps its digits: no exponent form that loses the seconds.
    EXPECT_TRUE(text.contains("\nquenvard_last_report_timestamp_seconds 1780000003\n"));
    EXPECT_TRUE(text.endsWith('\n'));
}

TEST(MetricsFolder, TheSettingOrNodeExportersFolderWhereItExists)
{
    {
        ScopedEnv set("QUENVARD_METRICS_DIR", "/some/folder");
        EXPECT_EQ(watch::metricsFolder(), "/some/folder");
    }
    {
        ScopedEnv empty("QUENVARD_METRICS_DIR", "");
        EXPECT_EQ(watch::metricsFolder(), "");  // refused: no file
    }
    ScopedEnv any("QUENVARD_METRICS_DIR", "");
    // Unset is a different case from empty: empty means no file, while unset falls back to
    // node_exporter's folder. What to expect then depends on whether the machine running the test
    // has that folder.
    qunsetenv("QUENVARD_METRICS_DIR");
    const bool debianFolder = QFileInfo(watch::kNodeExporterTextfileFolder).isDir();
    EXPECT_EQ(watch::metricsFolder(), debianFolder ? watch::kNodeExporterTextfileFolder : QString());
}

class Report : public ::testing::Test {
protected:
    TempFolder folder;
    QStringList errors;
    // The callback holds this, so a report must not outlive the fixture. The tests keep theirs as
    // locals, which end before it does.
    std::function<void(const QString&)> collect() { return [this](const QString& error) { errors << error; }; }
    QString file() const { return folder.file("quenvard.prom"); }
};

TEST_F(Report, WrittenAtOnceThenAfterEveryCheckAndChange)
{
    const double start = unixNow();
    watch::MetricsReport report(folder.path(), collect());
    EXPECT_EQ(report.filePath(), file());
    auto values = samples(readAll(file()));
    EXPECT_EQ(values["quenvard_last_check_timestamp_seconds"], 0);  // no check yet
    EXPECT_EQ(values["quenvard_monitoring"], 0);
    // The second of slack lets a stamp in whole seconds pass too: with a start of 100.9, a stamp
    // of 100 is still above 99.9.
    EXPECT_GE(values["quenvard_last_report_timestamp_seconds"], start - 1);

    // The file is read right after each call with no wait between, so a call has to finish its
    // write before it returns.
    report.checkDone(watch::CheckFacts{3, true, true});
    values = samples(readAll(file()));
    EXPECT_EQ(values["quenvard_bait_files_watched"], 3);
    EXPECT_EQ(values["quenvard_monitoring"], 1);
    EXPECT_EQ(values["quenvard_early_check_covers_all"], 1);
    EXPECT_EQ(values["quenvard_infected"], 0);
    EXPECT_GE(values["quenvard_last_check_timestamp_seconds"], start - 1);
    EXPECT_LE(values["quenvard_last_check_timestamp_seconds"], unixNow() + 1);

    report.setMonitoring(false);
    values = samples(readAll(file()));
    EXPECT_EQ(values["quenvard_monitoring"], 0);
    EXPECT_EQ(values["quenvard_bait_files_watched"], 3);  // the rest stays

    // Compared with the platform's own count instead of 0, since that count does not belong to
    // this report. Taken before setInfected(), it also shows that reporting an infection adds no
    // request to the written number.
    const int requests = platform::powerOffRequestsMade();
    report.setInfected();
    values = samples(readAll(file()));
    EXPECT_EQ(values["quenvard_infected"], 1);
    EXPECT_EQ(values["quenvard_poweroff_requests_total"], requests);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // Only the file itself: no temp file stays behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"quenvard.prom"});
    EXPECT_EQ(QFileInfo(file()).permissions() & QFile::ReadOther, QFile::ReadOther);  // node_exporter reads it
}

// Tells the two timestamps apart: the heartbeat moves the report's time forward, while the time of
// the last check stays, so a reader can notice that checks have stopped although the process
// lives.
TEST_F(Report, RenewedByTheHeartbeatWhileNoCheckRuns)
{
    watch::MetricsReport report(folder.path(), collect(), 50ms);
    report.checkDone(watch::CheckFacts{1, false, true});
    const double checked = samples(readAll(file()))["quenvard_last_check_timestamp_seconds"];
    const double firstReport = samples(readAll(file()))["quenvard_last_report_timestamp_seconds"];
    // Room for about eight beats of 50 ms, so a slow machine still gets one in. As the whole wait
    // is under a second, the growth expected below needs a report time with fractions.
    std::this_thread::sleep_for(400ms);
    const auto values = samples(readAll(file()));
    EXPECT_GT(values.at("quenvard_last_report_timestamp_seconds"), firstReport);
    EXPECT_EQ(values.at("quenvard_last_check_timestamp_seconds"), checked);
    EXPECT_EQ(values.at("quenvard_bait_files_watched"), 1);
}

TEST_F(Report, NoFolderWritesNothing)
{
    watch::MetricsReport report(QString(), collect(), 10ms);
    report.checkDone(watch::CheckFacts{1, true, true});
    report.setInfected();
    // Several 10 ms beats fall into this wait; having no folder must not count as a failed write
    // on any of them.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(report.filePath(), QString());
    EXPECT_TRUE(errors.isEmpty());
}

// Walks through failure, success and failure again, to show that a successful write is what makes
// the next failure worth telling.
TEST_F(Report, AFailureIsToldOnceUntilAWriteSucceeds)
{
    const QString missing = folder.file("not-yet");
    watch::MetricsReport report(missing, collect());
    report.checkDone(watch::CheckFacts{1, true, true});
    report.checkDone(watch::CheckFacts{1, true, true});
    // Three writes have failed by now, the constructor's and one for each check, yet one error was
    // told. ASSERT, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(missing + "/quenvard.prom")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("No such file or directory")) << errors[0].toStdString();

    ASSERT_TRUE(QDir().mkpath(missing));
    // The same report recovers once the folder exists; it needs no restart.
    report.checkDone(watch::CheckFacts{2, true, true});
    EXPECT_EQ(samples(readAll(missing + "/quenvard.prom"))["quenvard_bait_files_watched"], 2);
    ASSERT_TRUE(QDir(missing).removeRecursively());
    report.checkDone(watch::CheckFacts{1, true, true});
    EXPECT_EQ(errors.size(), 2);  // a new failure after a success is told again
}

// A reader (node_exporter) opening the file at any moment gets one whole
// text, never a part of one or a mix of two.
TEST(ReplaceFile, ReadersSeeTheOldOrTheNewNeverAPart)
{
    TempFolder folder;
    const QString path = folder.file("quenvard.prom");
    const QByteArray shortText = "short\n";
    const QByteArray longText = QByteArray(200000, 'x') + "\nend\n";
    // Written before the reader starts, as a missing file would read as empty text and count as
    // torn. For the same reason, a moment without the file during a later replacement is caught as
    // well.
    platform::replaceFile(path, shortText);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            const QByteArray seen = readAll(path);
            if (seen != shortText && seen != longText) ++torn;
            ++reads;
        }
    });
    // Even rounds write the long text and odd ones the short, so the last round, 399, leaves the
    // short text that the open file is expected to hold below. The great difference in length
    // makes a part or a mix easy to tell.
    for (int i = 0; i < 400; ++i) platform::replaceFile(path, i % 2 ? shortText : longText);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without a single read, the zero above would prove nothing.
    EXPECT_GT(reads.load(), 0);

    // The old file is replaced, not written over: an open one keeps its text.
    QFile open(path);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    // Nothing has been read through the open file yet, so the text it gives afterwards comes from
    // the old file itself and not from a buffer.
    platform::replaceFile(path, "new\n");
    EXPECT_EQ(open.readAll(), shortText);
    EXPECT_EQ(readAll(path), "new\n");
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoTempFile)
{
    TempFolder folder;
    const QString path = folder.file("quenvard.prom");
    platform::replaceFile(path, "old\n");
    // A folder where the file should be: the rename cannot replace it.
    const QString blocked = folder.mkdir("blocked.prom");
    EXPECT_THROW(platform::replaceFile(blocked, "new\n"), platform::ReplaceFileError);
    EXPECT_EQ(readAll(path), "old\n");
    // The blocked target lies in this same folder, but as a directory it is not listed among the
    // files. Hidden files are included so that a leftover temp file with a leading dot would show
    // up.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"quenvard.prom"});
}

}  // namespace
