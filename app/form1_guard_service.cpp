// The guard service (quenvard-guardd), where it is installed and runs: it
// gets the bait files after every rebuild of the list, holds whatever
// process takes one away the moment it does, and tells us who that was. The
// response then names the culprit. Without the service everything runs as
// before; the log says once which protection is in force.

#include "app/form1.h"
#include "platform/guard_service_client.h"
#include "watch/guard.h"
#include "watch/watch_list_model.h"

namespace app {

void TForm1::wireGuardService()
{
    guardService_ = new platform::GuardServiceClient(this);
    connect(guardService_, &platform::GuardServiceClient::culpritHeld, this, guarded(&TForm1::respondToCulprit));
}

// While the user has paused monitoring, the service holds nobody for us
// either: a file manager tidying the bait folder must not be frozen when no
// response can follow.
void TForm1::handBaitsToGuardService()
{
    std::vector<QByteArray> files;
    if (!pausedByUser_) {
        files.reserve(watchList->entries().size());
        for (const watch::WatchEntry& entry : watchList->entries()) files.push_back(entry.nativePath);
    }
    const bool held = guardService_->handBaits(files);
    if (protectionLogged_) return;
    protectionLogged_ = true;
    appendLog(held ? QStringLiteral("防護：檔案防護服務 quenvard-guardd 已啟用，拿走監控檔案的程式會立即被凍結。")
                   : QStringLiteral("防護：未連上檔案防護服務 quenvard-guardd，由本程式的檢查監控。"));
}

// The service has looked twice and holds the process: the file is gone for
// good, and our own confirmation need not wait.
void TForm1::respondToCulprit(const platform::GuardCulprit& culprit)
{
    const QString path = QString::fromStdString(culprit.baitPath);
    heldCulprits_.put(path, culprit);
    guard_->answerHeld(path, QString::fromStdString(culprit.description()));
}

}  // namespace app
