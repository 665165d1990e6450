#pragma once
// The single-instance lock of a desktop session: an atomic file lock named
// after the application title in the runtime folder, held until the process
// ends, and a local socket beside it through which a later start asks the
// running instance to bring its window forward.

#include <QObject>
#include <QString>
#include <stdexcept>

class QLocalServer;

namespace platform {

class InstanceLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $XDG_RUNTIME_DIR, or when unset a folder of this user's own in the temp
// folder (quenvard-monitor-UID, made 0700).
QString runtimeFolder();

class InstanceLock : public QObject {
    Q_OBJECT
public:
    explicit InstanceLock(const QString& title, QObject* parent = nullptr);
    ~InstanceLock() override;

    // Takes the lock atomically; false when another process holds it.
    // InstanceLockError when the lock cannot be opened or taken at all (a
    // fallback folder that is not this user's own, for one): that is never
    // "another instance runs".
    bool tryAcquire();
    // Asks the holder of the lock to bring its window forward; false when no
    // holder answered within a moment.
    bool askRunningInstanceToShow() const;

signals:
    void showRequested();

private:
    QString lockPath() const;
    QString socketPath() const;
    void listen();

    QString title_;
    int fd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform
