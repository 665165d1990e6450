/*
 * Delivers one message straight to the mail exchangers of each recipient domain. send() groups the
 * recipients by domain and calls serve() for each group; serve() finds the exchangers by DNS, gets
 * their addresses and tries handOver() on one after another until one takes the message. Failures
 * inside serve() become part of that domain's status entry, so one bad domain does not stop the
 * next, and send() raises a single DeliveryError at the end. A deadline for the whole delivery
 * runs through all the steps.
 */
#include "mail/direct_delivery.h"

#include "mail/smtp_client.h"
#include "net/socket.h"

namespace mail {

namespace {

// Whole seconds are shortened: 60000 ms gives "60 s", 1500 ms stays "1500 ms".
std::string spanText(std::chrono::milliseconds span)
{
    return span.count() % 1000 == 0 ? std::to_string(span.count() / 1000) + " s" : std::to_string(span.count()) + " ms";
}

}  // namespace

// The addresses an MX reply carried for the exchanger, else those address
// queries to the same server give (IPv6 ones only where this host has IPv6).
std::vector<std::string> DirectDelivery::addressesOf(const DnsResolver& resolver, const MailExchanger& exchanger,
                                                     net::Deadline overall) const
{
    const bool ipv6 = net::hostHasIPv6();
    std::vector<std::string> addresses;
    // An IPv6 address is known by its colon, and is skipped where the host has no IPv6.
    for (const std::string& address : exchanger.addresses)
        if (ipv6 || address.find(':') == std::string::npos) addresses.push_back(address);
    if (!exchanger.addresses.empty()) return addresses;

    // A failed query is only remembered: if A fails but AAAA gives an address, the exchanger can
    // still be tried. The error is raised only when no address was found, and the later one wins
    // if both fail.
    std::optional<DnsError> failure;
    for (const DnsType type : {DnsType::A, DnsType::AAAA}) {
        if (type == DnsType::AAAA && !ipv6) continue;
        try {
            // The mail:: prefix picks the free function that reads a DNS reply; without it the
            // name would mean this member.
            for (std::string& address : mail::addressesOf(resolver.resolve(exchanger.host, type, overall), exchanger.host, type))
                addresses.push_back(std::move(address));
        } catch (const DnsError& error) {
            failure = error;
        }
    }
    if (addresses.empty()) throw failure ? *failure : DnsError("The DNS server knows no address for it.");
    return addresses;
}

void DirectDelivery::send(const std::string& envelopeFrom, const std::vector<std::string>& recipients,
                          std::string_view message)
{
    status_.clear();
    // Settled once before the first domain, so every handOver() of this delivery uses the same
    // trust file.
    trustFileInUse_ = trustFile.value_or(smtpTrustFile());
    const DnsResolver resolver(dnsServer, dnsWaitingTime);
    const net::Deadline overall = net::Deadline::after(timeLimit);
    std::string notServed;
    for (const RecipientDomain& domain : groupByDomain(recipients)) {
        status_.push_back(serve(resolver, domain, envelopeFrom, message, overall));
        const DomainDelivery& outcome = status_.back();
        const std::string name = outcome.domain.empty() ? "(no domain)" : outcome.domain;
        if (!outcome.delivered) notServed += (notServed.empty() ? "" : "; ") + name + ": " + outcome.error;
        // A refused recipient counts even when its domain was delivered, so send() can raise
        // although status() shows every domain as delivered.
        for (const RefusedRecipient& refused : outcome.refused)
            notServed += (notServed.empty() ? "" : "; ") + name + ": " + refused.address + " refused: " + refused.reply;
    }
    if (!notServed.empty()) throw DeliveryError("Not delivered to " + notServed);
}

DomainDelivery DirectDelivery::serve(const DnsResolver& resolver, const RecipientDomain& domain,
                                     const std::string& envelopeFrom, std::string_view message,
                                     net::Deadline overall) const
{
    DomainDelivery outcome;
    outcome.domain = domain.domain;
    outcome.recipients = domain.addresses;
    const std::string outOfTime = "The time limit of " + spanText(timeLimit) + " for the whole delivery ran out.";
    if (domain.domain.empty()) {
        outcome.error = "An address without a domain cannot be delivered directly.";
        return outcome;
    }
    if (overall.expired()) {
        outcome.error = outOfTime;
        return outcome;
    }
    std::vector<MailExchanger> exchangers;
    try {
        const std::vector<DnsRecord> reply = resolver.resolve(domain.domain, DnsType::MX, overall);
        // Must come before the ordering: a null exchanger means the domain refuses mail, and its
        // own addresses must not be tried instead.
        if (takesNoMail(reply)) {
            outcome.error = domain.domain + " takes no mail: its only exchanger is the null one (\".\").";
            return outcome;
        }
        exchangers = exchangersInOrder(reply);
    } catch (const DnsError& error) {
        outcome.error = error.what();
        return outcome;
    }
    // A domain with no exchanger at all takes its mail on its own addresses.
    const bool implicit = exchangers.empty();
    // Stands in as the only exchanger, with no addresses, so that addressesOf() queries the
    // domain's own name.
    if (implicit) exchangers.push_back({domain.domain, 0, {}});
    for (const MailExchanger& exchanger : exchangers) {
        if (overall.expired()) {
            outcome.error = outOfTime;
            return outcome;
        }
        std::vector<std::string> addresses;
        try {
            addresses = addressesOf(resolver, exchanger, overall);
        } catch (const DnsError& error) {
            outcome.error = implicit ? "No mail exchanger is known for " + domain.domain + ", and no address: " + error.what()
                                     : exchanger.host + ": " + error.what();
            // Clears the code an earlier exchanger may have left, so that error and replyCode
            // describe the same failure.
            outcome.replyCode = 0;
            continue;
        }
        // The address lookup may have used up the remaining time, so the limit is checked again
        // before connecting.
        if (overall.expired()) {
            outcome.error = outOfTime;
            return outcome;
        }
        // All of the exchanger's addresses share its time limit: one that
        // never answers does not hold back the others.
        SmtpClient client;
        try {
            outcome.tls = handOver(client, addresses, exchanger.host, envelopeFrom, domain.addresses, message, overall);
            outcome.delivered = true;
            outcome.exchanger = exchanger.host;
            // The client lives only for this exchanger, so its refusals are copied into the
            // outcome before it goes.
            outcome.refused = client.refusedRecipients();
            // If the first exchanger failed and the second took the message, the first one's error
            // must not remain in a delivered entry.
            outcome.error.clear();
            outcome.replyCode = 0;
            return outcome;
        } catch (const std::exception& error) {
            // The address the exchange failed on, or every one tried when
            // none answered.
            std::string where = client.serverAddress();
            if (where.empty())
                for (const std::string& address : addresses) where += (where.empty() ? "" : ", ") + address;
            outcome.error = exchanger.host + " (" + where + "): " + error.what();
            // Only an SmtpError carries a server's code; a timeout or a broken connection leaves
            // 0.
            const auto* refusal = dynamic_cast<const SmtpError*>(&error);
            outcome.replyCode = refusal ? refusal->code() : 0;
        }
    }
    // No exchanger took the message; the outcome holds the failure of the last one tried.
    return outcome;
}

SmtpTls DirectDelivery::handOver(SmtpClient& client, const std::vector<std::string>& addresses,
                                 const std::string& exchangerName, const std::string& envelopeFrom,
                                 const std::vector<std::string>& recipients, std::string_view message,
                                 net::Deadline overall) const
{
    // The nearer limit wins: with 10 s per exchanger but 4 s left overall, this exchange gets 4 s.
    const auto deadline = net::Deadline::after(exchangerTimeLimit).earlierOf(overall);
    // The client ends the session itself when a step fails.
    client.connect(exchangerName, port, heloName, deadline, exchangerName, trustFileInUse_, addresses);
    client.send(envelopeFrom, recipients, message, deadline);
    const SmtpTls tls = client.tls();
    // The exchanger has taken the message: what it answers to QUIT changes nothing.
    client.quitQuietly(deadline);
    return tls;
}

}  // namespace mail
