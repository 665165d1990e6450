#include "support/temp_world.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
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

QString recordFile(const char* variable) { return QString::fromLocal8Bit(qgetenv(variable)).mid(7); }

QStringList recordLines(const char* variable)
{
    QFile file(recordFile(variable));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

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

QByteArray folderSnapshot(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    paths.sort();
    QByteArray out;
    for (const QString& path : paths) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        out += QDir(folder).relativeFilePath(path).toUtf8() + ' ' +
               QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() + '\n';
    }
    return out;
}

}  // namespace testing_support
