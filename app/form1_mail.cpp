// The alert mail through the configured server and the mail tab.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/form1.h"
#include "app/response_mail.h"
#include "mail/alert_mail.h"
#include "platform/date_time_text.h"

namespace app {

void TForm1::wireMail()
{
    IdSMTP1 = std::make_unique<mail::SmtpClient>();
    IdMessage1 = std::make_unique<mail::MailMessage>();
    responseMail_ = std::make_unique<ResponseMail>();
    mailTimeLimit_ = mail::kAlertMailTimeLimit;
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button68, &TForm1::Button68Click);
    // The watch's thread sends the alert mail of a response without asking
    // the window, which may be busy: it gets the fields as they change.
    for (QLineEdit* field : {Edit24, Edit6, Edit1, Edit2, Edit3, Edit4})
        connect(field, &QLineEdit::textChanged, this, &TForm1::publishMailFields);
    connect(Memo2, &QPlainTextEdit::textChanged, this, &TForm1::publishMailFields);
    publishMailFields();
}

void TForm1::publishMailFields()
{
    settings::MailFields fields = readSettingsFields().mail;
    std::lock_guard lock(responseMail_->lock);
    responseMail_->fields = std::move(fields);
}

void TForm1::Button2Click()
{
    mail::AlertMailRun run;
    run.port = mail::smtpPort();
    run.timeLimit = mailTimeLimit_;
    mail::sendAlertMail(*IdSMTP1, *IdMessage1, readSettingsFields().mail, [this](const QString& line) { appendLog(line); }, run);
}

// The response's mail, on the watch's thread, with a client and message of
// its own: the window may be sending its test mail at the same moment. What
// the response found beyond a missing name (a bait's content destroyed, the
// culprit the guard service named) goes below the mail tab's body.
void TForm1::sendAlertMail(ResponseMail& sender, const QStringList& below)
{
    settings::MailFields fields;
    {
        std::lock_guard lock(sender.lock);
        fields = sender.fields;
    }
    for (const QString& line : below) fields.body += line + QStringLiteral("\r\n");
    mail::AlertMailRun run;
    run.timeLimit = mailTimeLimit_;
    try {
        run.port = mail::smtpPort();
        mail::sendAlertMail(sender.client, sender.message, fields, [this](const QString& line) { appendLog(line); }, run);
    } catch (const std::exception& error) {
        appendLog(platform::dateTimeText() + QStringLiteral("發送郵件失敗：") + QString::fromUtf8(error.what()));
    }
}

void TForm1::Button68Click()
{
    PageControl1->setTabVisible(0, true);
    PageControl1->setCurrentWidget(TabSheet1);
}

}  // namespace app
