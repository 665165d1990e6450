#pragma once
// Real mail servers standing for the exchangers of the test zone: one
// aiosmtpd per exchanger address, all on one port, as the delivery reaches
// every exchanger on the same port.

#include <QString>
#include <map>
#include <memory>
#include <string>

#include "mail/support/smtp_sink.h"

namespace testing_support {

enum class Exchanger { Accepts, RefusesRecipients, Absent };

class ExchangerSinks {
public:
    // Exchanger address ("127.0.0.2") to how it behaves; an absent one has
    // nothing listening, so connecting to it is refused.
    explicit ExchangerSinks(const std::map<std::string, Exchanger>& exchangers, const SmtpSinkOptions& base = {});

    quint16 port() const { return port_; }
    const SmtpSink& at(const std::string& address) const { return *sinks_.at(address); }

private:
    quint16 port_ = 0;
    std::map<std::string, std::unique_ptr<SmtpSink>> sinks_;
};

}  // namespace testing_support
