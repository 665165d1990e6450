// The response's window-free parts as the monitor and the service's fallback
// both write them: the detection line, its alert and journal entry in this
// world's record files, and the infected flag in this world's store.

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>

#include "settings/registry_layout.h"
#include "store/registry.h"
#include "support/temp_world.h"
#include "watch/response.h"

namespace {

using testing_support::recordLines;

// One row of the table below: what only labels a failure, and an empty culprit means that none is
// known.
struct LineCase {
    const char* what;
    QString path;
    QString found;  // kNameGoneText or a content loss
    QString culprit;
    QString line;
};

TEST(Response, TheDetectionLineSaysWhatWasFoundThenTheCulpritWhereKnown)
{
    // The expected lines are written out in full. Without a culprit the line ends right after the
    // finding, with no trailing space; with one, a single space comes before it.
    const LineCase cases[] = {
        {"gone, no culprit", "/mnt/f/bait.docx", watch::kNameGoneText, "", "/mnt/f/bait.docx ==> 不存在！"},
        {"gone, culprit", "/mnt/f/bait.docx", watch::kNameGoneText, "可疑程式：PID 7",
         "/mnt/f/bait.docx ==> 不存在！ 可疑程式：PID 7"},
        {"content destroyed", "/home/a/b.txt", "內容被破壞", "", "/home/a/b.txt ==> 內容被破壞"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // foundText never sees the culprit, so the space before it has to come from detectionLine,
        // and only when the culprit is not empty.
        EXPECT_EQ(watch::detectionLine(watch::foundText(c.path, c.found), c.culprit), c.line);
    }
}

TEST(Response, TheAlertGoesOutBeforeTheJournalEntryWithTheCulpritsFields)
{
    const QString line = QStringLiteral("/mnt/f/bait.docx ==> 不存在！ 可疑程式：PID 7");
    // The path is handed over on its own as well as inside the line, and the extra fields end up
    // beside the fixed ones in the same entry.
    watch::announceDetection(line, QStringLiteral("/mnt/f/bait.docx"), {{"QUENVARD_CULPRIT_PID", "7"}});
    EXPECT_EQ(recordLines("QUENVARD_SYSLOG"), QStringList{line});
    const QStringList journal = recordLines("QUENVARD_JOURNAL");
    // Asserted, not expected: journal[0] below needs an entry to read.
    ASSERT_EQ(journal.size(), 1);
    const QJsonObject entry = QJsonDocument::fromJson(journal[0].toUtf8()).object();
    EXPECT_EQ(entry["MESSAGE"].toString(), line);
    EXPECT_EQ(entry["MESSAGE_ID"].toString(), QString::fromLatin1(platform::kDetectionMessageId));
    EXPECT_EQ(entry["QUENVARD_BAIT_PATH"].toString(), "/mnt/f/bait.docx");
    EXPECT_EQ(entry["QUENVARD_CULPRIT_PID"].toString(), "7");
}

TEST(Response, TheInfectedFlagIsWrittenForThePathAndTheKeyClosedAgain)
{
    store::Registry registry;
    const watch::FlagWrite written = watch::writeInfectedFlag(registry, QStringLiteral("/mnt/f/bait.docx"));
    EXPECT_EQ(written.outcome, watch::FlagWrite::Written);
    EXPECT_TRUE(written.error.isEmpty());
    EXPECT_FALSE(registry.hasOpenKey());

    // A second Registry reads the value back, so it must come from the store and not from what the
    // writer still holds in memory.
    store::Registry reader;
    ASSERT_TRUE(reader.openKey(settings::kSettingsKey, false));
    EXPECT_EQ(settings::infectedPath(reader.readString(settings::kInfectedValue)), "/mnt/f/bait.docx");
}

}  // namespace
