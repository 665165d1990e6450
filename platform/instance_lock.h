#pragma once
// The single-instance lock of a desktop session: an atomic file lock named
// after the application title in the runtime folder, held until the process
// ends, and a local socket beside it through which a later start asks the
// running instance to bring its window forward.

#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

QString runtimeFolder();  // $XDG_RUNTIME_DIR, or /tmp when unset

class InstanceLock : public QObject {
    Q_OBJECT
public:
    explicit InstanceLock(const QString& title, QObject* parent = nullptr);
    ~InstanceLock() override;

    // Takes the lock atomically; false when another process holds it.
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
