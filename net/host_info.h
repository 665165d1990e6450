#pragma once
// The machine's own name and first IPv4 address, as a host lookup of the
// local host name gives them.

#include <QString>
#include <string>

namespace net {

struct HostInfo {
    QString officialName;  // as the lookup gives it, in the locale's character set
    QString firstAddress;  // dotted decimal
};

// The local host name (at most 127 bytes). Throws std::runtime_error when it
// cannot be read.
std::string readHostName();

// Looks `name` up for IPv4; throws NetworkError when the lookup fails or
// gives no IPv4 address.
HostInfo lookUpHostInfo(const std::string& name);

}  // namespace net
