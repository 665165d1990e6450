#include "app/form1.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/form1_texts.h"
#include "app/message_boxes.h"
#include "mail/alert_mail.h"
#include "mail/dns_resolver.h"
#include "mail/mx_listing.h"

namespace app {

void TForm1::wireDirectDelivery()
{
    onClick(Button9, &TForm1::Button9Click);
    onClick(Button6, &TForm1::Button6Click);
    IdSMTPRelay1 = std::make_unique<mail::DirectDelivery>();
    dnsWaitingTime_ = mail::kDnsWaitingTime;
}

void TForm1::Button9Click()
{
    IdSMTPRelay1->port = mail::smtpPort();
    IdSMTPRelay1->dnsWaitingTime = dnsWaitingTime_;
    IdSMTPRelay1->exchangerTimeLimit = mailTimeLimit_;
    // Exchangers that check greeting names refuse one that is not this
    // machine's: its fully qualified name, else each connection's address.
    const std::string heloName = mail::machineGreetingName(net::Deadline::after(mail::kGreetingNameTimeLimit));
    mail::sendDirectMail(*IdSMTPRelay1, *IdMessage1, readSettingsFields().mail, heloName,
                         [this](const QString& line) { appendLog(line); });
}

void TForm1::Button6Click()
{
    clearLog();
    const std::string domain = Edit5->text().toStdString();
    // A failed query is shown once in a box; the next query runs in any case.
    for (const mail::DnsType type : {mail::DnsType::MX, mail::DnsType::A}) {
        std::vector<mail::DnsRecord> records;
        try {
            records = mail::DnsResolver(mail::fixedDnsServer(), dnsWaitingTime_).resolve(domain, type);
        } catch (const mail::DnsError& error) {
            showInformation(this, QString::fromUtf8(error.what()));
        }
        for (const std::string& line : mail::recordListingLines(records)) appendLog(QString::fromStdString(line));
    }
}

}  // namespace app
