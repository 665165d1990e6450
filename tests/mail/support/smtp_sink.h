#pragma once
// The real mail server of the tests: Debian's aiosmtpd, started on a free
// loopback port by smtp_sink.py; each accepted message comes back decoded by
// Python's own mail package.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace testing_support {

class SmtpSink {
public:
    // With a user name, the server offers LOGIN and accepts only that pair.
    explicit SmtpSink(const QString& user = {}, const QString& password = {});
    ~SmtpSink();

    bool started() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // The accepted messages so far, in order.
    std::vector<QJsonObject> messages() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace testing_support
