// The slot buttons, save and restore, driven on the real window offscreen.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app/file_dialogs.h"
#include "app/form1.h"
#include "app/message_boxes.h"
#include "settings/registry_layout.h"
#include "store/registry.h"
#include "support/activity_log.h"
#include "support/temp_world.h"
#include "watch/watch_list.h"
#include "watch/watch_list_model.h"

namespace {

QStringList logLines(const app::TForm1& form) { return testing_support::activityLogLines(form.Memo1->toPlainText()); }

// Opens the store anew on each call, so it shows what was saved and not what the form's fields
// hold.
QString storedValue(const QString& name)
{
    store::Registry registry;
    registry.openKey(settings::kSettingsKey, true);
    return registry.readString(name);
}

// Stands in for the user at the dialogs and collects message boxes as "caption|text". The form is
// destroyed before the folder declared above it.
class FormSlotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answers are read when a dialog opens, so a test can set them after SetUp. Left
        // empty, they act as a cancelled dialog; other dialog kinds also get an empty answer.
        app::setFileDialogAnswerer([this](app::FileDialog dialog) {
            return dialog == app::FileDialog::Folder ? folderAnswer : dialog == app::FileDialog::OpenFile ? fileAnswer : QString();
        });
        app::setMessageBoxObserver([this](const QString& caption, const QString& text) { boxes << caption + "|" + text; });
    }
    void TearDown() override
    {
        // Both hooks capture this fixture, so they are taken out before its members go away.
        app::setMessageBoxObserver({});
        app::setFileDialogAnswerer({});
    }

    testing_support::TempFolder folder;
    app::TForm1 form{QStringList{"quenvard-monitor"}};
    QString fileAnswer;
    QString folderAnswer;
    QStringList boxes;
};

TEST_F(FormSlotsTest, ChoosingAFileLogsItThenSavesAndRebuilds)
{
    fileAnswer = folder.write("bait.docx");
    // Tab 0 is shown and made current first, so the last two checks prove that the click itself
    // hides it and moves to TabSheet2.
    form.PageControl1->setTabVisible(0, true);
    form.PageControl1->setCurrentIndex(0);
    form.fileChooseButtons[2]->click();  // Button30: file slot 3

    const QStringList lines = logLines(form);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], fileAnswer);
    // Only the end is compared because text that varies stands before it.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 設定存檔成功"))) << lines[1].toStdString();
    EXPECT_EQ(form.fileSlotEdits[2]->text(), fileAnswer);
    // Slots count from 0 in the arrays and from 1 in the store: index 2 is "Quenvard 03".
    EXPECT_EQ(storedValue("Quenvard 03"), fileAnswer);
    EXPECT_EQ(form.watchList->cellText(1, 1), fileAnswer);
    EXPECT_EQ(form.Edit23->text(), QStringLiteral("檔案清單共 1 個檔案"));
    EXPECT_FALSE(form.PageControl1->isTabVisible(0));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet2);
}

TEST_F(FormSlotsTest, ChoosingAFolderSetsTheFieldBeforeItsLogLine)
{
    folderAnswer = folder.mkdir("bait folder");
    folder.write("bait folder/one.pdf");
    folder.write("bait folder/two.pdf");
    form.folderChooseButtons[1]->click();  // Button42: folder slot 2 (Edit26)

    const QStringList lines = logLines(form);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("加入監控資料夾-> ") + folderAnswer);
    EXPECT_EQ(form.folderSlotEdits[1]->objectName(), "Edit26");
    EXPECT_EQ(storedValue("Quenvard Folder02"), folderAnswer);
    // The count is of files, not slots: one folder slot holding two files gives 2.
    EXPECT_EQ(form.Edit23->text(), QStringLiteral("檔案清單共 2 個檔案"));
}

TEST_F(FormSlotsTest, CancelledDialogsLogAndSaveNothing)
{
    // Both answers are still empty here, which is how the fixture plays a cancel.
    form.fileChooseButtons[0]->click();
    form.folderChooseButtons[0]->click();
    EXPECT_EQ(logLines(form), (QStringList{QStringLiteral("沒選擇檔案！"), QStringLiteral("沒選擇資料夾！")}));
    store::Registry registry;
    ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
    // No values at all, not even empty ones: a cancel must not reach the save.
    EXPECT_TRUE(registry.values().empty());
}

