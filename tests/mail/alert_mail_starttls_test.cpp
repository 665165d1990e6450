// STARTTLS against a real mail server (aiosmtpd on loopback) holding a
// certificate from a test authority: a password goes only over TLS whose
// certificate verifies; without one, TLS is still used and the log says the
// certificate could not be verified.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

#include "mail/alert_mail.h"
#include "mail/direct_delivery.h"
#include "mail/support/exchanger_sinks.h"
#include "mail/support/mail_runs.h"
#include "mail/support/smtp_sink.h"
#include "mail/support/test_certificates.h"
#include "mail/support/test_zone_dns.h"

namespace {

using testing::HasSubstr;
using testing_support::AlertMailResult;
using testing_support::Exchanger;
using testing_support::ExchangerSinks;
using testing_support::jsonStrings;
using testing_support::SmtpSink;
using testing_support::SmtpSinkOptions;
using testing_support::TestCertificates;

const QString kVerified = QStringLiteral("已啟用 TLS 加密連線，伺服器憑證驗證無誤。");
const QString kUnverified = QStringLiteral("已啟用 TLS 加密連線，但伺服器憑證無法驗證：");

// Making certificates is done once for the suite, and all its tests share them read-only through
// certificates().
class StartTls : public testing_support::TestZoneDns {
protected:
    static void SetUpTestSuite()
    {
        // These static functions hide those of the base class, so googletest calls only these;
        // without the explicit calls the test DNS zone would be neither set up nor taken down.
        TestZoneDns::SetUpTestSuite();
        certificates_ = new TestCertificates({"IP:127.0.0.1", "DNS:mx1.example.test"});
    }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
        TestZoneDns::TearDownTestSuite();
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite; outside them the pointer is null.
    static const TestCertificates& certificates() { return *certificates_; }

    // Without arguments the sink offers TLS but has no account, as the exchanger test needs.
    static SmtpSinkOptions tlsOptions(const QString& user = {}, const QString& password = {})
    {
        SmtpSinkOptions options;
        options.user = user;
        options.password = password;
        options.certificate = certificates().serverCertificate();
        options.key = certificates().serverKey();
        return options;
    }

    static settings::MailFields fields(const QString& host, const QString& user, const QString& password)
    {
        return testing_support::alertMailFields(host, QStringLiteral("it-desk@example.net"), user, password);
    }

    // An empty trustFile leaves the test authority unknown to the client, so the same sink
    // certificate then fails to verify.
    static AlertMailResult send(const SmtpSink& sink, const settings::MailFields& f, const std::string& trustFile)
    {
        mail::AlertMailRun options;
        options.port = sink.port();
        options.trustFile = trustFile;
        return testing_support::sendAlertMailLogged(f, options);
    }

private:
    static inline TestCertificates* certificates_ = nullptr;
};

TEST_F(StartTls, AVerifiedCertificateCarriesTheLoginWithPlain)
{
    SmtpSink sink(tlsOptions("guard", "s3cret"));
    ASSERT_TRUE(sink.started());
    const AlertMailResult run = send(sink, fields("127.0.0.1", "guard", "s3cret"), certificates().authorityFile());
    ASSERT_TRUE(run.accepted) << run.log.join('\n').toStdString();
    // The size is asserted before the lines are indexed, so a shorter log ends the test instead of
    // reading past its end.
    ASSERT_EQ(run.log.size(), 6);
    EXPECT_EQ(run.log[1], "已連接伺服器：127.0.0.1");
    EXPECT_EQ(run.log[2], kVerified);
    EXPECT_EQ(run.log[3], "帳號密碼驗證成功！");
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0]["tls"].toBool());
    EXPECT_EQ(jsonStrings(messages[0]["mechanisms"]), QStringList({"PLAIN"}));
}

TEST_F(StartTls, AnUnverifiedCertificateCarriesTheMailButNeverThePassword)
{
    // The cases cross two reasons for failed verification with a password present or absent. The
    // reason decides only the logged text; the password decides whether the mail goes.
    struct Case {
        const char* what;
        QString host;
        std::string trustFile;
        QString password;
        QString problem;
    };
    const std::vector<Case> cases = {
        {"an authority this machine does not trust, no password", "127.0.0.1", "", "",
         "unable to get local issuer certificate"},
        {"a certificate for another name, no password", "localhost", certificates().authorityFile(), "",
         "hostname mismatch"},
        {"an authority this machine does not trust, a password", "127.0.0.1", "", "s3cret",
         "unable to get local issuer certificate"},
        {"a certificate for another name, a password", "localhost", certificates().authorityFile(), "s3cret",
         "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sink for each case keeps the message count below to that case alone.
        SmtpSink sink(tlsOptions("guard", "s3cret"));
        ASSERT_TRUE(sink.started());
        const AlertMailResult run = send(sink, fields(c.host, "guard", c.password), c.trustFile);
        // Only a lower bound, since the log goes on differently with and without a password; the
        // TLS line is third either way.
        ASSERT_GE(run.log.size(), 3);
        EXPECT_EQ(run.log[2], kUnverified + c.problem);
        const auto messages = sink.messages();
        // The user name is set in every case, so the missing password is what lets the mail go
        // without a login.
        if (c.password.isEmpty()) {
            EXPECT_TRUE(run.accepted);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0]["tls"].toBool()) << "opportunistic TLS, never plain text";
        } else {
            EXPECT_FALSE(run.accepted);
            // The whole mail is held back here, not just the password: the run does not fall back
            // to sending without a login.
            EXPECT_TRUE(messages.empty());
            EXPECT_THAT(run.log.last().toStdString(),
                        HasSubstr("發送郵件失敗：The server's certificate cannot be verified (" + c.problem.toStdString() +
                                  "): the password is not sent to it."));
        }
    }
}

TEST_F(StartTls, AServerThatLogsInOnlyAfterTlsIsNotAskedWithoutIt)
{
    // The same server without STARTTLS offers no login at all: the log says so.
    SmtpSinkOptions options;
    // Unlike tlsOptions(), this sets no certificate or key, so the sink has nothing to offer
    // STARTTLS with.
    options.user = QStringLiteral("guard");
    options.password = QStringLiteral("s3cret");
    SmtpSink plain(options);
    ASSERT_TRUE(plain.started());
    // The password is set but the user name is empty, and that is the reason the log gives; the
    // mail is accepted without a login.
    const AlertMailResult run = send(plain, fields("127.0.0.1", "", "s3cret"), certificates().authorityFile());
    EXPECT_TRUE(run.accepted);
    EXPECT_TRUE(run.log.contains("未登入帳號：No user name is set.")) << run.log.join('\n').toStdString();
}

TEST_F(StartTls, ExchangersAreReachedOverTlsVerifiedOrNot)
{
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted authority" : "authority not trusted");
        ExchangerSinks sinks({{"127.0.0.2", Exchanger::Accepts}}, tlsOptions());
        mail::DirectDelivery delivery = testing_support::testDelivery(dnsAddress(), sinks.port());
        delivery.trustFile = trusted ? certificates().authorityFile() : "";
        delivery.send("monitor@example.net", {"a@example.test"}, "Subject: alert\r\n\r\nbody\r\n");
        ASSERT_EQ(delivery.status().size(), 1u);
        // An unverified certificate changes only the reported state. Both rounds must deliver over
        // TLS, because no password is at stake between exchangers.
        EXPECT_EQ(delivery.status()[0].tls, trusted ? mail::SmtpTls::Verified : mail::SmtpTls::Unverified);
        const auto messages = sinks.at("127.0.0.2").messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0]["tls"].toBool());
    }
}

}  // namespace
