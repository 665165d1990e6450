#pragma once
// The small zone the mail tests ask a real DNS server about.
//   example.test  two exchangers: mx1 (preference 5, 127.0.0.2) and
//                 mx2 (preference 10, 127.0.0.3); its own address 127.0.0.10
//   other.test    one exchanger: mx.other.test (preference 1, 127.0.0.4)
//   plain.test    an address (127.0.0.9) and no exchanger
//   big.test      40 exchangers with long names, too many for one UDP reply:
//                 exchanger-number-N.big.test, preference N * 10; number 1
//                 at 127.0.0.5, the others at 127.0.1.N
//   nomail.test   only the null exchanger (".")
//   v6.test       one exchanger, v6.example.test, with only an IPv6 address (::1)
//   alias.test    one exchanger, alias.example.test, an alias of
//                 target.example.test (127.0.0.6)
//   any other name under test: no such domain

#include <string>

#include "mail/support/dnsmasq_server.h"

namespace testing_support {

inline constexpr int kBigDomainExchangers = 40;

inline std::string bigDomainExchanger(int number) { return "exchanger-number-" + std::to_string(number) + ".big.test"; }

inline DnsZone testZone()
{
    DnsZone zone{
        .hostLines = {"127.0.0.2 mx1.example.test", "127.0.0.3 mx2.example.test", "127.0.0.10 example.test",
                      "127.0.0.4 mx.other.test", "127.0.0.9 plain.test", "::1 v6.example.test",
                      "127.0.0.6 target.example.test"},
        // dnsmasq answers with the exchangers of a domain in the reverse of
        // this order: the worse one comes first in its replies.
        .mailExchangers = {"example.test,mx1.example.test,5", "example.test,mx2.example.test,10",
                           "other.test,mx.other.test,1", "nomail.test,.,0", "v6.test,v6.example.test,5",
                           "alias.test,alias.example.test,5"},
        .localDomains = {"test"},
        .aliases = {"alias.example.test,target.example.test"},
    };
    for (int number = 1; number <= kBigDomainExchangers; ++number) {
        const std::string host = bigDomainExchanger(number);
        zone.hostLines.push_back((number == 1 ? std::string("127.0.0.5") : "127.0.1." + std::to_string(number)) + " " + host);
        zone.mailExchangers.push_back("big.test," + host + "," + std::to_string(number * 10));
    }
    return zone;
}

}  // namespace testing_support
