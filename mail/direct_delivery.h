#pragma once
// Delivery without a configured server: the message goes straight to the
// mail exchangers of each recipient domain, found through the fixed DNS
// server, with a fixed greeting name and no login.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mail/alert_mail.h"
#include "mail/dns_resolver.h"
#include "mail/mail_exchangers.h"
#include "mail/recipient_domains.h"

namespace mail {

// What became of one recipient domain.
struct DomainDelivery {
    std::string domain;
    std::vector<std::string> recipients;
    bool delivered = false;
    std::string exchanger;  // the one that took the message
    std::string error;      // why not: the last failure met
    int replyCode = 0;      // the server's code for that failure; 0 when no server refused
};

// Raised once every domain has been tried, naming those not served.
class DeliveryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long the whole exchange with one exchanger may take, connecting
// included: the same bound as a send through the configured server.
inline constexpr std::chrono::milliseconds kExchangerTimeLimit = kAlertMailTimeLimit;

class DirectDelivery {
public:
    DnsServerAddress dnsServer;  // asked for the exchangers and their addresses
    std::chrono::milliseconds dnsWaitingTime = kDnsWaitingTime;
    std::string heloName;
    uint16_t port = 25;
    std::chrono::milliseconds exchangerTimeLimit = kExchangerTimeLimit;

    // Serves the domains in the order of their first appearance; each one's
    // exchangers are tried from the lowest preference value until one takes
    // the message for all of that domain's recipients. DeliveryError when a
    // domain was not served, after all have been tried.
    void send(const std::string& envelopeFrom, const std::vector<std::string>& recipients, std::string_view message);

    // One entry per domain of the last send, in the order served.
    const std::vector<DomainDelivery>& status() const { return status_; }

private:
    DomainDelivery serve(const DnsResolver& resolver, const RecipientDomain& domain, const std::string& envelopeFrom,
                         std::string_view message) const;
    void handOver(const std::string& address, const std::string& envelopeFrom, const std::vector<std::string>& recipients,
                  std::string_view message) const;

    std::vector<DomainDelivery> status_;
};

}  // namespace mail
