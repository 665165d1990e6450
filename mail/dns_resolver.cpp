#include "mail/dns_resolver.h"

#include "platform/datagram_socket.h"
#include "platform/environment_settings.h"
#include "platform/socket.h"

namespace mail {

namespace {

DnsError badSetting(std::string_view setting)
{
    return DnsError("The DNS server \"" + std::string(setting) + "\" is not ADDRESS or ADDRESS:PORT.");
}

}  // namespace

DnsServerAddress parseDnsServerSetting(std::string_view setting)
{
    const auto server = platform::parseAddress(setting, kDnsPort);
    if (!server) throw badSetting(setting);
    return *server;
}

DnsServerAddress fixedDnsServer()
{
    try {
        return platform::readSetting(platform::kDnsServerSetting);
    } catch (const platform::SettingError& error) {
        throw DnsError(error.what());
    }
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
