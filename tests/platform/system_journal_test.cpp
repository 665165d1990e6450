// Structured journal entries: their fields, the record mode, and a machine
// where no journal runs. Where one runs, an entry is read back from it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>
#include <systemd/sd-journal.h>

#include "guardlink/verbs.h"
#include "platform/system_journal.h"
#include "support/temp_world.h"
#include "support/scoped_env.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempFolder;

guardlink::Culprit culprit()
{
    // Each value differs from the others, so a field filled from the wrong member shows up in the
    // comparison.
    guardlink::Culprit c;
    c.id = "7";
    c.baitPath = "/home/a/docs/report.docx";
    c.pid = 4242;
    c.uid = 1000;
    c.user = "alice";
    c.exe = "/usr/bin/encryptor";
    c.commandLine = "encryptor -r /home/a";
    c.stopped = "process group 4242";
    return c;
}

QList<QJsonObject> recorded(const QString& file)
{
    QFile record(file);
    QList<QJsonObject> entries;
    if (!record.open(QIODevice::ReadOnly)) return entries;
    // One JSON object per line. A line that does not parse still adds an empty object, so the
    // entry count stays right and the field checks fail instead.
    for (const QByteArray& line : record.readAll().split('\n'))
        if (!line.isEmpty()) entries << QJsonDocument::fromJson(line).object();
    return entries;
}

TEST(SystemJournal, FieldsWithAndWithoutACulprit)
{
    const auto plain = platform::journalFields(platform::kDetectionMessageId, "line", "/b/a.docx");
    // The comparison is by position as well as content, so these five fields must come first and
    // in this order.
    const platform::JournalFields expected = {
        {"MESSAGE", "line"},
        {"MESSAGE_ID", "813a55118c3142379a549744dbf2a3ce"},
        {"PRIORITY", "1"},
        {"SYSLOG_IDENTIFIER", program_invocation_short_name},
        {"QUENVARD_BAIT_PATH", "/b/a.docx"},
    };
    EXPECT_EQ(plain, expected);

    const guardlink::Culprit held = culprit();
    const auto full = platform::journalFields(platform::kDetectionMessageId, "line", "/b/a.docx", held.journalFields());
    // This has to be an ASSERT: the std::equal call and the slice below step expected.size()
    // entries into full and would run past its end if it were shorter.
    ASSERT_EQ(full.size(), expected.size() + 6);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), full.begin()));
    const platform::JournalFields culpritFields(full.begin() + expected.size(), full.end());
    // What follows the five common fields is the culprit part, in this order. The expected first
    // value comes from description() itself, so its wording is not fixed here.
    EXPECT_EQ(culpritFields, (platform::JournalFields{
                                 {"QUENVARD_CULPRIT", held.description()},
                                 {"QUENVARD_CULPRIT_PID", "4242"},
                                 {"QUENVARD_CULPRIT_UID", "1000"},
                                 {"QUENVARD_CULPRIT_USER", "alice"},
                                 {"QUENVARD_CULPRIT_EXE", "/usr/bin/encryptor"},
                                 {"QUENVARD_CULPRIT_COMMAND_LINE", "encryptor -r /home/a"},
                             }));
    // Field names the journal takes: upper-case letters, digits, underscores,
    // not starting with an underscore (those are the journal's own).
    for (const auto& [name, value] : full) {
        EXPECT_NE(name.front(), '_') << name;
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos) << name;
    }
    // Compares the texts, not the pointers. A search by MESSAGE_ID could not tell the two kinds of
    // alert apart if they were equal.
    EXPECT_STRNE(platform::kDetectionMessageId, platform::kInfectedStartMessageId);
}

