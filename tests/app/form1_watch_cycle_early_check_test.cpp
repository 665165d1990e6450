// The early check in-process on the offscreen platform, against real files,
// a real mail server on loopback and the test's own hive and shutdown record.
// Monitoring runs with a timer interval of an hour, so whatever answers a
// vanished file within the test can only be the early check.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/vcl_timer.h"
#include "mail/support/smtp_sink.h"
#include "support/activity_log.h"
#include "support/event_wait.h"
#include "support/infected_flag.h"
#include "support/temp_world.h"
#include "watch/watch_cycle.h"

namespace {

using testing_support::processEventsFor;

using testing_support::SmtpSink;
using testing_support::TempFolder;

// Checks that a vanished bait file is answered through file system events, and that harmless
// changes, a stopped monitor or the switched-off setting lead to no answer. The fixture writes
// bait files, then startMonitor fills the slots, builds the list and starts monitoring. A case
// changes files on disk and processes events until the shutdown record holds two requests or a
// time limit passes. The record, the infected flag and the environment variables outlive a form,
// so they are cleared between uses.
QString recordFile() { return testing_support::recordFile("QUENVARD_SHUTDOWN"); }
QStringList shutdownRequests() { return testing_support::recordLines("QUENVARD_SHUTDOWN"); }

using testing_support::infectedFlag;

// The watches this process holds, as the kernel lists them.
int inotifyWatches()
{
    int watches = 0;
    // The System filter is needed because these descriptors are links whose targets are not real
    // files, and Files alone would leave them out.
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System)) {
        // Compares only the end, since Qt turns the link's relative target into an absolute path
        // with the folder in front.
        if (!QFileInfo("/proc/self/fd/" + fd).symLinkTarget().endsWith("anon_inode:inotify")) continue;
        QFile info("/proc/self/fdinfo/" + fd);
        // The kernel writes one such line per watch, so a descriptor with three of them adds 3.
        // All inotify descriptors of the process are summed.
        if (info.open(QIODevice::ReadOnly)) watches += info.readAll().count("inotify wd:");
    }
    return watches;
}


class EarlyCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the case body from running, so no bait is removed unless
        // shutdown requests go to a record.
        ASSERT_TRUE(qgetenv("QUENVARD_SHUTDOWN").startsWith("record:")) << "run in a world of its own";
        QFile::remove(recordFile());
        testing_support::clearInfectedFlag();
        ASSERT_TRUE(sink.started());
        // The port is known only once the sink has started, and it must be set before the monitor
        // that will send mail.
        qputenv("QUENVARD_SMTP_PORT", QByteArray::number(sink.port()));
        baitFolder = bait.mkdir("bait");
        otherFolder = bait.mkdir("elsewhere");
        for (const char* name : {"a.docx", "b.xlsx", "c.pdf"}) bait.write(QStringLiteral("bait/") + name);
        startMonitor();
    }
    void TearDown() override { qunsetenv("QUENVARD_SMTP_PORT"); }

    // Also called again within a case to replace the form; the new form is built before the old
    // one is destroyed. Button56Click builds the list from the slots, and the long interval is in
    // place before Button27Click starts monitoring.
    void startMonitor()
    {
        form = std::make_unique<app::TForm1>(QStringList{"quenvard-monitor"});
        form->Edit2->setText("127.0.0.1");
        form->folderSlotEdits[0]->setText(baitFolder);
        form->Button56Click();
        form->Timer1->setInterval(3600 * 1000);
        form->Button27Click();
    }

    QStringList log() const { return testing_support::activityLogLines(form->Memo1->toPlainText()); }
    // A full answer is two lines, the power-off request and the shutdown command; one line alone
    // means it is still under way.
    bool answered() const { return shutdownRequests().size() >= 2; }

    SmtpSink sink;
    TempFolder bait;
    QString baitFolder, otherFolder;
    // Declared last and so destroyed first: the monitor is gone before the bait folder and the
    // mail server are.
    std::unique_ptr<app::TForm1> form;
};

