#include "mail/dns_resolver.h"

#include <charconv>
#include <cstdlib>

#include "platform/datagram_socket.h"
#include "platform/socket.h"

namespace mail {

namespace {

DnsError badSetting(std::string_view setting)
{
    return DnsError("The DNS server \"" + std::string(setting) + "\" is not ADDRESS or ADDRESS:PORT.");
}

uint16_t parsePort(std::string_view text, std::string_view setting)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        throw badSetting(setting);
    return static_cast<uint16_t>(value);
}

}  // namespace

std::string DnsServerAddress::text() const
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

DnsServerAddress parseDnsServerSetting(std::string_view setting)
{
    DnsServerAddress server;
    if (!setting.empty() && setting.front() == '[') {
        const size_t close = setting.find(']');
        if (close == std::string_view::npos || close == 1) throw badSetting(setting);
        server.host = setting.substr(1, close - 1);
        const std::string_view rest = setting.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') throw badSetting(setting);
            server.port = parsePort(rest.substr(1), setting);
        }
        return server;
    }
    const size_t colon = setting.find(':');
    // More than one colon: a bare IPv6 address without a port.
    if (colon != std::string_view::npos && setting.find(':', colon + 1) == std::string_view::npos) {
        server.host = setting.substr(0, colon);
        server.port = parsePort(setting.substr(colon + 1), setting);
    } else {
        server.host = setting;
    }
    if (server.host.empty() || server.host.find_first_of(" \t") != std::string::npos) throw badSetting(setting);
    return server;
}

DnsServerAddress fixedDnsServer()
{
    const char* setting = std::getenv("QUENVARD_DNS_SERVER");
    return parseDnsServerSetting(setting && *setting ? std::string_view(setting) : kDefaultDnsServer);
}

std::vector<DnsRecord> DnsResolver::resolve(const std::string& name, DnsType type) const
{
    const std::string query = buildDnsQuery(name, type);
    const auto deadline = platform::Deadline::after(waitingTime_);
    std::string reply;
    try {
        const auto addresses =
            platform::resolveHost(server_.host, server_.port, platform::AddressFamily::Any, deadline, SOCK_DGRAM);
        if (addresses.empty()) throw platform::NetworkError("no address");
        reply = platform::exchangeDatagram(addresses.front(), query, deadline);
    } catch (const platform::TimeoutError&) {
        throw DnsError("No reply from the DNS server " + server_.text() + " within " +
                       std::to_string(waitingTime_.count()) + " ms.");
    } catch (const platform::NetworkError& error) {
        throw DnsError("The DNS server " + server_.text() + " cannot be asked: " + error.what() + ".");
    }
    return parseDnsReply(reply, dnsQueryId(query));
}

}  // namespace mail
