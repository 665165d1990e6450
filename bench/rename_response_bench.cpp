// From a rename of a watched file to the second shutdown request in the
// record file, against the built monitor with its normal 3 s check and a
// local mail server (Debian's aiosmtpd) that answers at once. The monitor
// runs in a world of its own: its own store, runtime folder, record files;
// the shutdown is only recorded. Prints the median over 20 renames, each
// made at a random moment of the check interval.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const QString kKey = QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Quenvard Monitor");
constexpr int kRenames = 20;

QProcessEnvironment worldEnvironment(const QString& world)
{
    QDir().mkpath(world + "/runtime");
    QFile::setPermissions(world + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUENVARD_STORE", world + "/store/registry.db");
    env.insert("QUENVARD_AUTOSTART_DIR", world + "/autostart");
    env.insert("QUENVARD_SHUTDOWN", "record:" + world + "/shutdown.record");
    env.insert("QUENVARD_LAUNCH", "record:" + world + "/launch.record");
    env.insert("QUENVARD_SYSLOG", "record:" + world + "/syslog.record");
    env.insert("QUENVARD_EARLY_CHECK", "0");
    env.insert("XDG_RUNTIME_DIR", world + "/runtime");
    env.insert("XDG_STATE_HOME", world + "/state");
    env.insert("XDG_CONFIG_HOME", world + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

bool reg(const QProcessEnvironment& env, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUENVARD_BINARY_DIR "/quenvard-reg"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

int recordedRequests(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

bool waitForOutput(QProcess& process, QByteArray& seen, const QByteArray& text, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!seen.contains(text)) {
        if (std::chrono::steady_clock::now() > until) return false;
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir world;
    const QProcessEnvironment env = worldEnvironment(world.path());
    const QString record = world.path() + "/shutdown.record";
    if (!env.value("QUENVARD_SHUTDOWN").startsWith("record:")) return 1;

    QProcess sink;
    QDir().mkpath(world.path() + "/mail");
    sink.start("/usr/bin/python3", {QStringLiteral(QUENVARD_SOURCE_DIR "/tests/mail/support/smtp_sink.py"),
                                    world.path() + "/mail"});
    if (!sink.waitForStarted(10000) || !sink.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the mail server (python3-aiosmtpd) did not start\n");
        return 1;
    }
    QProcessEnvironment monitorEnv = env;
    monitorEnv.insert("QUENVARD_SMTP_PORT", QString::fromLatin1(sink.readLine().trimmed()));

    const QString bait = world.path() + "/bait";
    QDir().mkpath(bait);
    for (const char* name : {"report.docx", "budget.xlsx", "notes.txt"}) {
        QFile file(bait + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write("bait");
    }
    const QString target = bait + "/report.docx";
    if (!reg(env, {"add", kKey, "/v", "Quenvard Folder01", "/d", bait, "/f"}) ||
        !reg(env, {"add", kKey, "/v", "Mail-Host", "/d", "127.0.0.1", "/f"})) {
        std::fprintf(stderr, "cannot set up the store\n");
        return 1;
    }

    std::vector<double> samples;
    for (int i = 0; i < kRenames; ++i) {
        reg(env, {"delete", kKey, "/v", "Infected", "/f"});
        QFile::remove(record);
        QProcess monitor;
        monitor.setProcessEnvironment(monitorEnv);
        monitor.start(QStringLiteral(QUENVARD_BINARY_DIR "/quenvard-monitor"), {});
        QByteArray seen;
        if (!waitForOutput(monitor, seen, "，恭喜，檔案都還在！", 20000)) {
            std::fprintf(stderr, "the monitor did not start checking:\n%s\n", seen.constData());
            return 1;
        }
        QThread::msleep(QRandomGenerator::global()->bounded(3000));
        const auto renamed = std::chrono::steady_clock::now();
        QFile::rename(target, target + ".locked");
        while (recordedRequests(record) < 2 && std::chrono::steady_clock::now() - renamed < std::chrono::seconds(30))
            QThread::msleep(1);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - renamed).count();
        monitor.kill();
        monitor.waitForFinished(5000);
        QFile::rename(target + ".locked", target);
        if (recordedRequests(record) < 2) {
            std::fprintf(stderr, "no shutdown request within 30 s\n");
            return 1;
        }
        samples.push_back(ms);
        std::printf("rename %2d: %.0f ms\n", i + 1, ms);
        std::fflush(stdout);
    }
    sink.closeWriteChannel();
    sink.waitForFinished(5000);

    std::sort(samples.begin(), samples.end());
    const double median = (samples[kRenames / 2 - 1] + samples[kRenames / 2]) / 2;
    std::printf("\nrename to second shutdown request over %d renames (3 s check): median %.0f ms, min %.0f ms, max %.0f ms\n",
                kRenames, median, samples.front(), samples.back());
    return 0;
}
