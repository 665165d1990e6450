// Connecting to a name's addresses: every one is tried, a new attempt
// starting while an earlier one still waits, so an address that never
// answers (a dead IPv6 route) does not cost the connection: tried one after
// the other, the dead one would take the whole deadline.

#include <gtest/gtest.h>

#include <chrono>

#include "net/socket.h"

namespace {

using namespace std::chrono_literals;
using net::AddressFamily;
using net::Deadline;
using net::SocketAddress;
using net::TcpConnection;
using net::TcpListener;

SocketAddress addressOf(const char* host, uint16_t port)
{
    return net::resolveHost(host, port, AddressFamily::Any, Deadline::after(5s)).front();
}

// A listener whose one-place queue is full drops every further SYN, as an
// address that never answers does.
struct Blackhole {
    explicit Blackhole(AddressFamily family, const char* host)
        : listener(TcpListener::listen(family, 0, 0)),
          queued(TcpConnection::connectToAny({addressOf(host, listener.port())}, host, Deadline::after(5s)))
    {
    }
    TcpListener listener;
    TcpConnection queued;
};

TEST(ConnectToAny, AnAddressThatNeverAnswersDoesNotHoldBackTheNext)
{
    if (!net::hostHasIPv6()) GTEST_SKIP() << "needs IPv6 on loopback";
    Blackhole deadV6(AddressFamily::IPv6, "::1");
    TcpListener liveV4 = TcpListener::listen(AddressFamily::IPv4, 0, 4);
    TcpListener closedV4 = TcpListener::listen(AddressFamily::IPv4, 0, 4);
    const uint16_t refusedPort = closedV4.port();
    closedV4.close();

    struct Case {
        const char* name;
        std::vector<SocketAddress> addresses;
        const char* connectsTo;  // nullptr: fails
        const char* failure;     // part of the error
    };
    const SocketAddress dead = addressOf("::1", deadV6.listener.port());
    const SocketAddress live = addressOf("127.0.0.1", liveV4.port());
    const SocketAddress refused = addressOf("127.0.0.1", refusedPort);
    const std::vector<Case> cases = {
        {"dead IPv6 first, live IPv4 next", {dead, live}, "127.0.0.1", nullptr},
        {"refused first, then dead, then live", {refused, dead, live}, "127.0.0.1", nullptr},
        {"only refused", {refused}, nullptr, "Connection refused"},
        {"only dead", {dead}, nullptr, "Connect to dual.test timed out"},
        {"none at all", {}, nullptr, "No address for dual.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TcpConnection connection = TcpConnection::connectToAny(c.addresses, "dual.test", Deadline::after(1500ms));
            ASSERT_NE(c.connectsTo, nullptr) << "connected to " << connection.peer().text();
            EXPECT_EQ(connection.peer().text(), c.connectsTo);
        } catch (const net::NetworkError& error) {
            ASSERT_NE(c.failure, nullptr) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.failure), std::string::npos) << error.what();
        }
    }
}

}  // namespace
