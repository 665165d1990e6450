/*
 * Saves settings, reads them back and checks both the restored fields and the raw values in the
 * store. filled() supplies a complete set of fields, while stored() looks up single values through
 * a Registry of its own, without the settings functions. The tests separate three cases on
 * restore: a value with text, a value saved empty and a value that is missing. The memo tests at
 * the end need no store and check only the conversion of line ends.
 */
#include <gtest/gtest.h>

#include "settings/settings_store.h"
#include "store/registry.h"

using namespace settings;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so without QUENVARD_STORE these
    // tests do not touch a store.
    void SetUp() override { ASSERT_FALSE(qgetenv("QUENVARD_STORE").isEmpty()) << "tests run in their own world"; }

    static SettingsFields filled()
    {
        SettingsFields f;
        // The number in each text differs from slot to slot, so swapped slots are noticed. Indexes
        // start at 0 and the names at 1: fileSlots[0] holds /bait/file1.docx.
        for (int i = 0; i < kFileSlots; ++i) f.fileSlots[i] = QStringLiteral("/bait/file%1.docx").arg(i + 1);
        for (int i = 0; i < kFolderSlots; ++i) f.folderSlots[i] = QStringLiteral("/bait/folder %1").arg(i + 1);
        f.mail = {.subject = QStringLiteral("PC,可能中毒了！"),
                  .body = memoLinesText(QStringLiteral("line 1\n第二行\nline 3")),
                  .from = QStringLiteral("Monitor <monitor@example.net>"),
                  .recipients = QStringLiteral("a@example.net;b@example.org"),
                  .host = QStringLiteral("smtp.example.net"),
                  .username = QStringLiteral("帳號"),
                  .password = QStringLiteral("pa ss")};
        return f;
    }

    static QString stored(const QString& name)
    {
        // Opens the store afresh on each call, so it sees what was really written. A missing value
        // and an empty one both compare equal to QString().
        store::Registry registry;
        registry.openKey(kSettingsKey, true);
        return registry.readString(name);
    }
};

TEST_F(SettingsStoreTest, SaveThenRestoreGivesTheSameFields)
{
    const SettingsFields saved = filled();
    ASSERT_EQ(saveSettings(saved), StoreOutcome::Done);
    SettingsFields restored;
    ASSERT_EQ(restoreSettings(restored), StoreOutcome::Done);
    EXPECT_EQ(restored.fileSlots, saved.fileSlots);
    EXPECT_EQ(restored.folderSlots, saved.folderSlots);
    EXPECT_EQ(restored.mail.subject, saved.mail.subject);
    EXPECT_EQ(restored.mail.body, saved.mail.body);
    EXPECT_EQ(restored.mail.from, saved.mail.from);
    EXPECT_EQ(restored.mail.recipients, saved.mail.recipients);
    EXPECT_EQ(restored.mail.host, saved.mail.host);
    EXPECT_EQ(restored.mail.username, saved.mail.username);
    EXPECT_EQ(restored.mail.password, saved.mail.password);
}

TEST_F(SettingsStoreTest, TheHiveHoldsTheLayoutAndNeverThePasswordInTheClear)
{
    ASSERT_EQ(saveSettings(filled()), StoreOutcome::Done);
    EXPECT_EQ(stored("Quenvard 01"), "/bait/file1.docx");
    // Slot numbers are padded to two digits, so file slot 8 is stored as 08 and folder slot 10
    // needs no padding.
    EXPECT_EQ(stored("Quenvard 08"), "/bait/file8.docx");
    EXPECT_EQ(stored("Quenvard Folder01"), "/bait/folder 1");
    EXPECT_EQ(stored("Quenvard Folder10"), "/bait/folder 10");
    EXPECT_EQ(stored("Mail-Subject"), QStringLiteral("PC,可能中毒了！"));
    EXPECT_EQ(stored("Mail-Body"), QStringLiteral("line 1\r\n第二行\r\nline 3\r\n"));
    EXPECT_EQ(stored("Mail-From"), "Monitor <monitor@example.net>");
    EXPECT_EQ(stored("Mail-Recipients"), "a@example.net;b@example.org");
    EXPECT_EQ(stored("Mail-Host"), "smtp.example.net");
    EXPECT_EQ(stored("Mail-Username"), QStringLiteral("帳號"));
    const QString password = stored("Mail-Password");
    EXPECT_FALSE(password.isEmpty());
    EXPECT_FALSE(password.contains("pa ss"));
    EXPECT_EQ(stored("Infected"), QString());  // never written by the save
}

