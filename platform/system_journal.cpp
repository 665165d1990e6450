/*
 * Builds one list of named fields and sends it either to the journal or, as a JSON line, to the
 * record file. Both ways start from the same list, so a recorded entry shows the fields that a
 * real one would carry. The setting is read again for each alert, and nothing is reported back to
 * the caller.
 */
#include "platform/system_journal.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <cerrno>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include "platform/environment_settings.h"

namespace platform {

JournalFields journalFields(const char* messageId, const QString& message, const QString& baitPath,
                            const JournalFields& culprit)
{
    JournalFields fields = {
        {"MESSAGE", message.toStdString()},
        {"MESSAGE_ID", messageId},
        {"PRIORITY", "1"},
        {"SYSLOG_IDENTIFIER", program_invocation_short_name},
        {"QUENVARD_BAIT_PATH", baitPath.toStdString()},
    };
    // Appended after the common fields; with no culprit known the list is empty and adds nothing.
    fields.insert(fields.end(), culprit.begin(), culprit.end());
    return fields;
}

void journalAlert(const char* messageId, const QString& message, const QString& baitPath, const JournalFields& culprit)
{
    RecordMode mode;
    try {
        mode = readSetting(kJournalSetting);
    } catch (const SettingError&) {
        return;  // named in the activity log at start; the response goes on
    }
    const JournalFields fields = journalFields(messageId, message, baitPath, culprit);
    if (!mode.real()) {
        QJsonObject entry;
        // A JSON object holds one value per name, so with a repeated field the last one wins, and
        // the order of the fields is not kept.
        for (const auto& [name, value] : fields) entry.insert(QString::fromStdString(name), QString::fromStdString(value));
        QFile record(mode.file);
        if (record.open(QIODevice::WriteOnly | QIODevice::Append))
            record.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        return;
    }
    // FIELD=value, values taken as they are (line ends and all): the
    // library picks the binary-safe form where a value needs it.
    std::vector<std::string> items;
    // Each iovec points into a string of items, so items must be complete before this is filled
    // and must stay alive until the send returns.
    std::vector<iovec> vector;
    items.reserve(fields.size());
    for (const auto& [name, value] : fields) items.push_back(name + "=" + value);
    for (std::string& item : items) vector.push_back(iovec{item.data(), item.size()});
    ::sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
}

}  // namespace platform
