// Whether this host can listen on IPv6 at all.

#include "net/socket.h"

#include <netinet/in.h>

namespace net {

bool hostHasIPv6()
{
    Socket probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return false;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    return ::bind(probe.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

}  // namespace net
