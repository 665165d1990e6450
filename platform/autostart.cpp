#include "platform/autostart.h"

#include "platform/environment_settings.h"

#include <QDir>
#include <QSaveFile>
#include <unistd.h>

namespace platform {

QString autostartFolder()
{
    if (const auto configured = readSetting(kAutostartDirSetting)) return *configured;
    if (access("/etc/xdg/autostart", W_OK) == 0) return QStringLiteral("/etc/xdg/autostart");
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty()) config = QDir::homePath() + "/.config";
    return config + "/autostart";
}

QString autostartEntryPath() { return autostartFolder() + "/quenvard-monitor.desktop"; }

QString autostartEntryText(const QString& executable)
{
    // Exec quoting: inside double quotes, ", `, $ and \ take a backslash;
    // then the value as a whole escapes \ once more, and % doubles.
    QString quoted;
    for (const QChar c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted = "\"" + quoted + "\"";
    quoted.replace("\\", "\\\\");
    quoted.replace("%", "%%");
    QString flat = quoted;
    flat.replace('\n', ' ');
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quenvard Monitor\n"
                          "Comment=Guards bait files against file-encrypting ransomware\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(flat);
}

bool writeAutostartEntry(const QString& executable)
{
    if (!QDir().mkpath(autostartFolder())) return false;
    QSaveFile file(autostartEntryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(autostartEntryText(executable).toUtf8());
    return file.commit();
}

}  // namespace platform
