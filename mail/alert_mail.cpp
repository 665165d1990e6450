#include "mail/alert_mail.h"

#include <exception>

#include "platform/date_time_text.h"

namespace mail {

void fillAlertMessage(MailMessage& message, const settings::MailFields& fields)
{
    message.charset = "big5";
    message.subject = fields.subject;
    message.body = fields.body;
    message.setFrom(fields.from);
    message.setRecipients(fields.recipients);
}

namespace {

void logTls(const SmtpClient& client, const std::function<void(const QString&)>& log)
{
    if (client.tls() == SmtpTls::Verified)
        log(QStringLiteral("已啟用 TLS 加密連線，伺服器憑證驗證無誤。"));
    else if (client.tls() == SmtpTls::Unverified)
        log(QStringLiteral("已啟用 TLS 加密連線，但伺服器憑證無法驗證：") + QString::fromStdString(client.tlsProblem()));
}

void logRefusals(const SmtpClient& client, const std::function<void(const QString&)>& log)
{
    for (const RefusedRecipient& refused : client.refusedRecipients())
        log(QStringLiteral("收件人被拒收：") + QString::fromStdString(refused.address) + QStringLiteral("：") +
            QString::fromStdString(refused.reply));
}

}  // namespace

bool sendAlertMail(SmtpClient& client, MailMessage& message, const settings::MailFields& fields,
                   const std::function<void(const QString&)>& log, const AlertMailRun& run)
{
    const platform::Deadline deadline = platform::Deadline::after(run.timeLimit);
    log(platform::dateTimeText() + QStringLiteral("開始發送郵件..."));
    bool accepted = false;
    try {
        fillAlertMessage(message, fields);
        // A connection an earlier send left open goes first; whatever it
        // answers is of no more interest.
        client.quitQuietly(deadline);
        const std::string helo = run.heloName.empty() ? defaultGreetingName() : run.heloName;
        client.connect(fields.host.toStdString(), run.port, helo, deadline, {}, run.trustFile.value_or(smtpTrustFile()));
        log(QStringLiteral("已連接伺服器：") + fields.host);
        logTls(client, log);
        if (!fields.password.isEmpty()) {
            const std::string user = fields.username.toStdString();
            if (client.authenticate(user, fields.password.toStdString(), deadline))
                log(QStringLiteral("帳號密碼驗證成功！"));
            else
                log(QStringLiteral("未登入帳號：") + QString::fromStdString(client.whyNoLogin(user)));
        }
        const ComposedMessage composed = message.compose(platform::now(), helo);
        try {
            client.send(message.envelopeFrom(), message.envelopeRecipients(), composed.bytes, deadline);
        } catch (const std::exception&) {
            logRefusals(client, log);
            throw;
        }
        logRefusals(client, log);
        accepted = true;
        log(platform::dateTimeText() + QStringLiteral("發送郵件成功。"));
        client.disconnect(deadline);
        log(QStringLiteral("已中斷連接伺服器。"));
    } catch (const std::exception& error) {
        log(platform::dateTimeText() + QStringLiteral("發送郵件失敗：") + QString::fromUtf8(error.what()));
    }
    return accepted;
}

bool sendDirectMail(DirectDelivery& delivery, MailMessage& message, const settings::MailFields& fields,
                    const std::string& heloName, const std::function<void(const QString&)>& log)
{
    try {
        log(platform::dateTimeText() + QStringLiteral("本機開始發送郵件..."));
        fillAlertMessage(message, fields);
        delivery.dnsServer = fixedDnsServer();
        delivery.heloName = heloName;
        const ComposedMessage composed = message.compose(platform::now(), heloName);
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
