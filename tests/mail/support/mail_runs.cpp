/*
 * Supplies ready-made inputs for mail tests and runs the alert mail with its log lines gathered
 * next to its outcome. One overload works on the caller's client and message, which the caller can
 * inspect afterwards; the other makes fresh ones for a single run and passes them on to the first.
 */
#include "mail/support/mail_runs.h"

namespace testing_support {

using namespace std::chrono_literals;

settings::MailFields alertMailFields(const QString& host, const QString& recipients, const QString& user,
                                     const QString& password)
{
    settings::MailFields f;
    // Subject and body hold Chinese text, so each run also has non-ASCII characters to carry.
    f.subject = QStringLiteral("PC,可能中毒了！");
    f.body = QStringLiteral("檔案遺失自動告警：\r\n");
    f.from = QStringLiteral("monitor@example.net");
    f.recipients = recipients;
    f.host = host;
    f.username = user;
    f.password = password;
    return f;
}

AlertMailResult sendAlertMailLogged(mail::SmtpClient& client, mail::MailMessage& message,
                                    const settings::MailFields& fields, const mail::AlertMailRun& run)
{
    AlertMailResult result;
    // The lambda appends to result.log by reference while the call runs, so the lines keep the
    // order in which they were reported.
    result.accepted = mail::sendAlertMail(client, message, fields, [&](const QString& line) { result.log << line; }, run);
    return result;
}

AlertMailResult sendAlertMailLogged(const settings::MailFields& fields, const mail::AlertMailRun& run)
{
    mail::SmtpClient client;
    mail::MailMessage message;
    return sendAlertMailLogged(client, message, fields, run);
}

mail::DirectDelivery testDelivery(const std::string& dnsServer, quint16 port)
{
    mail::DirectDelivery delivery;
    delivery.dnsServer = mail::parseDnsServerSetting(dnsServer);
    delivery.heloName = "smtp.guard.test";
    delivery.port = port;
    delivery.exchangerTimeLimit = 5s;
    return delivery;
}

}  // namespace testing_support
