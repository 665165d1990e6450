// The watch cycle, its response to a missing file, and the forced shutdown.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/action_guard.h"
#include "app/form1.h"
#include "app/message_boxes.h"
#include "app/vcl_timer.h"
#include "platform/date_time_text.h"
#include "platform/registry.h"
#include "platform/shutdown.h"
#include "platform/system_log.h"
#include "settings/registry_layout.h"
#include "watch/watch_check.h"
#include "watch/watch_list_model.h"

namespace app {
namespace {

// A year of all-present lines every 3 s would otherwise fill the memory;
// the standard-output copy keeps every entry.
constexpr int kActivityLogMaxEntries = 10000;

}  // namespace

void TForm1::wireWatchCycle()
{
    Memo1->setMaximumBlockCount(kActivityLogMaxEntries);
    onClick(Button27, &TForm1::Button27Click);
    onClick(Button40, &TForm1::Button40Click);
    onClick(Button65, &TForm1::Button65Click);
    connect(Timer1, &VclTimer::fired, this, [this] { runGuarded(this, [this] { Timer1Timer(); }); });
    connect(Timer3, &VclTimer::fired, this, [this] { runGuarded(this, [this] { Timer3Timer(); }); });
}

void TForm1::Button27Click()
{
    Label9->setText(QStringLiteral("監控中..."));
    Timer1->setEnabled(true);
}

void TForm1::Button40Click()
{
    Label9->setText(QStringLiteral("暫停監控...！"));
    Timer1->setEnabled(false);
}

void TForm1::Timer1Timer()
{
    Timer1->setEnabled(false);  // no check starts while this one runs
    const std::vector<watch::WatchEntry>& entries = watchList->entries();
    if (const auto missing = watch::firstMissingEntry(entries)) {
        respondToMissingFile(entries[*missing].path);
        return;  // monitoring stays off
    }
    appendLog(platform::dateTimeText() + QLatin1Char(' ') + Edit23->text() + QStringLiteral("，恭喜，檔案都還在！"));
    Timer1->setEnabled(true);
}

// The response in its fixed order. Whatever fails on the way (the mail, the
// flag, a box), the window is shown and the shutdown forced: the kill switch
// always fires.
void TForm1::respondToMissingFile(QString path)
{
    const QString line = path + QStringLiteral(" ==> 不存在！");
    appendLog(QStringLiteral("  ") + line);
    platform::logAlert(line);
    Label9->setText(QStringLiteral("可能中毒了，請趕快關機！"));
    try {
        Button2Click();
    } catch (const std::exception& error) {
        appendLog(platform::dateTimeText() + QStringLiteral("發送郵件失敗：") + QString::fromUtf8(error.what()));
    }
    writeInfectedFlag(path);
    Button17Click();
    ForceShutdown();
}

void TForm1::writeInfectedFlag(const QString& path)
{
    platform::Registry registry;
    if (!registry.openKey(settings::kSettingsKey, true)) {
        // The box waits for the user; the shutdown must not.
        QTimer::singleShot(0, this, [this] { showRegistryFailureBox(this); });
        return;
    }
    try {
        // Committed and synced before it returns, so the power-off that
        // follows cannot lose it.
        registry.writeString(settings::kInfectedValue, path + QStringLiteral(" 中毒 Not Found! ") + platform::dateTimeText());
    } catch (const std::exception& error) {
        appendLog(platform::dateTimeText() + QStringLiteral(" 寫入中毒旗標失敗：") + QString::fromUtf8(error.what()));
    }
    registry.closeKey();
}

void TForm1::Timer3Timer() { ForceShutdown(); }

void TForm1::Button65Click() { ForceShutdown(); }

void TForm1::ForceShutdown() { platform::forceShutdown(); }

}  // namespace app
