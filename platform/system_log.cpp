/*
 * Sends one alert line to syslog or appends it to the record file, choosing anew at each call by
 * the setting.
 */
#include "platform/system_log.h"

#include "platform/environment_settings.h"

#include <QFile>
#include <mutex>
#include <syslog.h>

namespace platform {

void logAlert(const QString& text)
{
    const QByteArray line = text.toUtf8();
    RecordMode mode;
    try {
        mode = readSetting(kSyslogSetting);
    } catch (const SettingError&) {
        return;  // named in the activity log at start; the response goes on
    }
    if (!mode.real()) {
        QFile record(mode.file);
        if (record.open(QIODevice::WriteOnly | QIODevice::Append)) record.write(line + '\n');
        return;
    }
    static std::once_flag opened;
    // Opened once per process, on the first real alert; the fixed text "%s" below keeps percent
    // signs in the alert from being read as formats.
    std::call_once(opened, [] { ::openlog("quenvard-monitor", LOG_PID, LOG_USER); });
    ::syslog(LOG_ALERT, "%s", line.constData());
}

}  // namespace platform