// A mail field saved empty comes back empty (a user name emptied on purpose
// must not return as the default "帳號"); one never saved keeps its field.
TEST_F(SettingsStoreTest, EmptyMailValuesAndSlotsComeBackEmptyAndMissingMailValuesKeepTheFields)
{
    SettingsFields saved;  // every slot and every mail text empty
    ASSERT_EQ(saveSettings(saved), StoreOutcome::Done);
    // An empty password stays empty in the store instead of becoming a protected text.
    EXPECT_EQ(stored("Mail-Password"), QString());
    // Starts from filled fields, so a value the restore failed to empty would still show its old
    // text.
    SettingsFields restored = filled();
    ASSERT_EQ(restoreSettings(restored), StoreOutcome::Done);
    for (const QString& slot : restored.fileSlots) EXPECT_EQ(slot, QString());
    for (const QString& slot : restored.folderSlots) EXPECT_EQ(slot, QString());
    for (const QString* field : {&restored.mail.subject, &restored.mail.body, &restored.mail.from,
                                 &restored.mail.recipients, &restored.mail.host, &restored.mail.username,
                                 &restored.mail.password})
        EXPECT_EQ(*field, QString());

    {
        // Turns two of the empty values into missing ones. The block closes this Registry before
        // the next restore.
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        ASSERT_TRUE(registry.deleteValue("Mail-Username"));
        ASSERT_TRUE(registry.deleteValue("Mail-Password"));
    }
    SettingsFields partly = filled();
    ASSERT_EQ(restoreSettings(partly), StoreOutcome::Done);
    EXPECT_EQ(partly.mail.username, filled().mail.username);
    EXPECT_EQ(partly.mail.password, filled().mail.password);
    // The subject is still stored, though empty, so it replaces the text that partly began with.
    EXPECT_EQ(partly.mail.subject, QString());
}

TEST_F(SettingsStoreTest, APasswordNotInProtectedFormIsUsedAsItStands)
{
    {
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        // This text lacks the protected form, so the restore must fall back to the stored text
        // instead of dropping it or failing.
        registry.writeString("Mail-Password", "typed by hand");
    }
    SettingsFields fields;
    ASSERT_EQ(restoreSettings(fields), StoreOutcome::Done);
    EXPECT_EQ(fields.mail.password, "typed by hand");
}

TEST(MemoText, LinesEachEndWithCrLfAndComeBackWithoutAnExtraLine)
{
    struct Case {
        QString memo;
        QString stored;
    };
    // An empty memo has no lines at all and gives no line end, while an empty line in the middle
    // keeps its own. The last CR LF closes a line, so converting back does not add an empty one.
    const Case cases[] = {
        {"", ""},
        {"one", "one\r\n"},
        {"a\nb\nc", "a\r\nb\r\nc\r\n"},
        {"a\n\nc", "a\r\n\r\nc\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memoLinesText(c.memo), c.stored);
        EXPECT_EQ(memoPlainText(c.stored), c.memo);
    }
    // LF, CR and CR LF each count as one break, and the final one is dropped.
    EXPECT_EQ(memoPlainText("a\nb\rc\r\n"), "a\nb\nc");  // any line break, hand-edited values too
}

}  // namespace
