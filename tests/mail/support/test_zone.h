#pragma once
// The small zone the mail tests ask a real DNS server about.
//   example.test  two exchangers: mx1 (preference 5, 127.0.0.2) and
//                 mx2 (preference 10, 127.0.0.3); its own address 127.0.0.10
//   other.test    one exchanger: mx.other.test (preference 1, 127.0.0.4)
//   plain.test    an address (127.0.0.9) and no exchanger
//   any other name under test: no such domain

#include "mail/support/dnsmasq_server.h"

namespace testing_support {

inline DnsZone testZone()
{
    return DnsZone{
        .hostLines = {"127.0.0.2 mx1.example.test", "127.0.0.3 mx2.example.test", "127.0.0.10 example.test",
                      "127.0.0.4 mx.other.test", "127.0.0.9 plain.test"},
        // dnsmasq answers with the exchangers of a domain in the reverse of
        // this order: the worse one comes first in its replies.
        .mailExchangers = {"example.test,mx1.example.test,5", "example.test,mx2.example.test,10",
                           "other.test,mx.other.test,1"},
        .localDomains = {"test"},
    };
}

}  // namespace testing_support
