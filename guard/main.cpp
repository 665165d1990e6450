// quenvard-guardd: the root service that holds a process taking bait files
// away. Run by its systemd unit; --socket puts the socket elsewhere (tests).
// quenvard-guardd --respond is its own response helper (guard/fallback_response.h).

#include <QCoreApplication>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guard/fallback_response.h"
#include "guard/guard_service.h"
#include "guardlink/verbs.h"
#include "platform/shutdown.h"

namespace {

const char* const kUsage =
    "usage: quenvard-guardd [--socket PATH] [--group NAME] [--leash-opens N] [--open-watch-ms N]\n";

// The kernel gives no fanotify of the kind the service needs (a container's
// system call filter, an old kernel): restarting cannot help, and the unit
// does not (RestartPreventExitStatus).
constexpr int kNoFileAccessEvents = 78;

// A whole decimal number from 0 to max, or nothing: "ten" or "5ms" must not
// turn a setting off.
bool parseCount(const char* text, long max, long& value)
{
    const char* end = text + std::char_traits<char>::length(text);
    const auto parsed = std::from_chars(text, end, value);
    return *text && parsed.ec == std::errc() && parsed.ptr == end && value >= 0 && value <= max;
}

}  // namespace

int main(int argc, char** argv)
{
    // For the forced power-off over the system bus, in the response helper;
    // the service itself never runs an event loop.
    QCoreApplication application(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--respond") return guard::runFallbackResponse();
    guard::GuardSettings settings;
    settings.socketPath = guardlink::kDefaultSocketPath;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        long value = 0;
        if ((option == "--socket" || option == "--group") && i + 1 < argc) {
            (option == "--socket" ? settings.socketPath : settings.groupName) = argv[++i];
        } else if (option == "--leash-opens" && i + 1 < argc && parseCount(argv[i + 1], 1000, value)) {
            settings.leashBudget = static_cast<int>(value);
            ++i;
        } else if (option == "--open-watch-ms" && i + 1 < argc && parseCount(argv[i + 1], 60000, value)) {
            settings.watchAfterBaitOpen = std::chrono::milliseconds(value);
            ++i;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    try {
        // A setting that would make the fallback power-off fail must stop
        // the start, not the power-off.
        platform::shutdownRecordFile();
        guard::GuardService service(settings);
        service.run();
    } catch (const guard::FileAccessError& error) {
        std::fprintf(stderr, "quenvard-guardd: this kernel gives no file access events (%s); not started\n", error.what());
        return kNoFileAccessEvents;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenvard-guardd: %s\n", error.what());
        return 1;
    }
    return 0;
}
