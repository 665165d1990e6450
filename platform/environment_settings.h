#pragma once
// Every QUENVARD_* setting of the environment, read here and nowhere else,
// with one rule: unset gives the default; a set value, the empty one
// included, must have the form of its kind, or SettingError names the
// setting, the value and the form. A typo never turns into the default, and
// a record mode never into the real action.
//
// Adding a setting: declare it below with its kind, add it to
// allSettings(), and read it with readSetting() where it is used.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class SettingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A non-empty text: a path, a folder, an address page.
struct TextSetting {
    const char* name;
};
// A port from 1 to 65535, decimal digits only.
struct PortSetting {
    const char* name;
    uint16_t fallback;
};
// ADDRESS, ADDRESS:PORT, [IPv6] or [IPv6]:PORT.
struct AddressSetting {
    const char* name;
    const char* fallbackHost;
    uint16_t fallbackPort;
};
// 0 or 1.
struct SwitchSetting {
    const char* name;
    bool fallback;
};
// Unset: off. Exactly the one word ("allow"): on, for a site that asks for
// it knowingly; anything else is refused.
struct OptInSetting {
    const char* name;
    const char* word;
};
// Unset: the real action. record:FILE: each action appends a line to FILE
// and the real one is not taken; refuse:FILE (where the setting allows it):
// the same, and the action reports itself refused.
struct RecordSetting {
    const char* name;
    const char* actions;  // what is recorded instead of done, for the start-up line
    bool refusable;
};

inline constexpr TextSetting kStoreSetting{"QUENVARD_STORE"};
inline constexpr TextSetting kAutostartDirSetting{"QUENVARD_AUTOSTART_DIR"};
inline constexpr TextSetting kDriveRootSetting{"QUENVARD_DRIVE_ROOT"};
inline constexpr TextSetting kAddressPageSetting{"QUENVARD_IP_PAGE_URL"};
// For the benchmarks: the moments of the response's steps, appended to FILE.
inline constexpr TextSetting kResponseTraceSetting{"QUENVARD_RESPONSE_TRACE"};
inline constexpr TextSetting kMetricsDirSetting{"QUENVARD_METRICS_DIR"};
inline constexpr PortSetting kSmtpPortSetting{"QUENVARD_SMTP_PORT", 25};
inline constexpr TextSetting kSmtpCaFileSetting{"QUENVARD_SMTP_CAFILE"};
// A login on a server that offers no STARTTLS, the password in clear: only
// for a plain-text relay on a network the site trusts.
inline constexpr OptInSetting kSmtpPlainLoginSetting{"QUENVARD_SMTP_PLAIN_LOGIN", "allow"};
inline constexpr AddressSetting kDnsServerSetting{"QUENVARD_DNS_SERVER", "8.8.8.8", 53};
inline constexpr SwitchSetting kEarlyCheckSetting{"QUENVARD_EARLY_CHECK", true};
inline constexpr TextSetting kGuardSocketSetting{"QUENVARD_GUARD_SOCKET"};
inline constexpr RecordSetting kShutdownSetting{"QUENVARD_SHUTDOWN", "關機要求", true};
inline constexpr RecordSetting kSyslogSetting{"QUENVARD_SYSLOG", "系統日誌的警示", false};
inline constexpr RecordSetting kLaunchSetting{"QUENVARD_LAUNCH", "程式的啟動", false};
inline constexpr RecordSetting kJournalSetting{"QUENVARD_JOURNAL", "journal 的結構化警示", false};

using AnySetting = std::variant<TextSetting, PortSetting, AddressSetting, SwitchSetting, OptInSetting, RecordSetting>;
// Every setting the program reads, for the start-up check.
const std::vector<AnySetting>& allSettings();

struct HostPort {
    std::string host;
    uint16_t port = 0;

    std::string text() const;  // host:port, an IPv6 host in brackets
    bool operator==(const HostPort&) const = default;
};

struct RecordMode {
    enum class Kind { Real, Record, Refuse };
    Kind kind = Kind::Real;
    QString file;  // the record file, for Record and Refuse

    bool real() const { return kind == Kind::Real; }
};

// The rules themselves, also for texts that do not come from a setting.
std::optional<uint16_t> parsePort(std::string_view text);
std::optional<HostPort> parseAddress(std::string_view text, uint16_t defaultPort);

// The value, or nothing when unset (the caller knows the default).
std::optional<QString> readSetting(const TextSetting& setting);
uint16_t readSetting(const PortSetting& setting);
HostPort readSetting(const AddressSetting& setting);
bool readSetting(const SwitchSetting& setting);
bool readSetting(const OptInSetting& setting);
RecordMode readSetting(const RecordSetting& setting);

// The lines the activity log shows at start: one for every record mode that
// is set (a monitor whose power-off only writes to a file must say so) and one
// for every refused setting.
QStringList settingsStartLines();

}  // namespace platform
