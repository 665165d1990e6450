#pragma once
// A test suite whose tests share one real DNS server serving the test zone.

#include <gtest/gtest.h>

#include <string>

#include "mail/support/test_zone.h"

namespace testing_support {

class TestZoneDns : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new DnsmasqServer(testZone()); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static std::string dnsAddress() { return server_->address(); }

private:
    static inline DnsmasqServer* server_ = nullptr;
};

}  // namespace testing_support
