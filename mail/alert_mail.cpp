/*
 * Sends the alert mail through the configured server or by direct delivery, and reports each step
 * through the log callback. Both ways fill the message from the settings, compose it and pass its
 * envelope and bytes on. The steps run inside a try block, so an exception derived from
 * std::exception ends as log lines and a false result instead of reaching the caller. Refused
 * recipients are logged ahead of the closing error line.
 */
#include "mail/alert_mail.h"

#include <exception>

#include "platform/date_time_text.h"

namespace mail {

void fillAlertMessage(MailMessage& message, const settings::MailFields& fields)
{
    message.charset = "big5";
    message.subject = fields.subject;
    message.body = fields.body;
    // The sender and recipients can raise AddressError, which is why both senders call this inside
    // their try block.
    message.setFrom(fields.from);
    message.setRecipients(fields.recipients);
}

namespace {

// A plain-text connection gets no line here; only the two TLS outcomes are logged.
void logTls(const SmtpClient& client, const std::function<void(const QString&)>& log)
{
    if (client.tls() == SmtpTls::Verified)
        log(QStringLiteral("已啟用 TLS 加密連線，伺服器憑證驗證無誤。"));
    else if (client.tls() == SmtpTls::Unverified)
        log(QStringLiteral("已啟用 TLS 加密連線，但伺服器憑證無法驗證：") + QString::fromStdString(client.tlsProblem()));
}

void logRefusals(const std::vector<RefusedRecipient>& refusals, const std::function<void(const QString&)>& log)
{
    for (const RefusedRecipient& refused : refusals)
        log(QStringLiteral("收件人被拒收：") + QString::fromStdString(refused.address) + QStringLiteral("：") +
            QString::fromStdString(refused.reply));
}

// Why each domain was not served, and the recipients its exchanger refused.
void logDomainOutcomes(const std::vector<DomainDelivery>& status, const std::function<void(const QString&)>& log)
{
    for (const DomainDelivery& domain : status) {
        const QString name = domain.domain.empty() ? QStringLiteral("(no domain)") : QString::fromStdString(domain.domain);
        if (!domain.delivered)
            log(QStringLiteral("本機發送郵件失敗：") + name + QStringLiteral("：") + QString::fromStdString(domain.error));
        // Outside the check above on purpose: a domain can be delivered and still have recipients
        // its exchanger refused.
        logRefusals(domain.refused, log);
    }
}

}  // namespace

bool sendAlertMail(SmtpClient& client, MailMessage& message, const settings::MailFields& fields,
                   const std::function<void(const QString&)>& log, const AlertMailRun& run)
{
    // One deadline is shared by every step, from closing an old connection to the final
    // disconnect, so time lost early shortens what is left for the later steps.
    const net::Deadline deadline = net::Deadline::after(run.timeLimit);
    log(platform::dateTimeText() + QStringLiteral("開始發送郵件..."));
    bool accepted = false;
    try {
        fillAlertMessage(message, fields);
        // A connection an earlier send left open goes first; whatever it
        // answers is of no more interest.
        client.quitQuietly(deadline);
        // Read before a word goes to the server: a malformed value fails the
        // send rather than guess which way the site meant it.
        if (!fields.password.isEmpty())
            client.setLoginInClearAllowed(run.loginInClear.value_or(smtpLoginInClearAllowed()));
        const std::string helo = run.heloName.empty() ? machineGreetingName(deadline) : run.heloName;
        client.connect(fields.host.toStdString(), run.port, helo, deadline, {}, run.trustFile.value_or(smtpTrustFile()));
        log(QStringLiteral("已連接伺服器：") + fields.host);
        logTls(client, log);
        if (!fields.password.isEmpty()) {
            const std::string user = fields.username.toStdString();
            // The notice that the password goes out in clear is logged before the login, and only
            // when nothing else keeps the login from taking place.
            if (client.loginIsInClear() && client.whyNoLogin(user).empty())
                log(QStringLiteral("依設定 QUENVARD_SMTP_PLAIN_LOGIN=allow，伺服器未提供 STARTTLS，帳號密碼以明文送出。"));
            // False does not end the action: the log says why there was no login, and the message
            // is still offered to the server without one.
            if (client.authenticate(user, fields.password.toStdString(), deadline))
                log(QStringLiteral("帳號密碼驗證成功！"));
            else
                log(QStringLiteral("未登入帳號：") + QString::fromStdString(client.whyNoLogin(user)));
        }
        // Composed only after connecting, because it needs the greeting name the client used on
        // this connection.
        const ComposedMessage composed = message.compose(platform::now(), client.greetingName());
        try {
            client.send(message.envelopeFrom(), message.envelopeRecipients(), composed.bytes, deadline);
        } catch (const std::exception&) {
            // Logged before rethrowing, so the refusals stand above the failure line that the
            // outer catch writes.
            logRefusals(client.refusedRecipients(), log);
            throw;
        }
        logRefusals(client.refusedRecipients(), log);
        // Set before the disconnect: trouble while closing is still logged, but cannot turn a
        // message the server has taken into a false result.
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
        // An empty name stays empty for the delivery, where each connection greets with its own
        // address literal. The message is composed once for all connections, so it takes
        // messageIdDomain() instead.
        const ComposedMessage composed =
            message.compose(platform::now(), heloName.empty() ? messageIdDomain() : heloName);
        delivery.send(message.envelopeFrom(), message.envelopeRecipients(), composed.bytes);
        log(platform::dateTimeText() + QStringLiteral("本機發送郵件成功。"));
        return true;
    } catch (const DeliveryError&) {
        // The delivery's status says per domain what went wrong.
        logDomainOutcomes(delivery.status(), log);
    } catch (const std::exception& error) {
        // Failed before any domain was tried (a sender that cannot go out).
        log(QStringLiteral("本機發送郵件失敗：") + QString::fromUtf8(error.what()));
    }
    // Reached only through one of the handlers above, since success has already returned.
    log(platform::dateTimeText() + QStringLiteral("本機發送郵件錯誤。"));
    return false;
}

}  // namespace mail
