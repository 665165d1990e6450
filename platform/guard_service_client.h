#pragma once
// The monitor's side of quenvard-guardd: after every rebuild of the watch
// list it hands the service the bait files, and hears from it which process
// took one away (the service already holds that process). Without the
// service (not installed, not running) nothing here does anything, and the
// monitor guards alone.
//
// The socket is QUENVARD_GUARD_SOCKET, else /run/quenvard-guardd/guard.sock.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "platform/guard_messages.h"

class QSocketNotifier;
class QTimer;

namespace platform {

class GuardConnection;

class GuardServiceClient : public QObject {
    Q_OBJECT
public:
    static QString socketPath();

    explicit GuardServiceClient(QObject* parent = nullptr);
    // Says goodbye: a monitor that ends on purpose leaves nothing armed. One
    // that is killed leaves its baits with the service, which then answers
    // alone.
    ~GuardServiceClient() override;

    // Hands over the list (connecting first where needed). True when the
    // service took every file; false without a service. A service that
    // comes later, or again after a restart, gets the list then.
    bool handBaits(const std::vector<QByteArray>& files);
    bool connected() const;

signals:
    // A bait is gone for good and its culprit held. The service has been
    // told that the monitor runs the response.
    void culpritHeld(const platform::GuardCulprit& culprit);

private:
    bool connectAndSend();
    void readMessages();
    void handle(const GuardMessage& message);
    void lost();

    std::unique_ptr<GuardConnection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
    std::vector<QByteArray> baits_;
};

}  // namespace platform
