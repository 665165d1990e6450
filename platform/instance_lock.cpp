/*
 * Keeps a single instance per title and runtime folder by holding an flock on a file, and lets a
 * later start reach the holder through a local socket. tryAcquire prepares the folder, takes the
 * lock and only then calls listen, because listen removes whatever socket file is at the path. A
 * process that was refused the lock can use askRunningInstanceToShow, which makes the holder emit
 * showRequested. The lock lasts as long as fd_ stays open.
 */
#include "platform/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {
const char kShowRequest[] = "show\n";
}  // namespace

QString runtimeFolder()
{
    const QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!folder.isEmpty()) return folder;
    return QDir::tempPath() + QStringLiteral("/quenvard-monitor-%1").arg(getuid());
}

// The fallback folder lies in a folder every user may write to: anyone could
// have made it first, or put a link there. It is used only when it is a
// real folder of this user's own that nobody else may enter.
void checkOwnFallbackFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw InstanceLockError("Cannot create the runtime folder " + folder.toStdString() + ": " + std::strerror(errno));
    struct stat info;
    // lstat looks at a link itself, so a link planted under this name fails S_ISDIR instead of
    // being judged by its target.
    if (::lstat(path.constData(), &info) != 0)
        throw InstanceLockError("Cannot look at the runtime folder " + folder.toStdString() + ": " + std::strerror(errno));
    // The mask keeps the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        throw InstanceLockError("The runtime folder " + folder.toStdString() +
                                " is not a private folder of this user (another user may have made it); the "
                                "single-instance lock cannot be taken");
}

InstanceLock::InstanceLock(const QString& title, QObject* parent) : QObject(parent), title_(title) {}

InstanceLock::~InstanceLock()
{
    // Closing the descriptor releases the lock; the lock file itself stays in the folder.
    if (fd_ >= 0) ::close(fd_);
}

QString InstanceLock::lockPath() const
{
    return runtimeFolder() + "/" + title_ + ".lock";
}

QString InstanceLock::socketPath() const
{
    QString path = lockPath();
    // Cuts the five characters of ".lock", so T.lock and T.sock lie side by side.
    path.chop(5);
    return path + ".sock";
}

bool InstanceLock::tryAcquire()
{
    // A second call must not open the file again: flock would conflict with this object's own
    // first descriptor and look like another instance.
    if (fd_ >= 0) return true;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) checkOwnFallbackFolder(runtimeFolder());
    else QDir().mkpath(runtimeFolder());
    // Without O_CLOEXEC a program started from here would inherit the descriptor and could keep
    // the lock after this process ends. O_NOFOLLOW makes the open fail when the lock's name is a
    // link.
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw InstanceLockError("Cannot open the single-instance lock " + lockPath().toStdString() + ": " +
                                std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return false;
        throw InstanceLockError("Cannot take the single-instance lock " + lockPath().toStdString() + ": " +
                                std::strerror(error));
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
    // Without the socket the lock is still held; only requests to show the window go unheard.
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
    // This wait and the one for the write are each bounded at 1000 ms, so a holder that hangs
    // delays the caller by about two seconds.
    if (!socket.waitForConnected(1000)) return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace platform
