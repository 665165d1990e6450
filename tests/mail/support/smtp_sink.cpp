/*
 * Runs smtp_sink.py as a child process and reads back what it stored. The constructor turns the
 * options into arguments and learns the port from the script's first output line; messages() and
 * refusals() then read numbered JSON files from the temp folder that was passed to it. A start
 * that fails leaves port_ at 0, so check started() first.
 */
#include "mail/support/smtp_sink.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>

namespace testing_support {

namespace {

std::vector<QJsonObject> readRecords(const QString& folder, const QString& pattern)
{
    std::vector<QJsonObject> out;
    // The files are numbered from 1 without a gap: the first number that cannot be opened ends the
    // list.
    for (int n = 1;; ++n) {
        QFile file(QDir(folder).filePath(pattern.arg(n)));
        if (!file.open(QIODevice::ReadOnly)) return out;
        out.push_back(QJsonDocument::fromJson(file.readAll()).object());
    }
}

}  // namespace

SmtpSink::SmtpSink(const QString& user, const QString& password) : SmtpSink(SmtpSinkOptions{user, password}) {}

SmtpSink::SmtpSink(const SmtpSinkOptions& options)
{
    QStringList arguments{QStringLiteral(QUENVARD_SOURCE_DIR "/tests/mail/support/smtp_sink.py"), dir_.path()};
    if (!options.user.isEmpty())
        arguments << QStringLiteral("--login") << options.user + QLatin1Char(':') + options.password;
    arguments << QStringLiteral("--listen") << QStringLiteral("%1:%2").arg(options.address).arg(options.port);
    if (options.refuseRecipients) arguments << QStringLiteral("--refuse-recipients");
    for (const QString& address : options.refuseOnly) arguments << QStringLiteral("--refuse-recipient") << address;
    if (!options.certificate.isEmpty()) arguments << QStringLiteral("--tls") << options.certificate << options.key;
    // Errors go to the test's own stderr, which keeps stdout for the port line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process_.waitForStarted(10000)) return;
    // Ends on a whole line, or when 10 seconds bring no output or the process ends; an empty line
    // then reads as port 0.
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt());
}

SmtpSink::~SmtpSink()
{
    // Closes the child's input and gives it 5 seconds to end by itself before killing it.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QStringList jsonStrings(const QJsonValue& list)
{
    QStringList out;
    for (const QJsonValue& item : list.toArray()) out << item.toString();
    return out;
}

std::vector<QJsonObject> SmtpSink::messages() const { return readRecords(dir_.path(), QStringLiteral("%1.json")); }

std::vector<QJsonObject> SmtpSink::refusals() const
{
    return readRecords(dir_.path(), QStringLiteral("refused-%1.json"));
}

}  // namespace testing_support
