// Start-up: single instance, tabs, autostart, restore, watch list,
// monitoring, and the infected flag.

#include <QApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QLabel>
#include <QTabWidget>
#include <cstdio>
#include <optional>

#include "app/error_barrier.h"
#include "app/font_coverage.h"
#include "app/form1.h"
#include "app/vcl_timer.h"
#include "platform/autostart.h"
#include "platform/environment_settings.h"
#include "platform/instance_lock.h"
#include "platform/system_journal.h"
#include "platform/system_log.h"
#include "settings/registry_layout.h"
#include "settings/settings_store.h"
#include "store/registry.h"
#include "watch/metrics_report.h"
#include "watch/watch_cycle.h"

namespace app {

void note(const QString& text)
{
    const QByteArray line = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void TForm1::registerAutostart()
{
    const QString executable = QCoreApplication::applicationFilePath();
    {
        store::Registry registry;
        if (registry.openKey(settings::kRunKey, true)) registry.writeString(settings::kRunValue, executable);
        else showRegistryFailureBox(this);
    }
    if (const QString refusal = platform::autostartRefusal(executable); !refusal.isEmpty())
        note("Quenvard Monitor: no autostart entry written: " + refusal);
    else if (!platform::writeAutostartEntry(executable))
        note("Quenvard Monitor: cannot write the autostart entry " + platform::autostartEntryPath());
}

store::Registry& TForm1::flagStore()
{
    // A new object only names the store; it opens nothing yet.
    auto current = std::make_unique<store::Registry>();
    if (!flagStore_ || flagStore_->storePath() != current->storePath()) flagStore_ = std::move(current);
    return *flagStore_;
}

void TForm1::FormCreate()
{
    // Boxes raised on the way are shown once start-up is through, when the
    // slots are restored and the watch runs.
    holdMessageBoxes();
    struct ReleaseBoxes {
        ~ReleaseBoxes() { releaseMessageBoxes(); }
    } releaseBoxes;
    const QString title = windowTitle();
    QApplication::setApplicationName(title);
    CTrayIcon1->setToolTip(title);
    note("Quenvard Monitor: " + store::storeDescription());

    instanceLock_ = std::make_unique<platform::InstanceLock>(title);
    // A lock that cannot be taken at all is shown, and this start runs on
    // as the monitor: nobody else's file may switch it off.
    std::optional<bool> acquired;
    runCatchingErrors(this, [this, &acquired] { acquired = instanceLock_->tryAcquire(); });
    if (acquired == false) {
        // Another instance runs: bring its window forward; this one shows
        // nothing and ends once start-up is through.
        instanceLock_->askRunningInstanceToShow();
        endsAtStartup_ = true;
    } else {
        connect(instanceLock_.get(), &platform::InstanceLock::showRequested, this, catchingErrors(&TForm1::Button17Click));
        noteMissingNotificationArea();
        const QString missingFont = missingFontLine();
        if (!missingFont.isEmpty()) appendLog(missingFont);
        // A monitor whose power-off only writes to a file must say so.
        for (const QString& line : platform::settingsStartLines()) appendLog(line);
        noteWithheldStore();
    }

    PageControl1->setTabVisible(0, false);
    PageControl1->setTabVisible(1, true);
    PageControl1->setTabVisible(2, false);
    PageControl1->setCurrentWidget(TabSheet2);

    // A failing autostart or restore is shown and start-up goes on: a broken
    // or tampered store must not switch the watch off.
    runCatchingErrors(this, [this] { registerAutostart(); });
    runCatchingErrors(this, [this] { Button39Click(); });
    Button56Click();
    Label9->setText(QStringLiteral("監控中..."));
    flagStore().openStore();  // before the watch runs: from then on only its thread uses it
    Timer1->setEnabled(true);
    // The window's native parts now, not at the response's first show.
    winId();

    const std::optional<QString> infected = settings::readInfectedFlag();
    if (infected) {
        appendLog(*infected);
        platform::logAlert(*infected);
        platform::journalAlert(platform::kInfectedStartMessageId, *infected, settings::infectedPath(*infected));
        metrics_->setInfected();
        QPalette palette = Memo1->palette();
        palette.setColor(QPalette::Text, Qt::red);
        Memo1->setPalette(palette);
        Label9->setText(QStringLiteral("可能已中毒，30秒後將自動關機！"));
        Timer2->setEnabled(false);
        Timer3->setEnabled(true);
    } else if (launchArguments_.value(1) == QLatin1String("tulipox")) {
        PageControl1->setTabVisible(2, true);
    }
}

}  // namespace app
