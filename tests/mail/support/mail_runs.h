#pragma once
// The mail actions as the mail tests run them: the alert mail with its lines
// collected, and a direct delivery aimed at the test's own servers.

#include <QString>
#include <QStringList>
#include <string>

#include "mail/alert_mail.h"
#include "mail/direct_delivery.h"
#include "settings/settings_fields.h"

namespace testing_support {

// A short alert from monitor@example.net: subject "PC,可能中毒了！", a
// one-line body, to recipients through host.
settings::MailFields alertMailFields(const QString& host, const QString& recipients, const QString& user,
                                     const QString& password);

struct AlertMailResult {
    QStringList log;        // the action's lines, in order
    bool accepted = false;  // the server took the message
};

AlertMailResult sendAlertMailLogged(mail::SmtpClient& client, mail::MailMessage& message,
                                    const settings::MailFields& fields, const mail::AlertMailRun& run);
AlertMailResult sendAlertMailLogged(const settings::MailFields& fields, const mail::AlertMailRun& run);

// A delivery that asks dnsServer ("127.0.0.1:5353") for the exchangers and
// reaches every one of them on port, 5 s for each.
mail::DirectDelivery testDelivery(const std::string& dnsServer, quint16 port);

}  // namespace testing_support
