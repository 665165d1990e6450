/*
 * Starts the program in argv detached or, when the launch setting names a record file, appends the
 * arguments to that file as one line.
 */
#include "platform/launcher.h"

#include "platform/environment_settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <stdexcept>

namespace platform {

// JSON escapes line breaks inside an argument, so one launch stays one line: x with the argument
// "a b" gives ["x","a b"].
QString launchRecordLine(const QStringList& argv)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(argv)).toJson(QJsonDocument::Compact));
}

void launchDetached(const QStringList& argv)
{
    // Read on every launch and before anything else, so a refused setting throws before a process
    // can start.
    const RecordMode mode = readSetting(kLaunchSetting);
    if (!mode.real()) {
        QFile record(mode.file);
        if (!record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            throw std::runtime_error("Cannot write the launch record " + record.fileName().toStdString() + ": " +
                                     record.errorString().toStdString());
        record.write((launchRecordLine(argv) + QLatin1Char('\n')).toUtf8());
        record.flush();
        return;
    }
    if (argv.isEmpty()) return;
    // QProcess::startDetached runs the vector as it is (fork and exec, no shell)
    // and leaves the program to itself.
    QProcess::startDetached(argv.first(), argv.mid(1));
}

}  // namespace platform
