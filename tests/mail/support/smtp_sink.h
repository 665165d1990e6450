#pragma once
// The real mail server of the tests: Debian's aiosmtpd, started on a free
// loopback port by smtp_sink.py; each accepted message comes back decoded by
// Python's own mail package.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace testing_support {

struct SmtpSinkOptions {
    QString user;      // with a user name, the server offers LOGIN and accepts only that pair
    QString password;
    QString address = QStringLiteral("127.0.0.1");  // where it listens
    quint16 port = 0;  // 0: any free port
    bool refuseRecipients = false;  // every recipient refused with 550
    QStringList refuseOnly;         // these recipients refused with 550
    // With both, STARTTLS is offered with that certificate, and a login
    // (LOGIN and PLAIN) only after it.
    QString certificate;
    QString key;
};

class SmtpSink {
public:
    // With a user name, the server offers LOGIN and accepts only that pair.
    explicit SmtpSink(const QString& user = {}, const QString& password = {});
    explicit SmtpSink(const SmtpSinkOptions& options);
    ~SmtpSink();

    bool started() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // The accepted messages so far, in order.
    std::vector<QJsonObject> messages() const;
    // The recipients refused so far, in order, with the greeting name given.
    std::vector<QJsonObject> refusals() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// A list in an accepted message (recipients, mechanisms) as strings.
QStringList jsonStrings(const QJsonValue& list);

}  // namespace testing_support
