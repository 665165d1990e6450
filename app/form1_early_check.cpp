// The early check: the kernel tells us at once when a watched file may have
// gone (renamed, moved away, deleted, attributes changed), and the very check
// of the watch cycle runs right then instead of up to 3 s later. The timer
// cycle stays as it is: it is the safety net where the kernel cannot watch.

#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include "app/action_guard.h"
#include "app/form1.h"
#include "app/vcl_timer.h"
#include "platform/file_event_watcher.h"
#include "watch/watch_check.h"
#include "watch/watch_list_model.h"

namespace app {

void TForm1::wireEarlyCheck()
{
    if (qgetenv("QUENVARD_EARLY_CHECK") == "0") return;
    earlyWatch_ = new platform::FileEventWatcher(this);
    connect(earlyWatch_, &platform::FileEventWatcher::fileMayBeGone, this,
            [this] { runGuarded(this, [this] { EarlyCheck(); }); });
}

void TForm1::watchListChanged()
{
    if (!earlyWatch_) return;
    std::vector<QByteArray> files;
    files.reserve(watchList->entries().size());
    for (const watch::WatchEntry& entry : watchList->entries()) files.push_back(entry.nativePath);
    std::vector<QByteArray> folders;
    for (const QLineEdit* slot : folderSlotEdits)
        if (!slot->text().isEmpty()) folders.push_back(QFile::encodeName(slot->text()));
    if (earlyWatch_->watch(files, folders) != platform::FileEventWatcher::Coverage::Complete &&
        !earlyWatchShortLogged_) {
        earlyWatchShortLogged_ = true;
        appendLog(QStringLiteral("系統的即時監看數量不足，部分檔案改由每3秒的檢查繼續監控。"));
    }
}

// Events start nothing while monitoring is stopped or a check or the
// response runs (the timer is off then), nor while a second look waits.
void TForm1::EarlyCheck()
{
    if (!Timer1->enabled() || earlySecondLookPending_) return;
    if (!watch::firstMissingEntry(watchList->entries())) return;  // all present: nothing logged
    earlySecondLookPending_ = true;
    QTimer::singleShot(earlySecondLookDelay_, this, [this] { runGuarded(this, [this] { EarlyCheckSecondLook(); }); });
}

// A false power-off, with the latch that follows it, is far worse than
// 20 ms: a file is answered only when it is still missing at the second look.
void TForm1::EarlyCheckSecondLook()
{
    earlySecondLookPending_ = false;
    if (!Timer1->enabled()) return;  // stopped meanwhile, or the timer answered first
    const std::vector<watch::WatchEntry>& entries = watchList->entries();
    const auto missing = watch::firstMissingEntry(entries);
    if (!missing) return;
    Timer1->setEnabled(false);  // as the timer's own check does
    respondToMissingFile(entries[*missing].path);
}

}  // namespace app
