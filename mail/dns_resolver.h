#pragma once
// Queries to the one fixed DNS server, each waiting a bounded time for its
// reply. Both the MX query of the tools tab and the direct delivery use it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/dns_message.h"
#include "net/socket.h"
#include "platform/environment_settings.h"

namespace mail {

// A public recursive resolver, unless QUENVARD_DNS_SERVER says otherwise.
inline constexpr std::string_view kDefaultDnsServer = platform::kDnsServerSetting.fallbackHost;
inline constexpr uint16_t kDnsPort = platform::kDnsServerSetting.fallbackPort;
inline constexpr std::chrono::milliseconds kDnsWaitingTime{5000};

// Host and port; text() gives host:port, an IPv6 host in brackets.
using DnsServerAddress = platform::HostPort;

// ADDRESS, ADDRESS:PORT or [IPv6]:PORT; DnsError for anything else.
DnsServerAddress parseDnsServerSetting(std::string_view setting);
// The fixed resolver: QUENVARD_DNS_SERVER when set, else the public one;
// DnsError for a setting that is refused.
DnsServerAddress fixedDnsServer();

class DnsResolver {
public:
    explicit DnsResolver(DnsServerAddress server, std::chrono::milliseconds waitingTime = kDnsWaitingTime)
        : server_(std::move(server)), waitingTime_(waitingTime) {}

    // Sends one query and waits for its reply, the waiting time long and no
    // longer than outer; a reply cut short is asked again over TCP within
    // the same time. Every failure is a DnsError whose text says what failed.
    std::vector<DnsRecord> resolve(const std::string& name, DnsType type,
                                   net::Deadline outer = net::Deadline::never()) const;

    const DnsServerAddress& server() const { return server_; }

private:
    DnsServerAddress server_;
    std::chrono::milliseconds waitingTime_;
};

}  // namespace mail
