#include "guard/fallback_response.h"

#include "platform/date_time_text.h"
#include "platform/registry.h"
#include "platform/shutdown.h"
#include "platform/system_journal.h"
#include "platform/system_log.h"
#include "settings/registry_layout.h"

namespace guard {

std::string respondWithoutMonitor(const platform::GuardCulprit& culprit)
{
    std::string failures;
    const QString path = QString::fromStdString(culprit.baitPath);
    const QString line = path + QStringLiteral(" ==> 不存在！ ") + QString::fromStdString(culprit.description());
    platform::logAlert(line);
    platform::journalAlert(platform::kDetectionMessageId, line, path, &culprit);
    try {
        platform::Registry registry;
        if (!registry.openKey(settings::kSettingsKey, true)) throw platform::RegistryError("the settings key cannot be opened");
        registry.writeString(settings::kInfectedValue, settings::infectedFlagText(path, platform::dateTimeText()));
        registry.closeKey();
    } catch (const std::exception& error) {
        failures += std::string("infected flag: ") + error.what() + "\n";
    }
    try {
        platform::forceShutdown();
    } catch (const std::exception& error) {
        failures += std::string("power-off: ") + error.what() + "\n";
    }
    return failures;
}

}  // namespace guard
