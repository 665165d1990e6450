#include "platform/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {
const char kShowRequest[] = "show\n";
}

QString runtimeFolder()
{
    const QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    return folder.isEmpty() ? QStringLiteral("/tmp") : folder;
}

InstanceLock::InstanceLock(const QString& title, QObject* parent) : QObject(parent), title_(title) {}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0) ::close(fd_);
}

QString InstanceLock::lockPath() const
{
    // /tmp is shared by every user: the user id keeps one session's lock
    // from blocking another user's program.
    const QString suffix = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") ? QString("-%1").arg(getuid()) : QString();
    return runtimeFolder() + "/" + title_ + suffix + ".lock";
}

QString InstanceLock::socketPath() const
{
    QString path = lockPath();
    path.chop(5);
    return path + ".sock";
}

bool InstanceLock::tryAcquire()
{
    if (fd_ >= 0) return true;
    QDir().mkpath(runtimeFolder());
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    listen();
    return true;
}

void InstanceLock::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock holder gets here, so a socket file left by a crashed run
    // can be removed safely.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (client->readAll().startsWith("show")) emit showRequested();
                client->disconnectFromServer();
            });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

bool InstanceLock::askRunningInstanceToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000)) return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace platform
