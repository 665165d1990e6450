#pragma once
// The alert mail, through the configured server or by direct delivery: the
// mail tab's texts go into the message, the message goes out, and the
// activity log is told how it went. Failures of the exchange are logged,
// never raised, so the watch cycle's response always goes on.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mail/direct_delivery.h"
#include "mail/mail_message.h"
#include "mail/smtp_client.h"
#include "settings/settings_fields.h"

namespace mail {

// The whole action, name lookup included, ends within this bound whatever
// the server does: the response to a missing file must not wait for long.
// It is the bound of one exchanger's exchange in a direct delivery.
inline constexpr std::chrono::milliseconds kAlertMailTimeLimit = kExchangerTimeLimit;

struct AlertMailRun {
    uint16_t port = 25;
    std::chrono::milliseconds timeLimit = kAlertMailTimeLimit;
    std::string heloName;  // empty: machineGreetingName(), else the connection's address literal
    // See SmtpClient::connect; unset: QUENVARD_SMTP_CAFILE, read (and
    // refused when malformed) inside the action.
    std::optional<std::string> trustFile;
    // A login on a server without STARTTLS; unset: QUENVARD_SMTP_PLAIN_LOGIN,
    // read inside the action.
    std::optional<bool> loginInClear;
};

// The message from the mail tab's subject, body, sender and recipients, in
// Big5 where it can be. AddressError for an address that cannot go out.
void fillAlertMessage(MailMessage& message, const settings::MailFields& fields);

// Fills the message from the fields and sends it through client, appending
// the action's lines through log: each step, the TLS it got, why no login
// took place, each recipient refused. Returns true when the server took the
// message for at least one recipient. Touches no widget: any thread may
// call it with its own client and message.
bool sendAlertMail(SmtpClient& client, MailMessage& message, const settings::MailFields& fields,
                   const std::function<void(const QString&)>& log, const AlertMailRun& run);

// By direct delivery: fills the message from the subject, body, sender and
// recipient fields (the server, user name and password are not used),
// points the delivery at the fixed DNS server with the given greeting name
// (empty: each connection's address literal) and delivers. Logs a start
// line and a success or an error line; before the error line, why each
// domain was not served and each recipient refused (or what failed before
// the delivery began). Returns true when every recipient domain was served.
bool sendDirectMail(DirectDelivery& delivery, MailMessage& message, const settings::MailFields& fields,
                    const std::string& heloName, const std::function<void(const QString&)>& log);

}  // namespace mail
