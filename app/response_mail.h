#pragma once
// The response's own alert mail: its client and message, and the mail
// fields as the window last published them. The watch's thread sends it
// without asking the window, which may be busy or sending its test mail.

#include <mutex>

#include "mail/mail_message.h"
#include "mail/smtp_client.h"
#include "settings/settings_fields.h"

namespace app {

struct ResponseMail {
    std::mutex lock;  // guards fields
    settings::MailFields fields;
    mail::SmtpClient client;
    mail::MailMessage message;
};

}  // namespace app
