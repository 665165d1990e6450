/*
 * Reads the machine's host name and resolves a name to its official name and first IPv4 address,
 * waiting five seconds at most.
 */
#include "net/host_info.h"

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

#include "net/socket.h"

namespace net {

std::string readHostName()
{
    char buffer[128] = {};
    // The last byte stays zero, so the text is terminated even when the name fills the other 127.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        throw std::runtime_error("Cannot read the host name: " + systemErrorText(errno));
    return buffer;
}

HostInfo lookUpHostInfo(const std::string& name)
{
    std::string officialName;
    const auto addresses = resolveHost(name, 0, AddressFamily::IPv4, Deadline::after(std::chrono::seconds(5)),
                                       SOCK_STREAM, &officialName);
    if (addresses.empty()) throw NetworkError("No IPv4 address for " + name);
    return {QString::fromLocal8Bit(officialName.empty() ? name : officialName),
            QString::fromStdString(addresses.front().text())};
}

}  // namespace net
