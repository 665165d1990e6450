#include "mail/support/smtp_sink.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace testing_support {

SmtpSink::SmtpSink(const QString& user, const QString& password)
{
    QStringList arguments{QStringLiteral(QUENVARD_SOURCE_DIR "/tests/mail/support/smtp_sink.py"), dir_.path()};
    if (!user.isEmpty()) arguments << QStringLiteral("--login") << user + QLatin1Char(':') + password;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process_.waitForStarted(10000)) return;
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt());
}

SmtpSink::~SmtpSink()
{
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

std::vector<QJsonObject> SmtpSink::messages() const
{
    std::vector<QJsonObject> out;
    for (int n = 1;; ++n) {
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("%1.json").arg(n)));
        if (!file.open(QIODevice::ReadOnly)) return out;
        out.push_back(QJsonDocument::fromJson(file.readAll()).object());
    }
}

}  // namespace testing_support
