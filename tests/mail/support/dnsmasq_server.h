#pragma once
// A real DNS server for tests: dnsmasq, started on a free loopback port (UDP
// and TCP) with
// a zone of the test's own and nothing else (no upstream servers, no hosts
// file of the machine). Names under a local domain that the zone lacks get
// "no such domain".

#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct DnsZone {
    std::vector<std::string> hostLines;     // "ADDRESS NAME" lines of its hosts file
    std::vector<std::string> mailExchangers;  // "DOMAIN,EXCHANGER,PREFERENCE", in this order
    std::vector<std::string> localDomains;  // answered here only, e.g. "test"
    std::vector<std::string> aliases;       // "ALIAS,TARGET": an alias (CNAME) record
};

class DnsmasqServer {
public:
    explicit DnsmasqServer(const DnsZone& zone);
    ~DnsmasqServer();

    std::string address() const;  // "127.0.0.1:PORT"

private:
    bool start(const DnsZone& zone, uint16_t port);
    void stop();

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    uint16_t port_ = 0;
};

}  // namespace testing_support
