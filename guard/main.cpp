// quenvard-guardd: the root service that holds a process taking bait files
// away. Run by its systemd unit; --socket puts the socket elsewhere (tests).

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guard/guard_service.h"
#include "platform/shutdown.h"

namespace {

const char* const kUsage = "usage: quenvard-guardd [--socket PATH] [--group NAME] [--leash-opens N] [--open-watch-ms N]\n";

}  // namespace

int main(int argc, char** argv)
{
    // For the forced power-off over the system bus; the service itself
    // never runs an event loop.
    QCoreApplication application(argc, argv);
    guard::GuardSettings settings;
    settings.socketPath = "/run/quenvard-guardd/guard.sock";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if ((option == "--socket" || option == "--group") && i + 1 < argc) {
            (option == "--socket" ? settings.socketPath : settings.groupName) = argv[++i];
        } else if (option == "--leash-opens" && i + 1 < argc && std::atoi(argv[i + 1]) >= 0) {
            settings.leashOpens = std::atoi(argv[++i]);
        } else if (option == "--open-watch-ms" && i + 1 < argc && std::atoi(argv[i + 1]) >= 0) {
            settings.watchAfterBaitOpen = std::chrono::milliseconds(std::atoi(argv[++i]));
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
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenvard-guardd: %s\n", error.what());
        return 1;
    }
    return 0;
}
