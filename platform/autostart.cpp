#include "platform/autostart.h"

#include "dist/autostart_template.h"
#include "platform/environment_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <sys/stat.h>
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

QString installedProgramFolder() { return QStringLiteral(QUENVARD_INSTALL_BINDIR); }

QString autostartRefusal(const QString& executable, const QString& installFolder)
{
    const QFileInfo program(executable);
    if (QDir::cleanPath(program.absolutePath()) != QDir::cleanPath(installFolder))
        return executable + " is not the installed program (" + installFolder + ")";
    struct stat info{};
    if (::lstat(QFile::encodeName(executable).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return executable + " is not a plain file";
    if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)))
        return executable + " can be changed by someone other than root";
    const QString machineEntry = QStringLiteral("/etc/xdg/autostart/quenvard-monitor.desktop");
    if (autostartEntryPath() != machineEntry && QFile::exists(machineEntry) &&
        !readSetting(kAutostartDirSetting))
        return "the machine-wide entry " + machineEntry + " starts it";
    return QString();
}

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
    // TryExec is a plain path: once the program is gone (the package
    // removed, the entry kept as a conffile) the desktop skips the entry.
    QString path = executable;
    path.replace("\\", "\\\\");
    // The template is the installed entry's too; filled in one pass, so a
    // path that holds a placeholder's name stays as it is.
    const QString entryTemplate = QString::fromUtf8(dist::kAutostartTemplate);
    static const QRegularExpression placeholder(QStringLiteral("@(TRY_EXEC|EXEC)@"));
    QString text;
    qsizetype done = 0;
    for (auto it = placeholder.globalMatch(entryTemplate); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        text += entryTemplate.mid(done, match.capturedStart() - done);
        text += match.captured(1) == QLatin1String("EXEC") ? quoted : path;
        done = match.capturedEnd();
    }
    return text + entryTemplate.mid(done);
}

bool writeAutostartEntry(const QString& executable)
{
    // A desktop entry has no way to hold a line break in a value: written
    // as a blank, or cut there, it would name another program.
    for (const QChar c : executable)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw AutostartError("The program's path holds a line break or another control character, so no "
                                 "autostart entry is written; move the program to a plain path: " +
                                 executable.toStdString());
    if (!QDir().mkpath(autostartFolder())) return false;
    QSaveFile file(autostartEntryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(autostartEntryText(executable).toUtf8());
    return file.commit();
}

}  // namespace platform
