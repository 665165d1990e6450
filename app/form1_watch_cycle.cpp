// The watch cycle, its response to a missing file, and the forced shutdown.
// The checks and the response run on the watch's thread (watch/watch_cycle.h); the
// window's parts of the response (status line, show) are handed to the
// window in order and never waited for.

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/form1.h"
#include "app/message_boxes.h"
#include "app/response_trace.h"
#include "app/vcl_timer.h"
#include "platform/date_time_text.h"
#include "platform/environment_settings.h"
#include "platform/native_text.h"
#include "platform/shutdown.h"
#include "platform/system_journal.h"
#include "platform/system_log.h"
#include "watch/bait_content.h"
#include "watch/metrics_report.h"
#include "watch/response.h"
#include "watch/shutdown_repeater.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list_model.h"

namespace app {
namespace {

// A year of all-present lines every 3 s would otherwise fill the memory;
// the standard-output copy keeps every entry.
constexpr int kActivityLogMaxEntries = 10000;
// How long the response waits for the guard service's word on a bait it
// watches: it holds the taker already, so this costs the power-off no more
// than this, and the alert names the culprit.
constexpr std::chrono::milliseconds kCulpritWait{50};

}  // namespace

void TForm1::wireWatchCycle()
{
    Memo1->setMaximumBlockCount(kActivityLogMaxEntries);
    onClick(Button27, &TForm1::Button27Click);
    onClick(Button40, &TForm1::Button40Click);
    onClick(Button65, &TForm1::Button65Click);
    connect(Timer3, &VclTimer::fired, this, catchingErrors(&TForm1::Timer3Timer));

    watch::WatchCycleHooks hooks;
    hooks.allPresent = [this](const QString& summary) {
        appendLog(platform::dateTimeText() + QLatin1Char(' ') + summary + QStringLiteral("，恭喜，檔案都還在！"));
    };
    hooks.respond = [this](const QString& path, const QString& culprit, const content::Loss* loss) {
        respondToMissingFile(path, culprit, loss);
    };
    hooks.culpritNamed = [this](const QString& path, const QString& culprit) {
        // Told by name alone: a later response to the same file must not
        // carry this process's fields into its journal entry.
        heldCulprits_.take(path);
        const QString line = path + QStringLiteral(" ==> ") + culprit;
        appendLog(QStringLiteral("  ") + line);
        platform::logAlert(line);
    };
    hooks.note = [this](const QString& line) { appendLog(line); };
    hooks.eventWatchShort = [this] {
        appendLog(QStringLiteral("系統的即時監看數量不足，部分檔案改由每3秒的檢查繼續監控。"));
    };
    hooks.checkDone = [this](const watch::CheckFacts& facts) { metrics_->checkDone(facts); };
    bool earlyCheck = true;
    try {
        earlyCheck = platform::readSetting(platform::kEarlyCheckSetting);
    } catch (const platform::SettingError&) {
        // Named in the activity log at start; a refused value must not take
        // a safety net away, so the early check stays on.
    }
    Timer1 = std::make_unique<watch::WatchCycle>(std::move(hooks), earlyCheck);
    Timer1->setObjectName(QStringLiteral("Timer1"));
}

// The watch follows every rebuild of the list, with the folder slots (a
// renamed bait folder is an event too) and the summary of its line.
void TForm1::watchListChanged()
{
    std::vector<QByteArray> folders;
    for (const QLineEdit* slot : folderSlotEdits)
        if (!slot->text().isEmpty()) folders.push_back(platform::nativeFromText(slot->text()));
    Timer1->setList(watchList->entries(), std::move(folders), Edit23->text());
    handBaitsToGuardService();
}

void TForm1::Button27Click()
{
    Label9->setText(QStringLiteral("監控中..."));
    switchMonitoring(true);
}

void TForm1::Button40Click()
{
    Label9->setText(QStringLiteral("暫停監控...！"));
    switchMonitoring(false);
}

// By the user's hand: the fleet's view and the guard service follow.
void TForm1::switchMonitoring(bool on)
{
    Timer1->setEnabled(on);
    metrics_->setMonitoring(on);
    pausedByUser_ = !on;
    handBaitsToGuardService();
}

// One cycle at once, on the watch's thread; its line and any response
// follow from there.
void TForm1::Timer1Timer() { Timer1->checkNow(); }

// The response in its fixed order, on the watch's thread. The flag is on disk
// before the mail, which may take up to its whole bound: a power cut meanwhile
// must not lose the latch. Whatever fails on the way (the flag, the mail, a
// box), the window is shown and the shutdown forced: the kill switch always
// fires. A bait whose content was destroyed in place is answered as a
// missing one, and every line says what happened to it.
void TForm1::respondToMissingFile(const QString& path, const QString& culprit, const content::Loss* loss)
{
    responding_ = true;
    traceResponseStep("decided");
    // Where the service watches a bait that was taken away, it has held the
    // taker already and its word is on the way: a moment's wait puts the
    // culprit into this line, mail and journal entry. The writer of a
    // bait's content it holds is named as it comes: the service's word is
    // then the response itself, or has come before our own look.
    const std::optional<guardlink::Culprit> held =
        loss ? heldCulprits_.take(path)
             : heldCulprits_.takeAwaited(path, kCulpritWait, [](const QString& other) { return !QFileInfo::exists(other); });
    const QString named = held ? QString::fromStdString(held->description()) : culprit;
    const QString found = watch::foundText(path, loss ? watch::contentLossText(*loss) : watch::kNameGoneText);
    const QString line = watch::detectionLine(found, named);
    appendLog(QStringLiteral("  ") + line);
    watch::announceDetection(line, path, held ? held->journalFields() : platform::JournalFields());
    onWindow([this] { Label9->setText(QStringLiteral("可能中毒了，請趕快關機！")); });
    writeInfectedFlag(path);
    traceResponseStep("flag");
    // The fleet's view writes a file of its own, and waits for its heartbeat
    // when that writes: after the latch, never before it.
    metrics_->setInfected();
    QStringList below;
    if (loss) below << found;
    if (!named.isEmpty()) below << named;
    sendAlertMail(*responseMail_, below);
    traceResponseStep("mail");
    onWindow([this] {
        traceResponseStep("show-begin");
        Button17Click();
        traceResponseStep("show-end");
    });
    try {
        ForceShutdown();
    } catch (const std::exception& error) {
        appendLog(platform::dateTimeText() + QStringLiteral(" 強制關機失敗：") + QString::fromUtf8(error.what()));
    }
    traceResponseStep("requests");
}

void TForm1::writeInfectedFlag(const QString& path)
{
    const watch::FlagWrite written = watch::writeInfectedFlag(flagStore(), path);
    if (written.outcome == watch::FlagWrite::KeyNotOpened) {
        // The box waits for the user; the shutdown must not.
        onWindow([this] { showRegistryFailureBox(this); });
    } else if (written.outcome == watch::FlagWrite::WriteFailed) {
        appendLog(platform::dateTimeText() + QStringLiteral(" 寫入中毒旗標失敗：") + written.error);
    }
}

void TForm1::Timer3Timer() { ForceShutdown(); }

void TForm1::Button65Click() { ForceShutdown(); }

void TForm1::ForceShutdown() { shutdownRepeater_->force(); }

}  // namespace app
