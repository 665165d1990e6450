#include "settings/settings_store.h"

#include "platform/native_text.h"
#include "store/data_protection.h"
#include "store/registry.h"

#include <algorithm>

namespace settings {

QString storedPassword(const QString& password)
{
    return password.isEmpty() ? QString() : store::protectForMachine(password);
}

QString passwordFromStored(const QString& stored)
{
    return store::unprotectForMachine(stored).value_or(stored);
}

StoreOutcome saveSettings(const SettingsFields& fields)
{
    store::Registry registry;
    if (!registry.openKey(kSettingsKey, true)) return StoreOutcome::KeyUnavailable;
    for (int i = 0; i < kFileSlots; ++i) registry.writeString(fileSlotValueName(i + 1), fields.fileSlots[i]);
    for (int i = 0; i < kFolderSlots; ++i) registry.writeString(folderSlotValueName(i + 1), fields.folderSlots[i]);
    const MailFields& mail = fields.mail;
    for (const MailValue& value : kPlainMailValues) registry.writeString(value.name, mail.*value.field);
    registry.writeString(kMailPassword, storedPassword(mail.password));
    return StoreOutcome::Done;
}

namespace {

// One value after the other, each on its own: a value of another type is
// noted and gives nothing, a text past its length is cut and noted.
class ValueReader {
public:
    explicit ValueReader(store::Registry& registry) : registry_(registry) {}

    // The text, or `missing` when the value does not exist; nothing for
    // another type.
    std::optional<QString> text(const QString& name, qsizetype maxLength, std::optional<QString> missing = QString())
    {
        const auto value = registry_.readValue(name);
        if (!value) return missing;
        if (value->type != store::ValueType::String && value->type != store::ValueType::ExpandString) {
            otherType << name;
            return std::nullopt;
        }
        // A character never takes more than four bytes: the rest of a huge
        // value is not decoded at all.
        const QByteArrayView bytes = QByteArrayView(value->data).first(std::min(value->data.size(), 4 * (maxLength + 1)));
        QString text = platform::textFromNative(bytes);
        if (text.size() > maxLength) {
            text.truncate(maxLength);
            if (text.back().isHighSurrogate()) text.chop(1);
            cut << name;
        }
        return text;
    }

    QStringList otherType;
    QStringList cut;

private:
    store::Registry& registry_;
};

}  // namespace

StoreOutcome restoreSettings(SettingsFields& fields, QStringList* cutValues)
{
    store::Registry registry;
    if (!registry.openKey(kSettingsKey, true)) return StoreOutcome::KeyUnavailable;
    ValueReader reader(registry);
    for (int i = 0; i < kFileSlots; ++i)
        fields.fileSlots[i] = reader.text(fileSlotValueName(i + 1), kMaxPathLength).value_or(QString());
    for (int i = 0; i < kFolderSlots; ++i)
        fields.folderSlots[i] = reader.text(folderSlotValueName(i + 1), kMaxPathLength).value_or(QString());
    MailFields& mail = fields.mail;
    // A mail value saved empty stays empty: a user name emptied on purpose
    // must not come back as the default text the server then refuses.
    for (const MailValue& value : kPlainMailValues)
        if (const auto text = reader.text(value.name, kMaxTextLength, std::nullopt)) mail.*value.field = *text;
    if (const auto password = reader.text(kMailPassword, kMaxTextLength, std::nullopt))
        mail.password = password->isEmpty() ? QString() : passwordFromStored(*password);
    if (cutValues) *cutValues = reader.cut;
    if (!reader.otherType.isEmpty())
        throw store::RegistryError(
            QStringLiteral("Invalid data type for '%1'").arg(reader.otherType.join(QStringLiteral("', '"))).toStdString());
    return StoreOutcome::Done;
}

QString cutValuesLine(const QStringList& names)
{
    return QStringLiteral("存檔中的 %1 過長，取回時已截短（文字取前 %2 字元，路徑取前 %3 字元）。")
        .arg(names.join(QStringLiteral("、")))
        .arg(kMaxTextLength)
        .arg(kMaxPathLength);
}

std::optional<QString> readInfectedFlag()
{
    store::Registry registry;
    if (!registry.openKey(kSettingsKey, true)) return std::nullopt;
    const auto value = registry.readValue(kInfectedValue);
    if (!value) return std::nullopt;
    QString text;
    switch (value->type) {
    case store::ValueType::String:
    case store::ValueType::ExpandString:
        if (value->data.isEmpty()) return std::nullopt;
        text = value->text();
        break;
    case store::ValueType::Binary:
        text = kInfectedValue + QLatin1Char(' ') + store::valueTypeName(value->type) + QLatin1Char(' ') +
               QString::fromLatin1(value->data.left(kMaxTextLength / 2).toHex());
        break;
    default:
        text = kInfectedValue + QLatin1Char(' ') + store::valueTypeName(value->type) + QLatin1Char(' ') + value->text();
        break;
    }
    text.truncate(kMaxTextLength);
    return text;
}

}  // namespace settings
