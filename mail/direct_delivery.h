#pragma once
// Delivery without a configured server: the message goes straight to the
// mail exchangers of each recipient domain, found through the fixed DNS
// server, with a fixed greeting name and no login.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mail/dns_resolver.h"
#include "mail/mail_exchangers.h"
#include "mail/recipient_domains.h"
#include "mail/smtp_client.h"

namespace mail {

// What became of one recipient domain.
struct DomainDelivery {
    std::string domain;
    std::vector<std::string> recipients;
    bool delivered = false;
    std::string exchanger;  // the one that took the message
    std::string error;      // why not: the last failure met
    int replyCode = 0;      // the server's code for that failure; 0 when no server refused
    SmtpTls tls = SmtpTls::None;            // how the message went to the exchanger that took it
    std::vector<RefusedRecipient> refused;  // recipients that exchanger would not take
};

// Raised once every domain has been tried, naming those not served.
class DeliveryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long the whole exchange with one exchanger may take, connecting
// included (a send through the configured server has the same bound).
inline constexpr std::chrono::milliseconds kExchangerTimeLimit{10000};
// How long a whole delivery may take, every domain and exchanger included.
inline constexpr std::chrono::milliseconds kDirectDeliveryTimeLimit{60000};

class DirectDelivery {
public:
    DnsServerAddress dnsServer;  // asked for the exchangers and their addresses
    std::chrono::milliseconds dnsWaitingTime = kDnsWaitingTime;
    std::string heloName;  // empty: each connection's address literal
    uint16_t port = 25;
    std::chrono::milliseconds exchangerTimeLimit = kExchangerTimeLimit;
    std::chrono::milliseconds timeLimit = kDirectDeliveryTimeLimit;
    // For the exchangers' certificates; unset: QUENVARD_SMTP_CAFILE, read
    // when sending.
    std::optional<std::string> trustFile;

    // Serves the domains in the order of their first appearance; each one's
    // exchangers are tried from the lowest preference value until one takes
    // the message for that domain's recipients (over TLS where offered). A
    // domain without exchangers is served on its own addresses; one whose
    // only exchanger is the null one is not served. DeliveryError when a
    // domain was not served or a recipient was refused, after all domains
    // have been tried or the time limit ran out.
    void send(const std::string& envelopeFrom, const std::vector<std::string>& recipients, std::string_view message);

    // One entry per domain of the last send, in the order served.
    const std::vector<DomainDelivery>& status() const { return status_; }

private:
    DomainDelivery serve(const DnsResolver& resolver, const RecipientDomain& domain, const std::string& envelopeFrom,
                         std::string_view message, net::Deadline overall) const;
    std::vector<std::string> addressesOf(const DnsResolver& resolver, const MailExchanger& exchanger,
                                         net::Deadline overall) const;
    // How the message went: in plain text or over TLS.
    SmtpTls handOver(SmtpClient& client, const std::vector<std::string>& addresses, const std::string& exchangerName,
                     const std::string& envelopeFrom, const std::vector<std::string>& recipients,
                     std::string_view message, net::Deadline overall) const;

    std::vector<DomainDelivery> status_;
    std::string trustFileInUse_;
};

}  // namespace mail
