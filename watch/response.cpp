/*
 * Words a detection, sends it to the system log and the journal, and records the infected flag in
 * the registry.
 */
#include "watch/response.h"

#include "platform/date_time_text.h"
#include "platform/system_log.h"
#include "settings/registry_layout.h"
#include "store/registry.h"

namespace watch {

QString foundText(const QString& path, const QString& what) { return path + QStringLiteral(" ==> ") + what; }

QString detectionLine(const QString& found, const QString& culprit)
{
    // With no culprit the line ends after the finding, without a trailing space.
    return found + (culprit.isEmpty() ? QString() : QLatin1Char(' ') + culprit);
}

void announceDetection(const QString& line, const QString& path, const platform::JournalFields& culprit)
{
    platform::logAlert(line);
    platform::journalAlert(platform::kDetectionMessageId, line, path, culprit);
}

FlagWrite writeInfectedFlag(store::Registry& registry, const QString& path)
{
    if (!registry.openKey(settings::kSettingsKey, true)) return {FlagWrite::KeyNotOpened, QString()};
    FlagWrite result;
    try {
        registry.writeString(settings::kInfectedValue, settings::infectedFlagText(path, platform::dateTimeText()));
    } catch (const std::exception& error) {
        // Caught here so that the key is still closed below and the caller gets the error's text
        // instead of an exception.
        result = {FlagWrite::WriteFailed, QString::fromUtf8(error.what())};
    }
    registry.closeKey();
    return result;
}

}  // namespace watch