TEST_F(FormSlotsTest, ClearingAnEmptySlotStillSaves)
{
    // Set in the field without saving, so the click has a text to remove.
    form.fileSlotEdits[7]->setText("/was/here.doc");
    form.fileClearButtons[7]->click();  // Button63
    EXPECT_EQ(form.fileSlotEdits[7]->text(), QString());
    // The save's line, and once that nothing is watched now.
    ASSERT_EQ(logLines(form).size(), 2);
    EXPECT_EQ(logLines(form).last(), watch::nothingWatchedLine());
    EXPECT_EQ(storedValue("Quenvard 08"), QString());
    form.folderClearButtons[9]->click();  // Button55, already empty
    // The click adds one line for its save. The line about nothing being watched is not repeated,
    // so 2 becomes 3.
    EXPECT_EQ(logLines(form).size(), 3);
}

TEST_F(FormSlotsTest, RestoreBringsBackSlotsAndBodyAndRebuilds)
{
    const QString kept = folder.write("kept.xlsx");
    form.fileSlotEdits[0]->setText(kept);
    form.Memo2->setPlainText("first\nsecond\nthird");
    form.Edit4->setText("pw");
    form.Button38Click();

    // A second window shares nothing with the first but the store, so whatever it shows after
    // Button39Click was saved and read back. The body has three lines to prove that line breaks
    // survive.
    app::TForm1 other{QStringList{"quenvard-monitor"}};
    other.Button39Click();
    EXPECT_EQ(other.fileSlotEdits[0]->text(), kept);
    EXPECT_EQ(other.Memo2->toPlainText(), "first\nsecond\nthird");
    EXPECT_EQ(other.Edit4->text(), "pw");
    EXPECT_EQ(other.watchList->cellText(1, 1), kept);
    EXPECT_TRUE(logLines(other).last().endsWith(QStringLiteral(" 存檔取回成功")));
}

TEST_F(FormSlotsTest, RestoreErrorReachesTheCallerAfterEverySlotIsRead)
{
    {
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
        registry.writeString("Quenvard 01", "/one.doc");
        // A number where a string is expected makes the read of slot 2 fail.
        registry.writeDword("Quenvard 02", 2);
    }
    // Old texts in slots 2 and 3 tell a slot that was read and emptied from one the restore did
    // not reach.
    form.fileSlotEdits[1]->setText("/before.doc");
    form.fileSlotEdits[2]->setText("/no-value-now.doc");
    // Called directly, the handler lets the error out, but only after slot 3 has been read. The
    // line reporting a successful restore is not logged.
    EXPECT_THROW(form.Button39Click(), store::RegistryError);
    EXPECT_EQ(form.fileSlotEdits[0]->text(), "/one.doc");
    EXPECT_EQ(form.fileSlotEdits[1]->text(), QString());  // the wrong one is left empty
    EXPECT_EQ(form.fileSlotEdits[2]->text(), QString());  // read like the rest
    EXPECT_TRUE(logLines(form).isEmpty());

    // Through the button the error lands in the standard error box.
    form.Button39->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].endsWith("|Invalid data type for 'Quenvard 02'")) << boxes[0].toStdString();
}

TEST_F(FormSlotsTest, AnUnopenableStoreShowsTheFailureBoxAndStillRebuilds)
{
    // The variable is changed after the form was built, so the save has to look it up when it
    // opens the store. The file's 4096 bytes of 'z' are no valid store.
    qputenv("QUENVARD_STORE", folder.write("not-a-hive.db", QByteArray(4096, 'z')).toLocal8Bit());
    form.fileSlotEdits[0]->setText("/slot.doc");
    form.Button38Click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("訊息視窗|系統引數錯誤,不能完成設定")});
    EXPECT_TRUE(logLines(form).isEmpty());
    // The list is rebuilt from the fields even though the save failed, and a file slot counts
    // although nothing exists at its path.
    EXPECT_EQ(form.Edit23->text(), QStringLiteral("檔案清單共 1 個檔案"));
    // The environment belongs to the whole process, so later tests would otherwise open the broken
    // file.
    qputenv("QUENVARD_STORE", qgetenv("QUENVARD_WORLD") + "/store/registry.db");
}

}  // namespace
