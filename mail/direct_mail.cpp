/*
 * Fills and composes the alert message, points the delivery at the fixed DNS server and sends it,
 * logging a start line and one closing line. An exception from any of these steps gives the error
 * line and false.
 */
#include "mail/direct_mail.h"

#include <exception>

#include "platform/date_time_text.h"

namespace mail {

bool sendDirectMail(DirectDelivery& delivery, MailMessage& message, const settings::MailFields& fields,
                    const std::string& heloName, const std::function<void(const QString&)>& log)
{
    try {
        log(platform::dateTimeText() + QStringLiteral("本機開始發送郵件..."));
        fillAlertMessage(message, fields);
        delivery.dnsServer = fixedDnsServer();
        delivery.heloName = heloName;
        const ComposedMessage composed = message.compose(platform::now(), heloName);
        // Raises for a single refused recipient too, so false can also mean that some recipients
        // got the mail.
        delivery.send(message.envelopeFrom(), message.envelopeRecipients(), composed.bytes);
        log(platform::dateTimeText() + QStringLiteral("本機發送郵件成功。"));
        return true;
    } catch (const std::exception&) {
        // What failed stays in the delivery's status list; the log says only that it failed.
        log(platform::dateTimeText() + QStringLiteral("本機發送郵件錯誤。"));
        return false;
    }
}

}  // namespace mail
