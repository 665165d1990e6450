// The forced shutdown's refusals: the system may refuse the power-off (no
// right to it in this session, no unit, no bus). That is never silent: the
// activity log and the system log say why, and the requests are repeated.

#include "app/form1.h"
#include "platform/date_time_text.h"
#include "platform/system_log.h"
#include "watch/shutdown_repeater.h"

namespace app {

void TForm1::wireShutdown()
{
    // An answer that comes after the requests returned (polkit started on
    // demand) goes to the repeater, which logs it only if it is a refusal.
    auto lateAnswers = std::make_shared<platform::LateShutdownAnswer>();
    shutdownRepeater_ = std::make_unique<watch::ShutdownRepeater>(
        [lateAnswers] { return platform::forceShutdown(*lateAnswers); },
        [this](const QString& reason) { reportRefusedShutdown(reason); });
    *lateAnswers = shutdownRepeater_->lateAnswers();
}

// Runs on the thread that made the requests; the log line goes to the
// window's thread.
void TForm1::reportRefusedShutdown(const QString& reason)
{
    const QString text = QStringLiteral("強制關機要求未被接受：") + reason + QStringLiteral("；每3秒重試一次");
    platform::logAlert(text);
    const QString line = platform::dateTimeText() + QLatin1Char(' ') + text;
    QMetaObject::invokeMethod(this, [this, line] { appendLog(line); });
}

}  // namespace app
