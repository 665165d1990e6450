// The guard service (quenvard-guardd), where it is installed and runs: it
// gets the bait files after every rebuild of the list, holds whatever
// process takes one away the moment it does, and tells us who that was. The
// response then names the culprit. Without the service everything runs as
// before; the log says once which protection is in force.

#include "app/form1.h"
#include "guardlink/service_client.h"
#include "watch/watch_cycle.h"
#include "platform/native_text.h"
#include "watch/watch_list_model.h"

#include <set>

namespace app {

void TForm1::wireGuardService()
{
    guardService_ = new guardlink::ServiceClient(this);
    connect(guardService_, &guardlink::ServiceClient::culpritHeld, this, catchingErrors(&TForm1::respondToCulprit));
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
    const guardlink::HandOver handOver = guardService_->handBaits(files);
    std::set<QString> covered;
    if (handOver.connected) {
        std::set<std::string> refused;
        for (const guardlink::Refusal& refusal : handOver.refused) refused.insert(refusal.path);
        for (const QByteArray& file : files)
            if (!refused.count(file.toStdString())) covered.insert(platform::textFromNative(file));
    }
    heldCulprits_.setCovered(std::move(covered));
    for (const guardlink::Refusal& refusal : handOver.refused)
        appendLog(QStringLiteral("防護：檔案防護服務不保護 ") + platform::textFromNative(refusal.path) +
                  QStringLiteral("：") + QString::fromStdString(refusal.reason));
    if (protectionLogged_ && handOver.refused.empty()) return;
    protectionLogged_ = true;
    if (!handOver.connected)
        appendLog(QStringLiteral("防護：未連上檔案防護服務 quenvard-guardd（%1），由本程式的檢查監控。")
                      .arg(handOver.unavailable));
    else if (handOver.refused.empty())
        appendLog(QStringLiteral("防護：檔案防護服務 quenvard-guardd 已啟用，拿走監控檔案的程式會立即被凍結。"));
    else
        appendLog(QStringLiteral("防護：檔案防護服務 quenvard-guardd 保護 %1 個監控檔案，其餘 %2 個由本程式的檢查監控。")
                      .arg(handOver.covered)
                      .arg(handOver.refused.size()));
}

// The service has looked twice and holds the process: the file is gone for
// good (or its content destroyed), and our own confirmation need not wait.
void TForm1::respondToCulprit(const guardlink::Culprit& culprit)
{
    const QString path = platform::textFromNative(culprit.baitPath);
    heldCulprits_.put(path, culprit);
    Timer1->answerHeld(path, QString::fromStdString(culprit.description()), culprit.contentLoss());
}

}  // namespace app
