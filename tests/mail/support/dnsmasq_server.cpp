/*
 * Runs a dnsmasq process for the lifetime of one object. The constructor picks a free port and
 * hands it to start(), which writes the zone into a hosts file and command line arguments,
 * launches the program and probes it with DNS queries until one is answered. When that fails,
 * start() cleans up and returns false, and the constructor tries another port; the destructor ends
 * the process.
 */
#include "mail/support/dnsmasq_server.h"

#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <stdexcept>

#include "mail/dns_message.h"
#include "net/datagram_socket.h"

namespace testing_support {

namespace {

QString dnsmasqProgram()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"));
    // A plain user's PATH often lacks the sbin directories, so they are searched separately.
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (program.isEmpty()) throw std::runtime_error("dnsmasq is not installed (scripts/packages/dns.txt)");
    return program;
}

uint16_t freeLoopbackPort()
{
    // Port 0 lets the system choose; the socket is only a temporary, so the port is not held for
    // dnsmasq.
    return net::DatagramSocket::bind("127.0.0.1", 0).port();
}

// Any reply at all, whatever it says, shows the server is listening.
bool answers(uint16_t port)
{
    const auto server = net::resolveHost("127.0.0.1", port, net::AddressFamily::IPv4,
                                              net::Deadline::never(), SOCK_DGRAM);
    try {
        // The short limit keeps one unanswered probe from using up the time start() allows for
        // getting ready.
        net::exchangeDatagram(server.front(), mail::buildDnsQuery("ready.invalid", mail::DnsType::A),
                                   net::Deadline::after(std::chrono::milliseconds(200)));
        return true;
    } catch (const net::NetworkError&) {
        return false;
    }
}

}  // namespace

DnsmasqServer::DnsmasqServer(const DnsZone& zone)
{
    // A port found free can be taken before dnsmasq binds it: try again.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (start(zone, freeLoopbackPort())) return;
    throw std::runtime_error("dnsmasq did not start");
}

DnsmasqServer::~DnsmasqServer() { stop(); }

std::string DnsmasqServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool DnsmasqServer::start(const DnsZone& zone, uint16_t port)
{
    const QString hostsFile = dir_.filePath(QStringLiteral("hosts"));
    QFile hosts(hostsFile);
    // Truncated because a later attempt writes to the same path in dir_.
    if (!hosts.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the hosts file");
    for (const std::string& line : zone.hostLines) hosts.write((line + "\n").c_str());
    hosts.close();

    // --no-daemon keeps it in the foreground and running as whoever started
    // it: root, a user namespace's root or a plain user alike.
    QStringList arguments{QStringLiteral("--no-daemon"),
                          QStringLiteral("--conf-file=/dev/null"),
                          QStringLiteral("--port=%1").arg(port),
                          QStringLiteral("--listen-address=127.0.0.1"),
                          QStringLiteral("--bind-interfaces"),
                          QStringLiteral("--no-resolv"),
                          QStringLiteral("--no-hosts"),
                          QStringLiteral("--addn-hosts=") + hostsFile,
                          QStringLiteral("--pid-file=") + dir_.filePath(QStringLiteral("pid"))};
    for (const std::string& exchanger : zone.mailExchangers)
        arguments << QStringLiteral("--mx-host=") + QString::fromStdString(exchanger);
    for (const std::string& alias : zone.aliases)
        arguments << QStringLiteral("--cname=") + QString::fromStdString(alias);
    for (const std::string& domain : zone.localDomains)
        arguments << QStringLiteral("--local=/%1/").arg(QString::fromStdString(domain));

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(dnsmasqProgram(), arguments);
    // A program that cannot be launched at all throws instead of returning false, since another
    // port would not help.
    if (!process_->waitForStarted(10000)) throw std::runtime_error("dnsmasq cannot be started");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (answers(port)) {
            // Set only once the server has answered, so address() names a port that was seen
            // working.
            port_ = port;
            return true;
        }
        // The wait is also the pause between probes. It returns false for a process that had
        // already ended, hence the state check first; an early exit, as on a taken port, ends the
        // loop without waiting out the 10 seconds.
        if (process_->state() == QProcess::NotRunning || process_->waitForFinished(50)) break;
    }
    // Leaves process_ empty, so the next attempt begins with nothing running.
    stop();
    return false;
}

void DnsmasqServer::stop()
{
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        // Asks politely first and kills only after 5 seconds without an exit.
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

}  // namespace testing_support
