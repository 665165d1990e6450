// The alert mail through the configured server and the mail tab.

#include <QPushButton>
#include <QTabWidget>

#include "app/form1.h"
#include "mail/alert_mail.h"

namespace app {

void TForm1::wireMail()
{
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button68, &TForm1::Button68Click);
}

void TForm1::Button2Click()
{
    mail::AlertMailRun run;
    run.port = mail::smtpPort();
    run.timeLimit = mailTimeLimit_;
    mail::sendAlertMail(IdSMTP1, IdMessage1, readSettingsFields().mail, [this](const QString& line) { appendLog(line); }, run);
}

void TForm1::Button68Click()
{
    PageControl1->setTabVisible(0, true);
    PageControl1->setCurrentWidget(TabSheet1);
}

}  // namespace app
