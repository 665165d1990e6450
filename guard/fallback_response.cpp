/*
 * Carries a confirmed culprit into a second process and responds there. startFallbackResponse
 * forks, runs this same program again with --respond and writes the encoded culprit into a pipe
 * that is the new process's standard input. There runFallbackResponse decodes it and passes it to
 * respondWithoutMonitor, which announces, sets the flag and powers off. The two sides share
 * nothing but that one message.
 */
#include "guard/fallback_response.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "guardlink/messages.h"
#include "platform/shutdown.h"
#include "platform/user_name.h"
#include "store/registry.h"
#include "watch/bait_content.h"
#include "watch/response.h"

extern char** environ;

namespace guard {

std::string startFallbackResponse(const guardlink::Culprit& culprit)
{
    int pipeFds[2];
    // Both ends close on exec, while the copy dup2 makes on standard input stays open. The helper
    // thus holds no write end itself and sees the end of input once the service closes its own.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    // fork, not posix_spawn: the helper's exec opens the program, which may
    // lie on a file system whose opens we hold; the service must be free to
    // answer that open while the helper starts, not wait in a vfork for it.
    const pid_t helper = ::fork();
    if (helper == 0) {
        // A blocked signal mask outlives exec, so the helper would otherwise start with the
        // signals the service blocks.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGCHLD, SIG_DFL);
        ::dup2(pipeFds[0], STDIN_FILENO);
        char program[] = "quenvard-guardd";
        char mode[] = "--respond";
        char* argv[] = {program, mode, nullptr};
        ::execve("/proc/self/exe", argv, environ);
        ::_exit(127);
    }
    // Kept before the closes below, which may change errno.
    const int spawned = helper < 0 ? errno : 0;
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return std::string("the response helper cannot start: ") + std::strerror(spawned);
    }
    // The pipe takes the whole message at once: the command line in it is
    // cut to fit.
    guardlink::Culprit sent = culprit;
    if (sent.commandLine.size() > 16384) sent.commandLine.resize(16384);
    const std::string bytes = guardlink::encode(sent.message());
    const bool written = ::write(pipeFds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(pipeFds[1]);
    // An empty result says only that the message went into the pipe; how the response went shows
    // in the helper's own exit code and error output.
    return written ? std::string() : "the response helper took no culprit";
}

int runFallbackResponse()
{
    guardlink::MessageReader reader;
    char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
        if (!reader.feed(buffer, static_cast<size_t>(got))) break;
    guardlink::Message message;
    // An incomplete message and one that does not read as a culprit both end up empty here and
    // give exit code 2, apart from 1 for a response with failures.
    std::optional<guardlink::Culprit> culprit = reader.next(message) ? guardlink::Culprit::read(message) : std::nullopt;
    if (!culprit) {
        std::fputs("quenvard-guardd --respond: no culprit on standard input\n", stderr);
        return 2;
    }
    culprit->user = platform::userName(culprit->uid);
    const std::string failures = respondWithoutMonitor(*culprit);
    if (!failures.empty()) std::fprintf(stderr, "quenvard-guardd: %s", failures.c_str());
    return failures.empty() ? 0 : 1;
}

// The power-off comes last because the other steps need a running system. The flag and the
// power-off each catch their own exceptions, so a store that cannot be opened adds a line to the
// failures and the power-off is still tried.
std::string respondWithoutMonitor(const guardlink::Culprit& culprit)
{
    std::string failures;
    const QString path = QString::fromStdString(culprit.baitPath);
    const std::optional<content::Loss> loss = culprit.contentLoss();
    const QString line = watch::detectionLine(
        watch::foundText(path, loss ? watch::contentLossText(*loss) : watch::kNameGoneText),
        QString::fromStdString(culprit.description()));
    watch::announceDetection(line, path, culprit.journalFields());
    try {
        store::Registry registry;
        const watch::FlagWrite written = watch::writeInfectedFlag(registry, path);
        if (written.outcome == watch::FlagWrite::KeyNotOpened)
            failures += "infected flag: the settings key cannot be opened\n";
        else if (written.outcome == watch::FlagWrite::WriteFailed)
            failures += "infected flag: " + written.error.toStdString() + "\n";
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
