#include "platform/system_log.h"

#include <QFile>
#include <cstdlib>
#include <mutex>
#include <syslog.h>

namespace platform {

void logAlert(const QString& text)
{
    const QByteArray line = text.toUtf8();
    const char* setting = std::getenv("QUENVARD_SYSLOG");
    if (setting && QByteArray(setting).startsWith("record:")) {
        QFile record(QFile::decodeName(QByteArray(setting).mid(7)));
        if (record.open(QIODevice::WriteOnly | QIODevice::Append)) record.write(line + '\n');
        return;
    }
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("quenvard-monitor", LOG_PID, LOG_USER); });
    ::syslog(LOG_ALERT, "%s", line.constData());
}

}  // namespace platform
