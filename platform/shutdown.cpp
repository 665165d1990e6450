#include "platform/shutdown.h"

#include "platform/environment_settings.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

const QString kPowerOffUnit = QStringLiteral("quenvard-poweroff.service");

// How long the caller lets the bus request go out before it starts the
// command: the bus is local and answers at once, but a stuck bus must not
// hold the shutdown back.
constexpr auto kBusWait = std::chrono::milliseconds(300);

bool powerOffUnitInstalled()
{
    for (const char* folder : {"/etc/systemd/system/", "/usr/local/lib/systemd/system/", "/usr/lib/systemd/system/",
                               "/lib/systemd/system/"})
        if (QFile::exists(QString::fromLatin1(folder) + kPowerOffUnit)) return true;
    return false;
}

QDBusMessage powerOffCall()
{
    if (powerOffUnitInstalled()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
            QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("StartUnit"));
        call << kPowerOffUnit << QStringLiteral("replace");
        return call;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << false;
    return call;
}

// Request 1. Connecting to the bus can block when the bus daemon hangs, so
// it runs on a helper thread that the caller waits for only briefly.
void requestPowerOff()
{
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool sent = false;
    };
    auto state = std::make_shared<State>();
    std::thread([state] {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            QDBusMessage call = powerOffCall();
            call.setAutoStartService(false);
            bus.send(call);
        }
        std::lock_guard lock(state->mutex);
        state->sent = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    state->done.wait_for(lock, kBusWait, [&] { return state->sent; });
}

// Request 2, from an argument vector, never through a shell.
void startShutdownCommand()
{
    const QString systemctl = QFile::exists(QStringLiteral("/usr/bin/systemctl")) ? QStringLiteral("/usr/bin/systemctl")
                                                                                 : QStringLiteral("systemctl");
    QProcess::startDetached(systemctl, {QStringLiteral("poweroff"), QStringLiteral("--force")});
}

bool appendRecord(const QString& file, const char* line)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = std::string(line) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

}  // namespace

QString shutdownRecordFile()
{
    try {
        return readSetting(kShutdownSetting).file;
    } catch (const SettingError& error) {
        throw ShutdownError(error.what());
    }
}

void forceShutdown()
{
    const QString record = shutdownRecordFile();
    if (record.isEmpty()) {
        requestPowerOff();
        startShutdownCommand();
        return;
    }
    const bool first = appendRecord(record, "power-off request");
    const bool second = appendRecord(record, "shutdown command");
    if (!first || !second) throw ShutdownError("Cannot write the shutdown record " + record.toStdString());
}

}  // namespace platform
