/*
 * Appends one timestamped line per step to the trace file, opening and closing it each time.
 */
#include "app/response_trace.h"

#include <QFile>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/environment_settings.h"

namespace app {
namespace {

std::optional<QString> traceFile()
{
    try {
        return platform::readSetting(platform::kResponseTraceSetting);
    } catch (const platform::SettingError&) {
        return std::nullopt;  // named at start with the other refused settings
    }
}

}  // namespace

void traceResponseStep(const char* step)
{
    // Read once, at the first step; later changes of the setting have no effect.
    static const std::optional<QString> file = traceFile();
    if (!file) return;
    // Taken before the lock and the file, so waiting for either does not shift the step's time.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (FILE* out = std::fopen(QFile::encodeName(*file).constData(), "a")) {
        std::fprintf(out, "%s %lld\n", step,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fclose(out);
    }
}

}  // namespace app
