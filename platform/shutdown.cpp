/*
 * Reads the setting first and then either makes both real requests or appends two lines to the
 * record file. The bus call runs on a detached thread that shares a mutex, a condition variable
 * and a result slot with the waiting caller; under that mutex it is settled whether the caller or
 * the late callback gets the answer. The count of requests is atomic, as it can be read from other
 * threads.
 */
#include "platform/shutdown.h"

#include "platform/environment_settings.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Used both for the file check and for StartUnit, so the unit looked for is the unit started.
const QString kPowerOffUnit = QStringLiteral("quenvard-poweroff.service");

std::atomic<int> requestsMade{0};

bool powerOffUnitInstalled()
{
    // A file in one of these folders is enough; systemd itself is not asked whether it has loaded
    // the unit.
    for (const char* folder : {"/etc/systemd/system/", "/usr/local/lib/systemd/system/", "/usr/lib/systemd/system/",
                               "/lib/systemd/system/"})
        if (QFile::exists(QString::fromLatin1(folder) + kPowerOffUnit)) return true;
    return false;
}

// Picks the call by whether the unit file exists, not by trying one and falling back to the other:
// an error from StartUnit is not followed by a PowerOff call.
QDBusMessage powerOffCall()
{
    if (powerOffUnitInstalled()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
            QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("StartUnit"));
        // The job mode "replace" lets this job displace queued jobs that conflict with it.
        call << kPowerOffUnit << QStringLiteral("replace");
        return call;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // The argument is logind's interactive flag: false means that polkit must not ask the user for
    // authentication.
    call << false;
    return call;
}

// Request 1. Connecting to the bus can block when the bus daemon hangs, and
// the answer waits for polkit, which may first have to be started: the call
// runs on a helper thread for up to kPowerOffAnswerWait, the caller waits
// kPowerOffCallerWait of that. An answer after the caller stopped waiting
// goes to late, and so does the bus's "no reply" once kPowerOffAnswerWait
// has passed.
ShutdownResult requestPowerOff(const LateShutdownAnswer& late)
{
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<ShutdownResult> result;
        bool callerGone = false;
    };
    // Shared ownership, because the detached thread may outlive this call by the rest of its wait;
    // locals captured by reference would be gone by then.
    auto state = std::make_shared<State>();
    std::thread([state, late] {
        ShutdownResult result;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            result.reason = "no system bus: " + bus.lastError().message();
        } else {
            QDBusMessage call = powerOffCall();
            // The bus must not launch the called service for this message; if it is not running,
            // the reply is an error and becomes the reason.
            call.setAutoStartService(false);
            const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(kPowerOffAnswerWait.count()));
            if (reply.type() == QDBusMessage::ErrorMessage)
                result.reason = reply.errorName() + ": " + reply.errorMessage();
            else
                result.accepted = true;
        }
        std::unique_lock lock(state->mutex);
        state->result = result;
        state->done.notify_all();
        // Read under the same lock that stored the result, so the caller has either seen the
        // result or already set callerGone, and the answer is delivered one way only.
        const bool answerIsLate = state->callerGone;
        lock.unlock();
        // Called with the lock released, so a slow callback holds nothing.
        if (answerIsLate && late) late(result);
    }).detach();
    std::unique_lock lock(state->mutex);
    // The predicate covers an answer stored before the wait began and wake-ups without a result.
    if (state->done.wait_for(lock, kPowerOffCallerWait, [&] { return state->result.has_value(); }))
        return *state->result;
    // The wait returns with the mutex held again, so the thread cannot store its result between
    // the timeout and this line.
    state->callerGone = true;
    return {false,
            QStringLiteral("no answer from the system bus yet (waited %1 ms of %2 ms)")
                .arg(kPowerOffCallerWait.count())
                .arg(kPowerOffAnswerWait.count()),
            false};
}

// Request 2, from an argument vector, never through a shell; only as root:
// systemd refuses a forced power-off to anyone else, every time.
void startShutdownCommand()
{
    if (geteuid() != 0) return;
    const QString systemctl = QFile::exists(QStringLiteral("/usr/bin/systemctl")) ? QStringLiteral("/usr/bin/systemctl")
                                                                                 : QStringLiteral("systemctl");
    QProcess::startDetached(systemctl, {QStringLiteral("poweroff"), QStringLiteral("--force")});
}

// Returns false when the file cannot be opened, the line is not written whole or the close fails.
bool appendRecord(const QString& file, const char* line)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = std::string(line) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The close comes first in the condition, so the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && written;
}

// QUENVARD_SHUTDOWN, its reading error as the shutdown's own.
RecordMode shutdownSetting()
{
    try {
        return readSetting(kShutdownSetting);
    } catch (const SettingError& error) {
        // Callers then have a single exception type to handle for the setting and the record.
        throw ShutdownError(error.what());
    }
}

}  // namespace

int powerOffRequestsMade() { return requestsMade.load(); }

QString shutdownRecordFile() { return shutdownSetting().file; }

ShutdownResult forceShutdown(const LateShutdownAnswer& late)
{
    // Read before anything else: a refused value throws here, with no request made and none
    // counted.
    const RecordMode setting = shutdownSetting();
    ++requestsMade;
    if (setting.real()) {
        const ShutdownResult result = requestPowerOff(late);
        // Runs whatever request 1 answered, even when it was accepted, but its own outcome is not
        // part of the result.
        startShutdownCommand();
        return result;
    }
    // Both lines are tried before either result is checked, so a failure of the first does not
    // suppress the second.
    const bool first = appendRecord(setting.file, "power-off request");
    const bool second = appendRecord(setting.file, "shutdown command");
    if (!first || !second) throw ShutdownError("Cannot write the shutdown record " + setting.file.toStdString());
    if (setting.kind == RecordMode::Kind::Refuse) return {false, QStringLiteral("refused (QUENVARD_SHUTDOWN=refuse:FILE)")};
    return {true, QString()};
}

}  // namespace platform
