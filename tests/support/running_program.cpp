#include "support/running_program.h"

#include <QElapsedTimer>

namespace testing_support {

RunningProgram::RunningProgram(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    process_.start(program, arguments);
    started_ = process_.waitForStarted(10000);
}

RunningProgram::~RunningProgram() { terminate(); }

void RunningProgram::terminate()
{
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

QString RunningProgram::output()
{
    out_ += process_.readAllStandardOutput();
    return QString::fromUtf8(out_);
}

QString RunningProgram::errors()
{
    err_ += process_.readAllStandardError();
    return QString::fromUtf8(err_);
}

bool RunningProgram::waitForOutput(const QString& text, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!output().contains(text)) {
        if (timer.elapsed() > timeoutMs) return false;
        if (!running()) return output().contains(text);
        process_.waitForReadyRead(100);
    }
    return true;
}

bool RunningProgram::waitForExit(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning) return true;
    const bool done = process_.waitForFinished(timeoutMs);
    output();
    errors();
    return done;
}

}  // namespace testing_support
