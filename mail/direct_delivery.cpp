#include "mail/direct_delivery.h"

#include "mail/smtp_client.h"

namespace mail {

namespace {

// After a refusal the connection is closed with a QUIT that gets a short
// time of its own; its answer is of no more interest.
constexpr std::chrono::milliseconds kQuitLimit{1000};

// The addresses an MX reply carried for the exchanger, else those an
// address query to the same server gives.
std::vector<std::string> addressesOf(const DnsResolver& resolver, const MailExchanger& exchanger)
{
    if (!exchanger.addresses.empty()) return exchanger.addresses;
    std::vector<std::string> addresses;
    for (const DnsRecord& record : resolver.resolve(exchanger.host, DnsType::A))
        if (record.is(DnsType::A)) addresses.push_back(record.address);
    if (addresses.empty()) throw DnsError("The DNS server knows no address for it.");
    return addresses;
}

}  // namespace

void DirectDelivery::send(const std::string& envelopeFrom, const std::vector<std::string>& recipients,
                          std::string_view message)
{
    status_.clear();
    const DnsResolver resolver(dnsServer, dnsWaitingTime);
    std::string notServed;
    for (const RecipientDomain& domain : groupByDomain(recipients)) {
        status_.push_back(serve(resolver, domain, envelopeFrom, message));
        const DomainDelivery& outcome = status_.back();
        if (!outcome.delivered)
            notServed += (notServed.empty() ? "" : "; ") + (outcome.domain.empty() ? "(no domain)" : outcome.domain) +
                         ": " + outcome.error;
    }
    if (!notServed.empty()) throw DeliveryError("Not delivered to " + notServed);
}

DomainDelivery DirectDelivery::serve(const DnsResolver& resolver, const RecipientDomain& domain,
                                     const std::string& envelopeFrom, std::string_view message) const
{
    DomainDelivery outcome;
    outcome.domain = domain.domain;
    outcome.recipients = domain.addresses;
    if (domain.domain.empty()) {
        outcome.error = "An address without a domain cannot be delivered directly.";
        return outcome;
    }
    std::vector<MailExchanger> exchangers;
    try {
        exchangers = exchangersInOrder(resolver.resolve(domain.domain, DnsType::MX));
    } catch (const DnsError& error) {
        outcome.error = error.what();
        return outcome;
    }
    if (exchangers.empty()) {
        outcome.error = "No mail exchanger is known for " + domain.domain + ".";
        return outcome;
    }
    for (const MailExchanger& exchanger : exchangers) {
        std::vector<std::string> addresses;
        try {
            addresses = addressesOf(resolver, exchanger);
        } catch (const DnsError& error) {
            outcome.error = exchanger.host + ": " + error.what();
            outcome.replyCode = 0;
            continue;
        }
        for (const std::string& address : addresses) {
            try {
                handOver(address, envelopeFrom, domain.addresses, message);
                outcome.delivered = true;
                outcome.exchanger = exchanger.host;
                outcome.error.clear();
                outcome.replyCode = 0;
                return outcome;
            } catch (const SmtpError& error) {
                outcome.error = exchanger.host + " (" + address + "): " + error.what();
                outcome.replyCode = error.code();
            } catch (const std::exception& error) {
                outcome.error = exchanger.host + " (" + address + "): " + error.what();
                outcome.replyCode = 0;
            }
        }
    }
    return outcome;
}

void DirectDelivery::handOver(const std::string& address, const std::string& envelopeFrom,
                              const std::vector<std::string>& recipients, std::string_view message) const
{
    const auto deadline = platform::Deadline::after(exchangerTimeLimit);
    SmtpClient client;
    try {
        client.connect(address, port, heloName, deadline);
        client.send(envelopeFrom, recipients, message, deadline);
    } catch (...) {
        if (client.connected()) {
            try {
                client.disconnect(deadline.earlierOf(platform::Deadline::after(kQuitLimit)));
            } catch (const std::exception&) {
            }
        }
        throw;
    }
    // The exchanger has taken the message: a failing QUIT changes nothing.
    try {
        client.disconnect(deadline);
    } catch (const std::exception&) {
    }
}

}  // namespace mail
