#include "mail/alert_mail.h"

#include <exception>

#include "platform/date_time_text.h"

namespace mail {
namespace {

// A connection a failed send left open is closed before the next one; its
// QUIT gets a short time of its own, and whatever it answers is of no more
// interest.
constexpr std::chrono::milliseconds kStaleQuitLimit{1000};

}  // namespace

bool sendAlertMail(SmtpClient& client, MailMessage& message, const settings::MailFields& fields,
                   const std::function<void(const QString&)>& log, const AlertMailRun& run)
{
    const platform::Deadline deadline = platform::Deadline::after(run.timeLimit);
    log(platform::dateTimeText() + QStringLiteral("開始發送郵件..."));
    bool accepted = false;
    try {
        message.charset = "big5";
        message.subject = fields.subject;
        message.body = fields.body;
        message.setFrom(fields.from);
        message.setRecipients(fields.recipients);
        if (client.connected()) {
            try {
                client.disconnect(deadline.earlierOf(platform::Deadline::after(kStaleQuitLimit)));
            } catch (const std::exception&) {
            }
        }
        const std::string helo = run.heloName.empty() ? localHostName() : run.heloName;
        client.connect(fields.host.toStdString(), run.port, helo, deadline);
        log(QStringLiteral("已連接伺服器：") + fields.host);
        if (!fields.password.isEmpty() &&
            client.authenticate(fields.username.toStdString(), fields.password.toStdString(), deadline))
            log(QStringLiteral("帳號密碼驗證成功！"));
        const ComposedMessage composed = message.compose(platform::now(), helo);
        client.send(message.envelopeFrom(), message.envelopeRecipients(), composed.bytes, deadline);
        accepted = true;
        log(platform::dateTimeText() + QStringLiteral("發送郵件成功。"));
        client.disconnect(deadline);
        log(QStringLiteral("已中斷連接伺服器。"));
    } catch (const std::exception& error) {
        log(platform::dateTimeText() + QStringLiteral("發送郵件失敗：") + QString::fromUtf8(error.what()));
    }
    return accepted;
}

}  // namespace mail
