#include "platform/guard_service_client.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/environment_settings.h"
#include "platform/guard_connection.h"

namespace platform {
namespace {

// The service answers a hand-over at once; this only bounds a hung one.
constexpr auto kHandOverWait = std::chrono::milliseconds(1000);
// How often a monitor without its service looks for it again.
constexpr int kRetryMs = 10000;

}  // namespace

QString GuardServiceClient::socketPath()
{
    try {
        return readSetting(kGuardSocketSetting).value_or(QStringLiteral("/run/quenvard-guardd/guard.sock"));
    } catch (const SettingError&) {
        return QString();  // named in the log at start; never the machine's service by mistake
    }
}

GuardServiceClient::GuardServiceClient(QObject* parent) : QObject(parent)
{
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, [this] {
        if (connectAndSend()) retry_->stop();
    });
}

GuardServiceClient::~GuardServiceClient()
{
    if (!connected()) return;
    connection_->send({"bye"});
    connection_->flush();
}

bool GuardServiceClient::connected() const { return connection_ && connection_->isOpen(); }

bool GuardServiceClient::handBaits(const std::vector<QByteArray>& files)
{
    baits_ = files;
    const bool taken = connectAndSend();
    if (!connected() && !retry_->isActive()) retry_->start();
    return taken;
}

bool GuardServiceClient::connectAndSend()
{
    if (!connected()) {
        lost();
        if (socketPath().isEmpty()) return false;
        try {
            connection_ = std::make_unique<GuardConnection>(GuardConnection::connect(QFile::encodeName(socketPath()).toStdString()));
        } catch (const NetworkError&) {
            connection_.reset();
            return false;
        }
        notifier_ = new QSocketNotifier(connection_->fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &GuardServiceClient::readMessages);
    }
    GuardMessage message{"baits"};
    for (const QByteArray& file : baits_) message.emplace_back(file.constData(), file.size());
    connection_->send(message);
    // The reply tells whether the service took them all; a report that
    // comes first is handled first.
    const Deadline deadline = Deadline::after(kHandOverWait);
    GuardMessage reply;
    while (connection_->waitForMessage(reply, deadline)) {
        if (!reply.empty() && reply[0] == "watching") return reply.size() == 2 && reply[1] == std::to_string(baits_.size());
        handle(reply);
        if (!connected()) break;
    }
    if (!connected()) lost();
    return false;
}

void GuardServiceClient::readMessages()
{
    std::vector<GuardMessage> messages;
    const bool open = connection_->receive(messages);
    for (const GuardMessage& message : messages) handle(message);
    if (!open) {
        lost();
        retry_->start();
    }
}

void GuardServiceClient::handle(const GuardMessage& message)
{
    GuardCulprit culprit;
    if (!GuardCulprit::fromMessage(message, culprit)) return;
    // Answered before the response starts: the service's own power-off
    // waits 2 s for this word only.
    connection_->send({"ack", culprit.id});
    // Never inside a hand-over: the response may rebuild the list.
    QMetaObject::invokeMethod(this, [this, culprit] { emit culpritHeld(culprit); }, Qt::QueuedConnection);
}

void GuardServiceClient::lost()
{
    // It may be the notifier whose signal runs this very call.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    notifier_ = nullptr;
    connection_.reset();
}

}  // namespace platform
