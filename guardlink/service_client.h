#pragma once
// The monitor's side of quenvard-guardd: after every rebuild of the watch
// list it hands the service the bait files, and hears from it which process
// took one away (the service already holds that process). Without the
// service (not installed, not running) nothing here does anything, and the
// monitor guards alone.
//
// The socket is QUENVARD_GUARD_SOCKET, else guardlink::kDefaultSocketPath.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "guardlink/verbs.h"

class QSocketNotifier;
class QTimer;

namespace guardlink {

class Connection;

// What the service said of a list handed to it.
struct HandOver {
    bool connected = false;  // a service took the list at all
    size_t covered = 0;      // baits it marked for us
    std::vector<Refusal> refused;
    QString unavailable;     // why no service took it, in the log's words
};

class ServiceClient : public QObject {
    Q_OBJECT
public:
    static QString socketPath();

    explicit ServiceClient(QObject* parent = nullptr);
    // Says goodbye: a monitor that ends on purpose leaves nothing armed. One
    // that is killed leaves its baits with the service, which then answers
    // alone.
    ~ServiceClient() override;

    // Hands over the list (connecting first where needed) and returns what
    // the service covers. A service that comes later, or again after a
    // restart, gets the list then.
    HandOver handBaits(const std::vector<QByteArray>& files);
    bool connected() const;

signals:
    // A bait is gone for good and its culprit held; the user is named from
    // its uid here. The service has been told that the monitor runs the
    // response.
    void culpritHeld(const guardlink::Culprit& culprit);

private:
    HandOver connectAndSend();
    void readMessages();
    void handle(const Message& message);
    void lost();

    std::unique_ptr<Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
    std::vector<QByteArray> baits_;
};

}  // namespace guardlink
