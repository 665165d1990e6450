// The watch slots, the watch list and the save and restore of the settings.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/file_dialogs.h"
#include "app/form1.h"
#include "app/message_boxes.h"
#include "platform/date_time_text.h"
#include "platform/memory_release.h"
#include "settings/settings_store.h"
#include "watch/watch_list.h"
#include "watch/watch_list_model.h"

namespace app {

// Connects the slot buttons and moves paths and mail texts between the window, the settings store
// and the watch list. The edits are the working copy: readSettingsFields collects them and
// applySettingsFields fills them. Choosing or clearing a slot changes its edit and then calls
// Button38Click to save; saving and restoring both call Button56Click, which rebuilds the watch
// list from the edits. The controls must exist before wireSlots runs.
void TForm1::wireSlots()
{
    // Entry i serves the button of row i, so these tables have to keep the row order of
    // buildMonitoringTab.
    static constexpr void (TForm1::*choose[])() = {&TForm1::Button28Click, &TForm1::Button29Click,
        &TForm1::Button30Click, &TForm1::Button31Click, &TForm1::Button32Click, &TForm1::Button33Click,
        &TForm1::Button34Click, &TForm1::Button35Click};
    static constexpr void (TForm1::*clear[])() = {&TForm1::Button8Click, &TForm1::Button57Click,
        &TForm1::Button58Click, &TForm1::Button59Click, &TForm1::Button60Click, &TForm1::Button61Click,
        &TForm1::Button62Click, &TForm1::Button63Click};
    static constexpr void (TForm1::*chooseFolder[])() = {&TForm1::Button41Click, &TForm1::Button42Click,
        &TForm1::Button43Click, &TForm1::Button44Click, &TForm1::Button45Click, &TForm1::Button46Click,
        &TForm1::Button47Click, &TForm1::Button48Click, &TForm1::Button49Click, &TForm1::Button50Click};
    static constexpr void (TForm1::*clearFolder[])() = {&TForm1::Button10Click, &TForm1::Button11Click,
        &TForm1::Button12Click, &TForm1::Button13Click, &TForm1::Button14Click, &TForm1::Button51Click,
        &TForm1::Button52Click, &TForm1::Button53Click, &TForm1::Button54Click, &TForm1::Button55Click};
    for (int i = 0; i < 8; ++i) {
        onClick(fileChooseButtons[i], choose[i]);
        onClick(fileClearButtons[i], clear[i]);
    }
    for (int i = 0; i < 10; ++i) {
        onClick(folderChooseButtons[i], chooseFolder[i]);
        onClick(folderClearButtons[i], clearFolder[i]);
    }
    onClick(Button38, &TForm1::Button38Click);
    onClick(Button39, &TForm1::Button39Click);
    onClick(Button56, &TForm1::Button56Click);
}

// A cancelled dialog leaves the slot as it was and saves nothing. The index is not checked and
// must be 0 to 7.
void TForm1::chooseFileSlot(int index)
{
    const QString path = chooseFileToOpen(this);
    if (path.isEmpty()) {
        appendLog(QStringLiteral("沒選擇檔案！"));
        return;
    }
    appendLog(path);
    // The edit has to change before Button38Click, which reads all slots back from the edits.
    fileSlotEdits[index]->setText(path);
    Button38Click();
}

// Works like chooseFileSlot, for indexes 0 to 9.
void TForm1::chooseFolderSlot(int index)
{
    const QString path = chooseFolderToWatch(this);
    if (path.isEmpty()) {
        appendLog(QStringLiteral("沒選擇資料夾！"));
        return;
    }
    folderSlotEdits[index]->setText(path);
    appendLog(QStringLiteral("加入監控資料夾-> ") + path);
    Button38Click();
}

void TForm1::clearFileSlot(int index)
{
    fileSlotEdits[index]->clear();
    Button38Click();
}

void TForm1::clearFolderSlot(int index)
{
    folderSlotEdits[index]->clear();
    Button38Click();
}

// Reads widgets, so it belongs on the window's thread. The watch's thread gets its mail fields
// through publishMailFields instead.
settings::SettingsFields TForm1::readSettingsFields() const
{
    settings::SettingsFields fields;
    for (int i = 0; i < settings::kFileSlots; ++i) fields.fileSlots[i] = fileSlotEdits[i]->text();
    for (int i = 0; i < settings::kFolderSlots; ++i) fields.folderSlots[i] = folderSlotEdits[i]->text();
    fields.mail = {.subject = Edit24->text(),
                   .body = settings::memoLinesText(Memo2->toPlainText()),
                   .from = Edit6->text(),
                   .recipients = Edit1->text(),
                   .host = Edit2->text(),
                   .username = Edit3->text(),
                   .password = Edit4->text()};
    return fields;
}

// Each mail text that really changes fires textChanged and so publishes the mail fields again;
// they are complete once the last one is set.
void TForm1::applySettingsFields(const settings::SettingsFields& fields)
{
    for (int i = 0; i < settings::kFileSlots; ++i) fileSlotEdits[i]->setText(fields.fileSlots[i]);
    for (int i = 0; i < settings::kFolderSlots; ++i) folderSlotEdits[i]->setText(fields.folderSlots[i]);
    Edit24->setText(fields.mail.subject);
    const QString body = settings::memoPlainText(fields.mail.body);
    // setPlainText drops the cursor position and undo history and signals a change even for equal
    // text, hence the comparison.
    if (body != Memo2->toPlainText()) Memo2->setPlainText(body);
    Edit6->setText(fields.mail.from);
    Edit1->setText(fields.mail.recipients);
    Edit2->setText(fields.mail.host);
    Edit3->setText(fields.mail.username);
    Edit4->setText(fields.mail.password);
}

void TForm1::Button38Click()
{
    if (settings::saveSettings(readSettingsFields()) == settings::StoreOutcome::Done)
        appendLog(platform::dateTimeText() + QStringLiteral(" 設定存檔成功"));
    else
        showRegistryFailureBox(this);
    // Runs after a failed save too: the watch follows what the window shows, not what the store
    // accepted.
    Button56Click();
    PageControl1->setTabVisible(0, false);
    PageControl1->setCurrentWidget(TabSheet2);
}

void TForm1::Button39Click()
{
    // Starting from the present texts means that a field the restore does not touch is written
    // back unchanged.
    settings::SettingsFields fields = readSettingsFields();
    settings::StoreOutcome outcome;
    QStringList cut;
    // Also when a value of another type throws: every value of its own type
    // is restored.
    const auto applyRestored = [&] {
        applySettingsFields(fields);
        if (!cut.isEmpty()) appendLog(settings::cutValuesLine(cut));
    };
    try {
        outcome = settings::restoreSettings(fields, &cut);
    } catch (...) {
        applyRestored();
        // The rethrow skips the rebuild below, so a caller that catches it has to rebuild itself,
        // as FormCreate does.
        throw;
    }
    applyRestored();
    if (outcome == settings::StoreOutcome::Done)
        appendLog(platform::dateTimeText() + QStringLiteral(" 存檔取回成功"));
    else
        showRegistryFailureBox(this);
    Button56Click();
}

// Rebuilds the whole list from the edits, whether or not they are saved.
void TForm1::Button56Click()
{
    watch::FolderSlots folders;
    watch::FileSlots files;
    for (int i = 0; i < settings::kFolderSlots; ++i) folders[i] = folderSlotEdits[i]->text();
    for (int i = 0; i < settings::kFileSlots; ++i) files[i] = fileSlotEdits[i]->text();
    std::vector<int> emptyFolderSlots;
    auto entries = watch::buildWatchList(folders, files, &emptyFolderSlots);
    // Counted now because the entries are moved into the model further down.
    const auto count = static_cast<qsizetype>(entries.size());
    // A monitor that watches nothing, or less than its slots say, must say so.
    QStringList notes;
    if (!emptyFolderSlots.empty()) notes << watch::emptyFolderSlotsLine(folders, emptyFolderSlots);
    if (count == 0) notes << watch::nothingWatchedLine();
    // Repeated rebuilds with the same notes log them once. If nothing is watched twice in a row,
    // the second rebuild stays quiet; a rebuild without notes in between clears the memory, and
    // the next one is logged again.
    if (notes != lastRebuildNotes_)
        for (const QString& line : notes) appendLog(line);
    lastRebuildNotes_ = notes;
    watchList->setEntries(std::move(entries));
    Edit23->setText(watch::watchListSummary(count));
    // Comes after setEntries, so the model already holds the new list.
    watchListChanged();
    platform::releaseFreedMemory();
}

}  // namespace app
