#pragma once
// The alert mail by direct delivery: the mail tab's texts go into the
// message, which goes to the exchangers of each recipient domain. Only a
// start line and a success or an error line are logged; every error is
// caught here.

#include <QString>
#include <functional>

#include "mail/direct_delivery.h"
#include "mail/mail_message.h"
#include "settings/settings_fields.h"

namespace mail {

// Fills the message from the subject, body, sender and recipient fields (the
// server, user name and password are not used), points the delivery at the
// fixed DNS server with the given greeting name and delivers. Returns true
// when every recipient domain was served.
bool sendDirectMail(DirectDelivery& delivery, MailMessage& message, const settings::MailFields& fields,
                    const std::string& heloName, const std::function<void(const QString&)>& log);

}  // namespace mail
