#include "support/temp_world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace testing_support {
namespace {
QString worldFolder()
{
    const QString world = QString::fromLocal8Bit(qgetenv("QUENVARD_WORLD"));
    return world.isEmpty() ? QDir::tempPath() : world;
}
}  // namespace

TempFolder::TempFolder() : dir_(worldFolder() + "/folder-XXXXXX") {}

QString TempFolder::write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
    return path;
}

QString TempFolder::mkdir(const QString& relative) const
{
    const QString path = file(relative);
    QDir().mkpath(path);
    return path;
}

QString builtProgram(const QString& name) { return QStringLiteral(QUENVARD_BINARY_DIR) + "/" + name; }

ProcessResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(5000)) return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

}  // namespace testing_support
