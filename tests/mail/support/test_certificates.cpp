/*
 * Makes a throwaway certificate authority and a server certificate signed by it, by running
 * openssl three times in one temp folder. The order matters: the authority's key and certificate
 * come first, then the server's key and request, and the last run needs all of these. The
 * accessors return paths into that folder, so the object must outlive whoever uses the files.
 */
#include "mail/support/test_certificates.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

namespace testing_support {

namespace {

void runOpenssl(const QString& folder, const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // A program that cannot be started also fails waitForFinished, so it ends in the same
    // exception; the merged channels put openssl's own error text into it.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() + " failed: " +
                                 openssl.readAll().toStdString() + " (scripts/packages/mail.txt)");
}

}  // namespace

TestCertificates::TestCertificates(const std::vector<std::string>& subjectAltNames)
{
    const QString folder = dir_.path();
    // -nodes leaves the keys without a passphrase, so nothing prompts for one.
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    runOpenssl(folder, QStringList{"req", "-x509"} + ecKey +
                           QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quenvard Test CA",
                                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                       "keyUsage=critical,keyCertSign"});
    runOpenssl(folder, QStringList{"req"} + ecKey +
                           QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=sink.test"});
    QString names;
    for (const std::string& name : subjectAltNames) names += (names.isEmpty() ? "" : ",") + QString::fromStdString(name);
    QFile extensions(dir_.filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the certificate extensions");
    extensions.write(("subjectAltName=" + names + "\n").toUtf8());
    // Closing flushes the text to disk before openssl reads the file.
    extensions.close();
    runOpenssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                        "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

std::string TestCertificates::authorityFile() const { return dir_.filePath("ca.pem").toStdString(); }
QString TestCertificates::serverCertificate() const { return dir_.filePath("server.pem"); }
QString TestCertificates::serverKey() const { return dir_.filePath("server.key"); }

}  // namespace testing_support
