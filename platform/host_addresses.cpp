// What the host itself offers: IPv6 listening, its own IPv4 address.

#include "platform/socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

// Tries a real bind to the IPv6 wildcard address instead of only creating a socket. The port stays
// 0, so the kernel picks a free one and a port in use cannot turn the answer to false.
bool hostHasIPv6()
{
    Socket probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return false;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    return ::bind(probe.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

// The first non-loopback address of an interface that is up ends the search. With lo listed before
// eth0, the address of lo is only remembered and that of eth0 returned. The result is empty when
// neither kind exists or the list cannot be read.
std::string firstLocalIPv4Address()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string first;
    std::string loopback;
    for (const ifaddrs* entry = list; entry && first.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (entry->ifa_flags & IFF_LOOPBACK) {
            if (loopback.empty()) loopback = text;
        } else {
            first = text;
        }
    }
    ::freeifaddrs(list);
    return first.empty() ? loopback : first;
}

}  // namespace platform
