/*
 * Turns the argument list into a Parsed, then hands it to the one function for the command. Each
 * command opens the registry for itself and returns exit code and texts instead of printing, so
 * the caller decides where they go. Errors travel as text: parse returns one or nothing, the
 * commands return a failure result, and exceptions derived from std::exception are turned into the
 * same form at the end.
 */
#include "reg/reg_command.h"

#include <optional>

#include "store/registry.h"

namespace reg {
namespace {

const QString kNotFound = QStringLiteral("ERROR: The system was unable to find the specified registry key or value.");
const QString kUsage = QStringLiteral(
    "Usage:\n"
    "  quenvard-reg query KEY [/v NAME]\n"
    "  quenvard-reg add KEY /v NAME [/t REG_SZ|REG_DWORD] /d DATA [/f]\n"
    "  quenvard-reg delete KEY /v NAME [/f]\n"
    "KEY starts with HKLM\\ or HKEY_LOCAL_MACHINE\\.");

// The optional fields keep "not given" apart from "given but empty": query without a name lists
// the values, while an empty name asks for the value of that name.
struct Parsed {
    QString command;
    QString key;  // below the root
    std::optional<QString> name;
    QString type = QStringLiteral("REG_SZ");
    std::optional<QString> data;
};

// Failures share exit code 1 and write to err only; out stays empty.
CommandResult failure(const QString& message) { return {1, QString(), message + QLatin1Char('\n')}; }

// Strips the root in either spelling and any letter case: "hklm\SOFTWARE\X" gives "SOFTWARE\X".
// Without a known root there is no result.
std::optional<QString> keyBelowRoot(const QString& full)
{
    for (const QString& root : {QStringLiteral("HKLM\\"), QStringLiteral("HKEY_LOCAL_MACHINE\\")}) {
        if (full.startsWith(root, Qt::CaseInsensitive)) return full.mid(root.size());
    }
    return std::nullopt;
}

// The switches; the token after /d is always data, even when it starts
// with "/".
std::optional<QString> parse(const QStringList& args, Parsed& parsed)
{
    // Command and key are both required, so a lone command word gets the usage text before it is
    // looked at.
    if (args.size() < 2) return kUsage;
    parsed.command = args[0].toLower();
    const auto key = keyBelowRoot(args[1]);
    // A bare root such as "HKLM\" leaves an empty key and is refused as well.
    if (!key || key->isEmpty()) return QStringLiteral("ERROR: Invalid key name.\n") + kUsage;
    parsed.key = *key;
    // Switches may come in any order, and a repeated one overrides the earlier. The command itself
    // is not checked here, so query accepts /t and /d and ignores them.
    for (int i = 2; i < args.size(); ++i) {
        const QString option = args[i].toLower();
        const bool hasNext = i + 1 < args.size();
        // Accepted and without effect, since no command asks for confirmation.
        if (option == QLatin1String("/f")) continue;
        // Checked before the branches below, which step to the next argument without testing that
        // it exists.
        if ((option == QLatin1String("/v") || option == QLatin1String("/t") || option == QLatin1String("/d")) && !hasNext)
            return QStringLiteral("ERROR: Missing value after ") + args[i] + QLatin1Char('\n') + kUsage;
        // The increment consumes the value too, so the loop never reads it as a switch.
        if (option == QLatin1String("/v")) parsed.name = args[++i];
        else if (option == QLatin1String("/t")) parsed.type = args[++i].toUpper();
        else if (option == QLatin1String("/d")) parsed.data = args[++i];
        else return QStringLiteral("ERROR: Invalid syntax: ") + args[i] + QLatin1Char('\n') + kUsage;
    }
    return std::nullopt;
}

// Numbers are shown in hexadecimal, 255 as 0xff; other types are shown as text.
QString shownData(const store::RegistryValue& value)
{
    if (value.type == store::ValueType::Dword || value.type == store::ValueType::Qword)
        return QStringLiteral("0x") + QString::number(value.data.toULongLong(), 16);
    QString text = value.text();
    // Line breaks become visible escapes, so one value stays on one output line. A backslash
    // already in the text is left alone, so the output cannot be turned back exactly.
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

QString valueLine(const store::RegistryValue& value)
{
    return QStringLiteral("    ") + value.name + QStringLiteral("    ") + store::valueTypeName(value.type) +
           QStringLiteral("    ") + shownData(value) + QLatin1Char('\n');
}

// Prints the key's full name and then one value or all of them. A missing key and a missing value
// give the same message.
CommandResult query(const Parsed& p)
{
    store::Registry registry;
    if (!registry.openStore()) return failure(QStringLiteral("ERROR: Cannot open the store: ") + registry.lastError());
    // False asks for an existing key only; a query must not create one.
    if (!registry.openKey(p.key, false)) return failure(kNotFound);
    QString out = QStringLiteral("HKEY_LOCAL_MACHINE\\") + registry.currentKey() + QLatin1Char('\n');
    if (p.name) {
        const auto value = registry.readValue(*p.name);
        if (!value) return failure(kNotFound);
        out += valueLine(*value);
    } else {
        for (const auto& value : registry.values()) out += valueLine(value);
    }
    return {0, out, QString()};
}

// Name and type are checked before the registry is touched. The key is opened with true, unlike in
// query and remove, so that a missing one can be created.
CommandResult add(const Parsed& p)
{
    if (!p.name) return failure(QStringLiteral("ERROR: add needs /v NAME.\n") + kUsage);
    const auto type = store::valueTypeFromName(p.type);
    if (type != store::ValueType::String && type != store::ValueType::Dword)
        return failure(QStringLiteral("ERROR: Unsupported type ") + p.type + QStringLiteral(" (REG_SZ or REG_DWORD)."));
    // Without /d the data is empty: REG_SZ stores an empty text, while REG_DWORD fails below
    // because an empty text is no number.
    const QString data = p.data.value_or(QString());
    store::Registry registry;
    if (!registry.openKey(p.key, true))
        return failure(QStringLiteral("ERROR: Cannot open the store: ") + registry.lastError());
    if (type == store::ValueType::Dword) {
        bool ok = false;
        // Data with 0x in front is read as hexadecimal, other data as decimal: "0x10" gives 16 and
        // "10" gives 10.
        const qulonglong number = data.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                      ? data.mid(2).toULongLong(&ok, 16)
                                      : data.toULongLong(&ok, 10);
        // The number is parsed in 64 bits so that 4294967296 is seen as too large instead of being
        // cut to 0 by the cast.
        if (!ok || number > 0xFFFFFFFFull) return failure(QStringLiteral("ERROR: Invalid REG_DWORD data: ") + data);
        registry.writeDword(*p.name, static_cast<quint32>(number));
    } else {
        registry.writeString(*p.name, data);
    }
    return {0, QStringLiteral("The operation completed successfully.\n"), QString()};
}

CommandResult remove(const Parsed& p)
{
    if (!p.name) return failure(QStringLiteral("ERROR: delete needs /v NAME.\n") + kUsage);
    store::Registry registry;
    if (!registry.openStore()) return failure(QStringLiteral("ERROR: Cannot open the store: ") + registry.lastError());
    // The value is deleted only if the key opened; either failure gives the not-found message.
    if (!registry.openKey(p.key, false) || !registry.deleteValue(*p.name)) return failure(kNotFound);
    return {0, QStringLiteral("The operation completed successfully.\n"), QString()};
}

}  // namespace

CommandResult runCommand(const QStringList& arguments)
{
    Parsed parsed;
    // A syntax error ends the run before a command can open the store.
    if (const auto error = parse(arguments, parsed)) return failure(*error);
    try {
        if (parsed.command == QLatin1String("query")) return query(parsed);
        if (parsed.command == QLatin1String("add")) return add(parsed);
        if (parsed.command == QLatin1String("delete")) return remove(parsed);
    } catch (const std::exception& error) {
        return failure(QStringLiteral("ERROR: ") + QString::fromUtf8(error.what()));
    }
    // Reached only when the command matched none of the three; arguments[0] exists because parse
    // required two arguments. It is shown as typed, not in lower case.
    return failure(QStringLiteral("ERROR: Unknown command ") + arguments[0] + QLatin1Char('\n') + kUsage);
}

}  // namespace reg