TEST(SystemJournal, RecordModeAppendsOneLinePerEntryAndKeepsLineEnds)
{
    TempFolder folder;
    const QString file = folder.file("journal.record");
    ScopedEnv mode("QUENVARD_JOURNAL", ("record:" + file).toUtf8());
    const guardlink::Culprit held = culprit();
    // The message and the path both hold a line end. It has to be escaped inside the JSON, because
    // recorded() splits the file at raw line ends and would otherwise find more than two entries.
    // The leading spaces must survive too.
    platform::journalAlert(platform::kDetectionMessageId, "  /b/x\ny ==> 不存在！", "/b/x\ny", held.journalFields());
    platform::journalAlert(platform::kInfectedStartMessageId, "/b/a 中毒 Not Found! 2026/3/5", "/b/a");
    const QList<QJsonObject> entries = recorded(file);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]["MESSAGE_ID"].toString(), platform::kDetectionMessageId);
    EXPECT_EQ(entries[0]["QUENVARD_BAIT_PATH"].toString(), "/b/x\ny");
    EXPECT_EQ(entries[0]["MESSAGE"].toString(), "  /b/x\ny ==> 不存在！");
    EXPECT_EQ(entries[0]["QUENVARD_CULPRIT_PID"].toString(), "4242");
    EXPECT_EQ(entries[1]["MESSAGE_ID"].toString(), platform::kInfectedStartMessageId);
    EXPECT_EQ(entries[1]["QUENVARD_BAIT_PATH"].toString(), "/b/a");
    // Uses contains() because reading a missing key would give the same empty text as a field
    // written empty.
    EXPECT_FALSE(entries[1].contains("QUENVARD_CULPRIT"));
}

TEST(SystemJournal, ARefusedSettingSendsNothing)
{
    TempFolder folder;
    // Unlike the shutdown setting, a refused journal setting does not throw. The last value names
    // a file in the folder behind a wrongly cased prefix, so accepting it would leave a file for
    // the check below to find.
    for (const QByteArray& value : {QByteArray(""), QByteArray("journal"), QByteArray("RECORD:") + folder.file("r").toUtf8()}) {
        ScopedEnv mode("QUENVARD_JOURNAL", value);
        EXPECT_NO_THROW(platform::journalAlert(platform::kDetectionMessageId, "line", "/b/a")) << value.toStdString();
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// The real path: sent to the journal where one runs and read back by its
// MESSAGE_ID and a path of this test's own; where none runs, lost at once
// without an error or a wait (the syslog line carries the alert alone).
TEST(SystemJournal, TheRealJournalOrNone)
{
    ScopedEnv mode("QUENVARD_JOURNAL", "");
    // The setting must be absent rather than empty, since an empty value is one of the refused
    // settings in the test above.
    qunsetenv("QUENVARD_JOURNAL");
    // A fresh UUID keeps entries left in the journal by earlier runs from matching.
    const QString path = "/nonexistent/quenvard-journal-test/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(platform::journalAlert(platform::kDetectionMessageId, path + " ==> 不存在！", path));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The skip comes after the send, so the checks on exceptions and time also run on a machine
    // without a journal.
    if (!QFileInfo::exists("/run/systemd/journal/socket")) GTEST_SKIP() << "no journal runs on this machine";

    sd_journal* journal = nullptr;
    ASSERT_EQ(sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY), 0);
    // A journal match is written FIELD=value, and its length is passed along with it.
    const std::string match = "QUENVARD_BAIT_PATH=" + path.toStdString();
    ASSERT_EQ(sd_journal_add_match(journal, match.data(), match.size()), 0);
    bool found = false;
    // The journal stores entries some time after they are sent. Each attempt starts again from the
    // head, and sd_journal_next gives 0 while nothing matches. With 50 waits of at most 100000
    // microseconds the loop gives up after about five seconds.
    for (int attempt = 0; attempt < 50 && !found; ++attempt) {
        sd_journal_seek_head(journal);
        found = sd_journal_next(journal) > 0;
        if (!found) sd_journal_wait(journal, 100000);
    }
    ASSERT_TRUE(found);
    // The journal hands back a pointer to the whole FIELD=value text without a closing zero, hence
    // the explicit length and the MESSAGE_ID= prefix in the comparison. The bytes belong to the
    // journal object, so they are copied into a string before it is closed.
    const void* data = nullptr;
    size_t length = 0;
    ASSERT_EQ(sd_journal_get_data(journal, "MESSAGE_ID", &data, &length), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data), length), std::string("MESSAGE_ID=") + platform::kDetectionMessageId);
    sd_journal_close(journal);
}

}  // namespace
