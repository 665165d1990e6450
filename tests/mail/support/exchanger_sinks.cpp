#include "mail/support/exchanger_sinks.h"

#include <stdexcept>

#include "net/socket.h"

namespace testing_support {

ExchangerSinks::ExchangerSinks(const std::map<std::string, Exchanger>& exchangers, const SmtpSinkOptions& base)
{
    for (const auto& [address, behaviour] : exchangers) {
        if (behaviour == Exchanger::Absent) continue;
        SmtpSinkOptions options = base;
        options.address = QString::fromStdString(address);
        options.port = port_;  // the first one picks a free port, the others take the same
        options.refuseRecipients = behaviour == Exchanger::RefusesRecipients;
        auto sink = std::make_unique<SmtpSink>(options);
        if (!sink->started()) throw std::runtime_error("no mail server on " + address);
        port_ = sink->port();
        sinks_[address] = std::move(sink);
    }
    if (port_ == 0) {
        // Nobody listens anywhere: any port that is free now will do.
        port_ = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 1).port();
    }
}

}  // namespace testing_support
