#include "guardlink/service_client.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include "guardlink/connection.h"
#include "platform/environment_settings.h"
#include "platform/user_name.h"

namespace guardlink {
namespace {

// The service answers a hand-over at once; this only bounds a hung one.
constexpr auto kHandOverWait = std::chrono::milliseconds(1000);
// How often a monitor without its service looks for it again.
constexpr int kRetryMs = 10000;

QString whyNotConnected(const QString& path, const net::LocalConnectError& error)
{
    using Cause = net::LocalConnectError::Cause;
    switch (error.cause()) {
    case Cause::NoSocket:
        return path + QStringLiteral(" 不存在：服務沒有安裝或沒有執行");
    case Cause::NobodyListens:
        return path + QStringLiteral(" 沒有人接聽：服務已停止");
    case Cause::NotAllowed:
        return QStringLiteral("無權連線 ") + path + QStringLiteral("：使用者不在 quenvard 群組");
    case Cause::Other:
        break;
    }
    return QString::fromStdString(error.what());
}

}  // namespace

QString ServiceClient::socketPath()
{
    try {
        return platform::readSetting(platform::kGuardSocketSetting).value_or(QString::fromLatin1(kDefaultSocketPath));
    } catch (const platform::SettingError&) {
        return QString();  // named in the log at start; never the machine's service by mistake
    }
}

ServiceClient::ServiceClient(QObject* parent) : QObject(parent)
{
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, [this] {
        if (connectAndSend().connected) retry_->stop();
    });
}

ServiceClient::~ServiceClient()
{
    if (!connected()) return;
    connection_->send(byeMessage());
    connection_->flush();
}

bool ServiceClient::connected() const { return connection_ && connection_->isOpen(); }

HandOver ServiceClient::handBaits(const std::vector<QByteArray>& files)
{
    baits_ = files;
    HandOver taken = connectAndSend();
    if (!connected() && !retry_->isActive()) retry_->start();
    return taken;
}

HandOver ServiceClient::connectAndSend()
{
    HandOver result;
    if (!connected()) {
        lost();
        const QString path = socketPath();
        if (path.isEmpty()) {
            result.unavailable = QStringLiteral("QUENVARD_GUARD_SOCKET 的值無效");
            return result;
        }
        try {
            connection_ = std::make_unique<Connection>(Connection::connect(QFile::encodeName(path).toStdString()));
        } catch (const net::LocalConnectError& error) {
            connection_.reset();
            result.unavailable = whyNotConnected(path, error);
            return result;
        } catch (const net::NetworkError& error) {
            connection_.reset();
            result.unavailable = QString::fromStdString(error.what());
            return result;
        }
        notifier_ = new QSocketNotifier(connection_->fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ServiceClient::readMessages);
    }
    Baits list;
    list.paths.reserve(baits_.size());
    for (const QByteArray& file : baits_) list.paths.emplace_back(file.constData(), file.size());
    connection_->send(list.message());
    // The reply tells what the service took; a report that comes first is
    // handled first.
    const net::Deadline deadline = net::Deadline::after(kHandOverWait);
    Message reply;
    while (connection_->waitForMessage(reply, deadline)) {
        if (const std::optional<Watching> watching = Watching::read(reply)) {
            result.connected = true;
            result.covered = watching->count;
            result.refused = watching->refused;
            return result;
        }
        handle(reply);
        if (!connected()) break;
    }
    // A service closes at once on a client it does not take; one that
    // takes it answers at once.
    result.unavailable = connected() ? QStringLiteral("服務 %1 秒內沒有回覆").arg(kHandOverWait.count() / 1000)
                                     : QStringLiteral("服務關閉了連線：使用者不在 quenvard 群組，或服務的用戶端已滿");
    if (!connected()) lost();
    return result;
}

void ServiceClient::readMessages()
{
    std::vector<Message> messages;
    const bool open = connection_->receive(messages);
    for (const Message& message : messages) handle(message);
    if (!open) {
        lost();
        retry_->start();
    }
}

void ServiceClient::handle(const Message& message)
{
    std::optional<Culprit> culprit = Culprit::read(message);
    if (!culprit) return;
    // Answered before the response starts: the service's own power-off
    // waits 2 s for this word only.
    connection_->send(Ack{culprit->id}.message());
    // The service opens no user database while it may hold opens: the name
    // is ours to find.
    if (culprit->user.empty()) culprit->user = platform::userName(culprit->uid);
    // Never inside a hand-over: the response may rebuild the list.
    QMetaObject::invokeMethod(this, [this, held = *culprit] { emit culpritHeld(held); }, Qt::QueuedConnection);
}

void ServiceClient::lost()
{
    // It may be the notifier whose signal runs this very call.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    notifier_ = nullptr;
    connection_.reset();
}

}  // namespace guardlink
