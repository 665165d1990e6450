#pragma once
// Unix stream sockets, for the guard service and its clients. Descriptors
// are non-blocking; every wait goes through the socket layer's deadlines.

#include <string>
#include <sys/types.h>

#include "net/socket.h"

namespace net {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

// Listens at path (a socket file left by an earlier run is replaced); the
// file gets the given mode and, when group is not -1, that group.
// NetworkError when it cannot.
Socket listenLocal(const std::string& path, mode_t mode, gid_t group, int backlog = 16);
// A waiting client, or an invalid socket when none waits.
Socket acceptLocal(int listenFd);
// Why a connect failed, by the system's error: a client tells a socket that
// is not there from one left behind by a service that stopped.
class LocalConnectError : public NetworkError {
public:
    enum class Cause { NoSocket, NobodyListens, NotAllowed, Other };
    LocalConnectError(const std::string& what, Cause cause) : NetworkError(what), cause_(cause) {}
    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

// LocalConnectError when nobody listens at path.
Socket connectLocal(const std::string& path);
PeerCredentials peerCredentials(int fd);
// The group id of a group name, or -1 when the group does not exist.
gid_t groupId(const std::string& name);

// Sends what the socket takes now, never waiting; the number of bytes
// sent, or -1 when the peer is gone.
ssize_t sendSome(int fd, const char* bytes, size_t size);
// Reads what has arrived, never waiting: bytes, 0 once the peer closed, -1
// when nothing waits.
ssize_t receiveArrived(int fd, char* buffer, size_t size);

}  // namespace net
