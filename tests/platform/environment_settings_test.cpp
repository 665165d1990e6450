// The QUENVARD_* settings: one table of setting × value against what the
// program takes, for every kind, and the start-up lines.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <memory>
#include <set>
#include <variant>

#include "platform/environment_settings.h"
#include "support/scoped_env.h"

namespace {

using platform::AnySetting;
using platform::HostPort;
using platform::RecordMode;
using testing_support::ScopedEnv;

// What reading the setting gives, as one comparable text: the value, or
// "refused" with the setting's name in the error.
std::string taken(const AnySetting& any)
{
    // The generic lambda is compiled once for each kind of setting in the variant, and the type
    // that readSetting() returns picks the text.
    return std::visit(
        [](const auto& setting) -> std::string {
            try {
                const auto value = platform::readSetting(setting);
                using Value = std::decay_t<decltype(value)>;
                // The value's type decides at compile time. The last branch takes RecordMode, so a
                // new kind of value without these members does not compile until it gets a branch
                // of its own.
                if constexpr (std::is_same_v<Value, std::optional<QString>>) return value ? value->toStdString() : "unset";
                else if constexpr (std::is_same_v<Value, uint16_t>) return std::to_string(value);
                else if constexpr (std::is_same_v<Value, HostPort>) return value.text();
                else if constexpr (std::is_same_v<Value, bool>) return value ? "on" : "off";
                else {
                    switch (value.kind) {
                    case RecordMode::Kind::Real: return "real";
                    case RecordMode::Kind::Record: return "record " + value.file.toStdString();
                    case RecordMode::Kind::Refuse: return "refuse " + value.file.toStdString();
                    }
                    return "?";
                }
            } catch (const platform::SettingError& error) {
                // The error must begin with the setting's name and say what would be accepted.
                // Otherwise the whole message is returned, which equals no expected text, so the
                // case fails and shows it.
                const std::string text = error.what();
                if (text.find(setting.name) != 0 || text.find("is refused: it must be unset or") == std::string::npos)
                    return "refused without naming the setting: " + text;
                return "refused";
            }
        },
        any);
}

// The setting kinds share no base here; each just has a name member, which the visitor reads.
const char* nameOf(const AnySetting& any)
{
    return std::visit([](const auto& setting) { return setting.name; }, any);
}

struct Case {
    AnySetting setting;
    // Unset and set to an empty text are different cases: an unset port gives 25, an empty one is
    // refused.
    std::optional<QByteArray> value;  // nothing: unset
    std::string taken;
};

TEST(EnvironmentSettings, OneRuleForEveryKind)
{
    using namespace platform;
    // Each kind is tried at its limits. Ports run from 1 to 65535 in bare digits, and the twenty
    // nines would not fit 64 bits either. A DNS server without a port gets 53; a bare ::1 is taken
    // as a whole address, so an IPv6 address with a port needs brackets. Record settings want the
    // exact lower-case prefix and a file name after it. Switches know just their own words: 0 or 1
    // for the early check, allow for the plain login.
    const std::vector<Case> cases{
        // Unset gives the default; set must have the form, empty included.
        {kSmtpPortSetting, std::nullopt, "25"},
        {kSmtpPortSetting, "2525", "2525"},
        {kSmtpPortSetting, "1", "1"},
        {kSmtpPortSetting, "65535", "65535"},
        {kSmtpPortSetting, "", "refused"},
        {kSmtpPortSetting, "25x", "refused"},
        {kSmtpPortSetting, "0", "refused"},
        {kSmtpPortSetting, "65536", "refused"},
        {kSmtpPortSetting, "70000", "refused"},
        {kSmtpPortSetting, "-25", "refused"},
        {kSmtpPortSetting, "+25", "refused"},
        {kSmtpPortSetting, " 25", "refused"},
        {kSmtpPortSetting, "99999999999999999999", "refused"},
        {kDnsServerSetting, std::nullopt, "8.8.8.8:53"},
        {kDnsServerSetting, "127.0.0.1", "127.0.0.1:53"},
        {kDnsServerSetting, "127.0.0.1:5353", "127.0.0.1:5353"},
        {kDnsServerSetting, "[::1]:5353", "[::1]:5353"},
        {kDnsServerSetting, "[::1]", "[::1]:53"},
        {kDnsServerSetting, "::1", "[::1]:53"},
        {kDnsServerSetting, "resolver.test:53", "resolver.test:53"},
        {kDnsServerSetting, "", "refused"},
        {kDnsServerSetting, "127.0.0.1:70000", "refused"},
        {kDnsServerSetting, "127.0.0.1:5x", "refused"},
        {kDnsServerSetting, "127.0.0.1:", "refused"},
        {kDnsServerSetting, ":53", "refused"},
        {kDnsServerSetting, "[::1", "refused"},
        {kDnsServerSetting, "[]:53", "refused"},
        {kDnsServerSetting, "a b", "refused"},
        {kDnsServerSetting, "a\x1b[2Jb", "refused"},
        {kShutdownSetting, std::nullopt, "real"},
        {kShutdownSetting, "record:/tmp/r", "record /tmp/r"},
        {kShutdownSetting, "", "refused"},
        {kShutdownSetting, "record:", "refused"},
        {kShutdownSetting, "record", "refused"},
        {kShutdownSetting, "RECORD:/tmp/r", "refused"},
        {kShutdownSetting, " record:/tmp/r", "refused"},
        {kShutdownSetting, "real", "refused"},
        {kShutdownSetting, "refuse:/tmp/r", "refuse /tmp/r"},
        {kShutdownSetting, "refuse:", "refused"},
        {kSyslogSetting, std::nullopt, "real"},
        {kSyslogSetting, "record:/tmp/s", "record /tmp/s"},
        {kSyslogSetting, "", "refused"},
        {kSyslogSetting, "syslog", "refused"},
        {kLaunchSetting, std::nullopt, "real"},
        {kLaunchSetting, "record:/tmp/l", "record /tmp/l"},
        {kLaunchSetting, "", "refused"},
        {kLaunchSetting, "refuse:/tmp/l", "refused"},  // only where the setting allows it
        {RecordSetting{"QUENVARD_TEST_REFUSABLE", "test actions", true}, "refuse:/tmp/x", "refuse /tmp/x"},
        {RecordSetting{"QUENVARD_TEST_REFUSABLE", "test actions", true}, "refuse:", "refused"},
        {kEarlyCheckSetting, std::nullopt, "on"},
        {kEarlyCheckSetting, "0", "off"},
        {kEarlyCheckSetting, "1", "on"},
        {kEarlyCheckSetting, "", "refused"},
        {kEarlyCheckSetting, "no", "refused"},
        {kEarlyCheckSetting, "00", "refused"},
        {kStoreSetting, std::nullopt, "unset"},
        {kStoreSetting, "/srv/q/registry.db", "/srv/q/registry.db"},
        {kStoreSetting, "", "refused"},
        {kAutostartDirSetting, "", "refused"},
        {kDriveRootSetting, "/media", "/media"},
        {kDriveRootSetting, "", "refused"},
        {kAddressPageSetting, "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {kAddressPageSetting, "", "refused"},
        {kMetricsDirSetting, std::nullopt, "unset"},
        {kMetricsDirSetting, "/run/metrics", "/run/metrics"},
        {kMetricsDirSetting, "", "refused"},
        {kJournalSetting, std::nullopt, "real"},
        {kJournalSetting, "record:/tmp/j", "record /tmp/j"},
        {kJournalSetting, "", "refused"},
        {kJournalSetting, "journal", "refused"},
        {kSmtpPlainLoginSetting, std::nullopt, "off"},
        {kSmtpPlainLoginSetting, "allow", "on"},
        {kSmtpPlainLoginSetting, "", "refused"},
        {kSmtpPlainLoginSetting, "1", "refused"},
        {kSmtpPlainLoginSetting, "ALLOW", "refused"},
        {kSmtpPlainLoginSetting, "allow ", "refused"},
    };
    for (const Case& c : cases) {
        const char* name = nameOf(c.setting);
        SCOPED_TRACE(std::string(name) + "=" + (c.value ? "\"" + c.value->toStdString() + "\"" : "(unset)"));
        // ScopedEnv needs a value, so an unset case is first set to empty and then removed from
        // the environment. Without the removal it would test the empty text, which is refused,
        // instead of the default.
        ScopedEnv env(name, c.value.value_or(QByteArray()));
        if (!c.value) qunsetenv(name);
        EXPECT_EQ(taken(c.setting), c.taken);
    }
}

// Checks the list that the start-up lines and the tests here rely on: one prefix, no name twice,
// and at least the names below. A further setting in the list does not fail the test.
TEST(EnvironmentSettings, EverySettingIsListedOnce)
{
    std::set<std::string> names;
    for (const AnySetting& setting : platform::allSettings()) {
        const std::string name = nameOf(setting);
        EXPECT_EQ(name.rfind("QUENVARD_", 0), 0u) << name;
        // insert() reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(name).second) << name << " listed twice";
    }
    // Every setting of the design's table, and the older ones.
    for (const char* name : {"QUENVARD_STORE", "QUENVARD_AUTOSTART_DIR", "QUENVARD_SHUTDOWN", "QUENVARD_SYSLOG",
                             "QUENVARD_SMTP_PORT", "QUENVARD_DNS_SERVER", "QUENVARD_IP_PAGE_URL",
                             "QUENVARD_DRIVE_ROOT", "QUENVARD_EARLY_CHECK", "QUENVARD_LAUNCH", "QUENVARD_GUARD_SOCKET",
                             "QUENVARD_METRICS_DIR", "QUENVARD_JOURNAL", "QUENVARD_SMTP_PLAIN_LOGIN"})
        EXPECT_TRUE(names.count(name)) << name;
}

// A reader of its own elsewhere would bring back a rule of its own.
TEST(EnvironmentSettings, NoOtherCodeReadsASetting)
{
    // Matches getenv, qgetenv and the qEnvironmentVariable family when the call is given a literal
    // starting with QUENVARD_, even with a line break after the bracket. A name passed in a
    // variable does not match, so code in platform, which is searched too, can read a setting
    // through its name member.
    const QRegularExpression reader(QStringLiteral(R"((getenv|qEnvironmentVariable\w*)\s*\(\s*"QUENVARD_)"));
    QStringList readers;
    // A new source folder must be added here to be searched. The tests are left out, as they read
    // some of these variables directly.
    for (const QString folder : {"app", "guard", "guardlink", "watch", "settings", "mail", "tcp", "tools", "platform", "net", "store", "reg"}) {
        QDirIterator files(QStringLiteral(QUENVARD_SOURCE_DIR) + "/" + folder, {"*.cpp", "*.h"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            // Collected rather than failed at once, so the comparison at the end shows all
            // offending files together.
            if (QString::fromUtf8(file.readAll()).contains(reader)) readers << file.fileName();
        }
    }
    EXPECT_EQ(readers, QStringList());
}

TEST(EnvironmentSettings, StartLinesNameEverySetRecordModeAndEveryRefusedSetting)
{
    // One setting in record mode and two refused ones make three lines. The two that are removed
    // again after being set must add none, whereas the empty QUENVARD_SYSLOG stays set and is
    // refused.
    ScopedEnv shutdown("QUENVARD_SHUTDOWN", "record:/tmp/world/shutdown.record");
    ScopedEnv syslog("QUENVARD_SYSLOG", "");
    ScopedEnv launch("QUENVARD_LAUNCH", "");
    qunsetenv("QUENVARD_LAUNCH");
    ScopedEnv port("QUENVARD_SMTP_PORT", "25x");
    ScopedEnv journal("QUENVARD_JOURNAL", "");
    qunsetenv("QUENVARD_JOURNAL");
    const QStringList lines = platform::settingsStartLines();
    // An ASSERT, because the lines are indexed below. A further setting in record mode or refused
    // in the surrounding environment would change the count.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // The lines come in an order of their own, not the order in which the variables were set
    // above: the port first, then shutdown, then syslog.
    EXPECT_TRUE(lines[0].startsWith("QUENVARD_SMTP_PORT=\"25x\" is refused")) << lines[0].toStdString();
    // Says that power-off requests are only recorded to the named file and not really carried out.
    EXPECT_EQ(lines[1], QStringLiteral("設定 QUENVARD_SHUTDOWN=record:/tmp/world/shutdown.record："
                                       "關機要求只記錄到 /tmp/world/shutdown.record，不會真的執行。"));
    EXPECT_TRUE(lines[2].startsWith("QUENVARD_SYSLOG=\"\" is refused: it must be unset or record:FILE."))
        << lines[2].toStdString();
}

TEST(EnvironmentSettings, NoLineWhenEverySettingTakesTheRealAction)
{
    // Holds the ScopedEnv objects until the test ends; a local one inside the loop would be
    // destroyed after each round.
    std::vector<std::unique_ptr<ScopedEnv>> cleared;
    for (const AnySetting& setting : platform::allSettings()) {
        cleared.push_back(std::make_unique<ScopedEnv>(nameOf(setting), QByteArray()));
        // Removed, not just empty: an empty value would be refused and give a line.
        qunsetenv(nameOf(setting));
    }
    EXPECT_EQ(platform::settingsStartLines(), QStringList());
}

}  // namespace
