/*
 * Asks one DNS server for the records of a name, over UDP first and over TCP when the UDP reply is
 * marked truncated. The query is built once and sent unchanged on both ways, so one query number
 * serves to check either reply. Network errors and timeouts are turned into DnsError here, with
 * the server and the transport in the text, while the errors of the message functions pass through
 * as they are.
 */
#include "mail/dns_resolver.h"

#include "net/datagram_socket.h"
#include "net/socket.h"
#include "platform/environment_settings.h"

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
        // Translated so that callers have one error kind to catch for a refused setting and a
        // failed query alike.
        throw DnsError(error.what());
    }
}

namespace {

// The query again over TCP, to the same server, within the same deadline.
std::string exchangeOverTcp(const net::SocketAddress& server, const std::string& query, net::Deadline deadline)
{
    net::TcpConnection connection = net::TcpConnection::connect(server.text(), server.port(), deadline);
    connection.sendAll(dnsTcpFrame(query), deadline);
    std::string received;
    char chunk[16384];
    for (;;) {
        // TCP may deliver the reply in pieces of any size, even with the length prefix split, so
        // the buffer is tried again after each chunk.
        if (auto message = takeDnsTcpMessage(received)) return *message;
        const size_t n = connection.receiveSome(chunk, sizeof chunk, deadline);
        if (n == 0) throw net::NetworkError("the connection closed before the whole reply came");
        received.append(chunk, n);
    }
}

}  // namespace

std::vector<DnsRecord> DnsResolver::resolve(const std::string& name, DnsType type, net::Deadline outer) const
{
    const std::string query = buildDnsQuery(name, type);
    const uint16_t id = dnsQueryId(query);
    // One deadline covers the host lookup, the UDP exchange and the TCP retry together. With 5000
    // ms of waiting time and 2000 ms left in outer, all three must end within 2000 ms.
    const auto deadline = net::Deadline::after(waitingTime_).earlierOf(outer);
    std::string reply;
    bool overTcp = false;
    try {
        const auto addresses =
            net::resolveHost(server_.host, server_.port, net::AddressFamily::Any, deadline, SOCK_DGRAM);
        if (addresses.empty()) throw net::NetworkError("no address");
        reply = net::exchangeDatagram(addresses.front(), query, deadline);
        if (isTruncatedDnsReply(reply, id)) {
            // Set before the exchange, so that an error thrown inside it is reported as one over
            // TCP.
            overTcp = true;
            reply = exchangeOverTcp(addresses.front(), query, deadline);
        }
    } catch (const net::TimeoutError&) {
        throw DnsError("No reply from the DNS server " + server_.text() + (overTcp ? " over TCP" : "") + " within " +
                       std::to_string(waitingTime_.count()) + " ms.");
    } catch (const net::NetworkError& error) {
        throw DnsError("The DNS server " + server_.text() + " cannot be asked" +
                       (overTcp ? " over TCP for the whole of its truncated reply" : "") + ": " + error.what() + ".");
    }
    // A reply that came over TCP has its query number checked only here; the truncation test saw
    // just the UDP one.
    return parseDnsReply(reply, id);
}

}  // namespace mail
