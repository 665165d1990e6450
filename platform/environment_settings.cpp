/*
 * Reads typed settings from environment variables and checks their form. Each readSetting overload
 * gets its text through rawValue, then returns the default, returns the converted value or throws
 * the error built by refused. settingsStartLines runs the same overloads over allSettings and
 * turns what they throw into lines, so the start-up check and later reads follow the same rules.
 * Values are not cached.
 */
#include "platform/environment_settings.h"

#include <QFile>
#include <charconv>
#include <cstdlib>

namespace platform {
namespace {

// The raw value; nothing when unset.
std::optional<std::string_view> rawValue(const char* name)
{
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // The view points into the environment itself and holds only until the variable is changed;
    // callers copy what they keep.
    return std::string_view(value);
}

// Gives, for example: QUENVARD_EARLY_CHECK="yes" is refused: it must be unset or 0 or 1.
SettingError refused(const char* name, std::string_view value, const char* form)
{
    return SettingError(std::string(name) + "=\"" + std::string(value) + "\" is refused: it must be unset or " + form +
                        ".");
}

QString decoded(std::string_view text) { return QFile::decodeName(QByteArray(text.data(), qsizetype(text.size()))); }

const char* recordForm(const RecordSetting& setting)
{
    return setting.refusable ? "record:FILE or refuse:FILE" : "record:FILE";
}

QString startLine(const RecordSetting& setting)
{
    const RecordMode mode = readSetting(setting);
    if (mode.real()) return QString();
    // The dereference relies on the return above: an unset variable gives the mode Real.
    const QString value = decoded(*rawValue(setting.name));
    const QString consequence = mode.kind == RecordMode::Kind::Refuse
                                    ? QStringLiteral("，且每次都回報被拒絕")
                                    : QString();
    // One arg call with all the values fills the places in a single pass, so a "%1" inside a file
    // name is not replaced in turn.
    return QStringLiteral("設定 %1=%2：%3只記錄到 %4，不會真的執行%5。")
        .arg(QString::fromLatin1(setting.name), value, QString::fromUtf8(setting.actions), mode.file, consequence);
}

}  // namespace

const std::vector<AnySetting>& allSettings()
{
    // The order here is the order of the start-up lines. A setting left out can still be read, but
    // its start-up check is lost.
    static const std::vector<AnySetting> settings{
        kStoreSetting,      kAutostartDirSetting, kDriveRootSetting,  kAddressPageSetting, kSmtpPortSetting,
        kSmtpCaFileSetting, kDnsServerSetting,    kEarlyCheckSetting, kShutdownSetting,    kSyslogSetting,
        kLaunchSetting,     kResponseTraceSetting, kGuardSocketSetting, kMetricsDirSetting, kJournalSetting,
        kSmtpPlainLoginSetting,
    };
    return settings;
}

std::string HostPort::text() const
{
    // Without brackets, "::1" with port 53 would become "::1:53", which parseAddress reads as a
    // host without a port.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<uint16_t> parsePort(std::string_view text)
{
    // Wider than a port, so that 70000 arrives whole and fails the range check; still larger
    // numbers set error. "25x" stops early and fails the comparison with the end.
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc() ||
        end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// "[::1]:5353" has its bracket at 4, giving host "::1" and port text "5353"; "::1" alone is all
// host and takes defaultPort.
std::optional<HostPort> parseAddress(std::string_view text, uint16_t defaultPort)
{
    HostPort address{std::string(), defaultPort};
    std::string_view portText;
    // Kept apart from portText, so that "host:" is refused for its empty port instead of taking
    // the default.
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        address.host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        const size_t colon = text.find(':');
        // More than one colon: a bare IPv6 address without a port.
        if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
            address.host = text.substr(0, colon);
            portText = text.substr(colon + 1);
            hasPort = true;
        } else {
            address.host = text;
        }
    }
    if (hasPort) {
        const auto port = parsePort(portText);
        if (!port) return std::nullopt;
        address.port = *port;
    }
    // Blanks and control characters are refused. The cast matters where char is signed: bytes
    // above 0x7F would be negative and be refused too.
    for (const char c : address.host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    // Catches an empty text and one like ":53".
    if (address.host.empty()) return std::nullopt;
    return address;
}

std::optional<QString> readSetting(const TextSetting& setting)
{
    const auto value = rawValue(setting.name);
    if (!value) return std::nullopt;
    if (value->empty()) throw refused(setting.name, *value, "a text that is not empty");
    return decoded(*value);
}

uint16_t readSetting(const PortSetting& setting)
{
    const auto value = rawValue(setting.name);
    if (!value) return setting.fallback;
    const auto port = parsePort(*value);
    if (!port) throw refused(setting.name, *value, "a port number from 1 to 65535");
    return *port;
}

HostPort readSetting(const AddressSetting& setting)
{
    const auto value = rawValue(setting.name);
    if (!value) return {setting.fallbackHost, setting.fallbackPort};
    const auto address = parseAddress(*value, setting.fallbackPort);
    if (!address) throw refused(setting.name, *value, "ADDRESS, ADDRESS:PORT or [IPv6-ADDRESS]:PORT");
    return *address;
}

bool readSetting(const SwitchSetting& setting)
{
    const auto value = rawValue(setting.name);
    if (!value) return setting.fallback;
    if (*value == "0") return false;
    if (*value == "1") return true;
    throw refused(setting.name, *value, "0 or 1");
}

bool readSetting(const OptInSetting& setting)
{
    const auto value = rawValue(setting.name);
    if (!value) return false;
    if (*value == setting.word) return true;
    throw refused(setting.name, *value, setting.word);
}

RecordMode readSetting(const RecordSetting& setting)
{
    const auto value = rawValue(setting.name);
    // Only an unset variable leads to the real action; a set one ends in Record, Refuse or an
    // exception.
    if (!value) return {};
    const auto fileAfter = [&](std::string_view prefix) -> std::optional<QString> {
        // The size test refuses a bare "record:" that names no file.
        if (value->size() <= prefix.size() || value->substr(0, prefix.size()) != prefix) return std::nullopt;
        return decoded(value->substr(prefix.size()));
    };
    if (const auto file = fileAfter("record:")) return {RecordMode::Kind::Record, *file};
    // For a setting that is not refusable, "refuse:FILE" falls through to the throw.
    if (setting.refusable)
        if (const auto file = fileAfter("refuse:")) return {RecordMode::Kind::Refuse, *file};
    throw refused(setting.name, *value, recordForm(setting));
}

QStringList settingsStartLines()
{
    QStringList lines;
    for (const AnySetting& any : allSettings()) {
        std::visit(
            [&lines](const auto& setting) {
                // Caught per setting, so one refused value adds its line and the rest are still
                // checked.
                try {
                    readSetting(setting);
                    // Decided at compile time, because startLine takes no other kind of setting.
                    if constexpr (std::is_same_v<std::decay_t<decltype(setting)>, RecordSetting>) {
                        const QString line = startLine(setting);
                        if (!line.isEmpty()) lines << line;
                    }
                } catch (const SettingError& error) {
                    lines << QString::fromUtf8(error.what());
                }
            },
            any);
    }
    return lines;
}

}  // namespace platform