TEST_F(EarlyCheck, AVanishedBaitFileIsAnsweredWithoutWaitingForTheTimer)
{
    struct Case {
        const char* what;
        std::function<bool(const QString&, const QString&)> change;
    };
    // Each change returns its own success, so a failed rename stops the case instead of running
    // into the time limit. QFile::rename refuses an existing target, which is why every row moves
    // the file to a different new name.
    const Case cases[] = {
        {"rename", [](const QString& p, const QString&) { return QFile::rename(p, p + "x"); }},
        {"extension change", [](const QString& p, const QString&) { return QFile::rename(p, p + ".encrypted"); }},
        {"deletion", [](const QString& p, const QString&) { return QFile::remove(p); }},
        {"move to another folder", [](const QString& p, const QString& other) { return QFile::rename(p, other + "/b.xlsx"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two lines left by the previous row would make answered() true at once, before anything
        // had happened.
        QFile::remove(recordFile());
        // The previous row took this file away; it must be back before startMonitor builds the new
        // list.
        bait.write("bait/b.xlsx");
        startMonitor();
        const QString target = baitFolder + "/b.xlsx";
        ASSERT_TRUE(c.change(target, otherFolder));
        processEventsFor(10000, [this] { return answered(); });
        QCoreApplication::processEvents();  // the window's parts, handed over before the requests

        ASSERT_EQ(shutdownRequests(), (QStringList{"power-off request", "shutdown command"}));
        const QStringList lines = log();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], "  " + target + QStringLiteral(" ==> 不存在！"));  // nothing logged before it
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("開始發送郵件..."))) << lines[1].toStdString();
        EXPECT_TRUE(infectedFlag().startsWith(target + QStringLiteral(" 中毒 Not Found! ")));
        EXPECT_FALSE(form->Timer1->enabled());  // monitoring off after the response
        EXPECT_TRUE(form->isVisible());
    }
}

TEST_F(EarlyCheck, SavingByRenameAndRewriteSetsNothingOff)
{
    const QString target = baitFolder + "/a.docx";
    // Until the next line writes the file anew, a.docx is missing from the folder, as it would be
    // after a real loss.
    ASSERT_TRUE(QFile::rename(target, target + ".bak"));
    bait.write("bait/a.docx", "the new content");
    // The absence of an answer cannot be waited for by condition, so the case allows a fixed time
    // for a wrong one to show up.
    processEventsFor(500);
    EXPECT_TRUE(shutdownRequests().isEmpty());
    EXPECT_TRUE(log().isEmpty());  // an early check that finds every file logs nothing
    EXPECT_TRUE(form->Timer1->enabled());
}

TEST_F(EarlyCheck, AFileNotOnTheListComingAndGoingSetsNothingOff)
{
    const QString added = bait.write("bait/new.tmp");
    // Lets the arrival be handled before the removal, so that both events are tried separately.
    processEventsFor(200);
    ASSERT_TRUE(QFile::remove(added));
    processEventsFor(500);
    EXPECT_TRUE(shutdownRequests().isEmpty());
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(EarlyCheck, EventsWhileStoppedStartNothing)
{
    form->Button40Click();
    ASSERT_TRUE(QFile::remove(baitFolder + "/c.pdf"));
    processEventsFor(500);
    EXPECT_TRUE(shutdownRequests().isEmpty());
    EXPECT_EQ(log(), QStringList{});
}

TEST_F(EarlyCheck, TheWatchesFollowTheSlots)
{
    // One watch for a folder, whatever its files, and one for each folder
    // above it. The watch takes a new list on its own thread.
    const int above = static_cast<int>(QDir(bait.path()).absolutePath().count('/')) + 1;
    // Returns a fresh count, so a timeout shows the number really reached in the failure message.
    const auto watchesBecome = [](int count) {
        processEventsFor(5000, [count] { return inotifyWatches() == count; });
        return inotifyWatches();
    };
    // With the temporary folder at /tmp/x, three folders lie above bait (/tmp/x, /tmp and /), so 4
    // watches are expected.
    ASSERT_EQ(watchesBecome(1 + above), 1 + above);
    const QString single = bait.write("elsewhere/single.doc");
    form->fileSlotEdits[0]->setText(single);
    form->Button56Click();
    // The folder elsewhere shares all its parents with bait, so it adds a single watch: 5 in the
    // same example.
    EXPECT_EQ(watchesBecome(2 + above), 2 + above);

    form->Button10Click();  // clears folder slot 1 and saves, which rebuilds the list
    EXPECT_EQ(watchesBecome(1 + above), 1 + above);
    // This folder has left the list, so losing a file in it must no longer count.
    ASSERT_TRUE(QFile::remove(baitFolder + "/a.docx"));
    processEventsFor(500);
    EXPECT_TRUE(shutdownRequests().isEmpty());
}

TEST(EarlyCheckSetting, ZeroSwitchesItOff)
{
    // Set before the form is built, so that it applies from the start, and unset at the end so
    // that later cases in this process do not inherit it.
    qputenv("QUENVARD_EARLY_CHECK", "0");
    TempFolder bait;
    const QString folder = bait.mkdir("bait");
    bait.write("bait/a.docx");
    app::TForm1 form{QStringList{"quenvard-monitor"}};
    form.folderSlotEdits[0]->setText(folder);
    form.Button56Click();
    form.Timer1->setInterval(3600 * 1000);
    form.Button27Click();
    // The count covers the whole process, so it also requires that no form of an earlier case
    // still holds a watch.
    EXPECT_EQ(inotifyWatches(), 0);
    ASSERT_TRUE(QFile::remove(folder + "/a.docx"));
    processEventsFor(500);
    EXPECT_TRUE(shutdownRequests().isEmpty());
    qunsetenv("QUENVARD_EARLY_CHECK");
}

}  // namespace
