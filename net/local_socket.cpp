/*
 * Sets up Unix stream sockets on both sides and moves bytes over them without waiting. A service
 * goes through listenLocal and acceptLocal, a client through connectLocal, and both then use
 * sendSome and receiveArrived. Setup failures throw, whereas the calls on accepted or connected
 * descriptors report through return values.
 */
#include "net/local_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace net {
namespace {

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address {};
    // The path must leave room for a terminating zero: with Linux's 108-byte sun_path, 107 bytes
    // still fit. The zeroed struct supplies that terminator.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        throw NetworkError("Socket path too long or empty: " + path);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

Socket newStreamSocket()
{
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) throw NetworkError(systemErrorText(errno));
    return socket;
}

}  // namespace

Socket listenLocal(const std::string& path, mode_t mode, gid_t group, int backlog)
{
    const sockaddr_un address = addressOf(path);
    Socket socket = newStreamSocket();
    struct stat existing {};
    // Only a socket file is removed, as bind fails on an existing path. lstat does not follow
    // links, so a symlink or ordinary file stays and makes bind fail.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    // Made with no rights for anyone, then opened up: no moment in which a
    // stranger could connect.
    const mode_t previous = ::umask(0777);
    const int bound = ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before anything else can change errno. The umask belongs to the whole process, so it
    // is restored before any throw.
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0) throw NetworkError("Cannot bind " + path + ": " + systemErrorText(bindError));
    // The owner and group are set while the file still has mode 0; chmod comes last and opens it
    // to the right group.
    if ((group != static_cast<gid_t>(-1) && ::chown(path.c_str(), 0, group) != 0) || ::chmod(path.c_str(), mode) != 0)
        throw NetworkError("Cannot set the rights of " + path + ": " + systemErrorText(errno));
    if (::listen(socket.fd(), backlog) != 0) throw NetworkError(systemErrorText(errno));
    return socket;
}

// accept4 gets the flags again because Linux does not pass them on from the listening socket. Its
// -1 becomes an invalid Socket.
Socket acceptLocal(int listenFd) { return Socket(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)); }

Socket connectLocal(const std::string& path)
{
    const sockaddr_un address = addressOf(path);
    Socket socket = newStreamSocket();
    // A local connect completes at once or fails at once; EAGAIN is a full
    // backlog, which counts as nobody listening.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Kept because building the message may change errno.
        const int error = errno;
        using Cause = LocalConnectError::Cause;
        const Cause cause = error == ENOENT                              ? Cause::NoSocket
                            : error == ECONNREFUSED || error == EAGAIN   ? Cause::NobodyListens
                            : error == EACCES || error == EPERM          ? Cause::NotAllowed
                                                                         : Cause::Other;
        throw LocalConnectError("Cannot connect to " + path + ": " + systemErrorText(error), cause);
    }
    return socket;
}

// When the query fails, the defaults remain: pid 0 and -1 for uid and gid.
PeerCredentials peerCredentials(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    PeerCredentials peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        peer.pid = credentials.pid;
        peer.uid = credentials.uid;
        peer.gid = credentials.gid;
    }
    return peer;
}

// A failed lookup also gives -1, the value listenLocal takes as "leave the group alone".
gid_t groupId(const std::string& name)
{
    group entry {};
    group* found = nullptr;
    char buffer[16384];
    if (::getgrnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_gid;
    return static_cast<gid_t>(-1);
}

// May send only part; the caller keeps the rest. A result of 0 means that the socket's buffer is
// full, not that the peer is gone.
ssize_t sendSome(int fd, const char* bytes, size_t size)
{
    for (;;) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Here -1 is the harmless case and 0 the end, unlike in sendSome. size must be above 0, since a
// zero-byte recv also returns 0.
ssize_t receiveArrived(int fd, char* buffer, size_t size)
{
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        return 0;  // a broken connection ends like a closed one
    }
}

}  // namespace net
