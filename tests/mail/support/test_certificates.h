#pragma once
// A certificate authority of the test's own and one server certificate it
// signed, made with the openssl program in a temp folder: the STARTTLS tests
// trust the authority through QUENVARD_SMTP_CAFILE's file, never the system's.

#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace testing_support {

class TestCertificates {
public:
    // The server certificate is issued for these names and addresses
    // ("DNS:mx1.example.test", "IP:127.0.0.1").
    explicit TestCertificates(const std::vector<std::string>& subjectAltNames);

    std::string authorityFile() const;  // PEM of the authority, for the client
    QString serverCertificate() const;  // PEM, for the server
    QString serverKey() const;

private:
    QTemporaryDir dir_;
};

}  // namespace testing_support
