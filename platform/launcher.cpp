#include "platform/launcher.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <stdexcept>

namespace platform {

QString launchRecordLine(const QStringList& argv)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(argv)).toJson(QJsonDocument::Compact));
}

void launchDetached(const QStringList& argv)
{
    const QString mode = QString::fromLocal8Bit(qgetenv("QUENVARD_LAUNCH"));
    if (!mode.isEmpty()) {
        static const QString prefix = QStringLiteral("record:");
        if (!mode.startsWith(prefix) || mode.size() == prefix.size())
            throw std::runtime_error("QUENVARD_LAUNCH must be unset or record:FILE, not \"" + mode.toStdString() +
                                     "\"; nothing was started");
        QFile record(mode.mid(prefix.size()));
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
