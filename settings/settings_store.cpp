#include "settings/settings_store.h"

#include "platform/data_protection.h"
#include "platform/registry.h"

namespace settings {

QString storedPassword(const QString& password)
{
    return password.isEmpty() ? QString() : platform::protectForMachine(password);
}

QString passwordFromStored(const QString& stored)
{
    return platform::unprotectForMachine(stored).value_or(stored);
}

StoreOutcome saveSettings(const SettingsFields& fields)
{
    platform::Registry registry;
    if (!registry.openKey(kSettingsKey, true)) return StoreOutcome::KeyUnavailable;
    for (int i = 0; i < kFileSlots; ++i) registry.writeString(fileSlotValueName(i + 1), fields.fileSlots[i]);
    for (int i = 0; i < kFolderSlots; ++i) registry.writeString(folderSlotValueName(i + 1), fields.folderSlots[i]);
    const MailFields& mail = fields.mail;
    registry.writeString(kMailSubject, mail.subject);
    registry.writeString(kMailBody, mail.body);
    registry.writeString(kMailFrom, mail.from);
    registry.writeString(kMailRecipients, mail.recipients);
    registry.writeString(kMailHost, mail.host);
    registry.writeString(kMailUsername, mail.username);
    registry.writeString(kMailPassword, storedPassword(mail.password));
    return StoreOutcome::Done;
}

StoreOutcome restoreSettings(SettingsFields& fields)
{
    platform::Registry registry;
    if (!registry.openKey(kSettingsKey, true)) return StoreOutcome::KeyUnavailable;
    for (int i = 0; i < kFileSlots; ++i) fields.fileSlots[i] = registry.readString(fileSlotValueName(i + 1));
    for (int i = 0; i < kFolderSlots; ++i) fields.folderSlots[i] = registry.readString(folderSlotValueName(i + 1));
    MailFields& mail = fields.mail;
    const auto keepUnlessEmpty = [&registry](const QString& name, QString& field) {
        const QString text = registry.readString(name);
        if (!text.isEmpty()) field = text;
    };
    keepUnlessEmpty(kMailSubject, mail.subject);
    keepUnlessEmpty(kMailBody, mail.body);
    keepUnlessEmpty(kMailFrom, mail.from);
    keepUnlessEmpty(kMailRecipients, mail.recipients);
    keepUnlessEmpty(kMailHost, mail.host);
    keepUnlessEmpty(kMailUsername, mail.username);
    const QString password = registry.readString(kMailPassword);
    if (!password.isEmpty()) mail.password = passwordFromStored(password);
    return StoreOutcome::Done;
}

}  // namespace settings
