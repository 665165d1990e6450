#pragma once
// A built program running as a real process for the length of a test; its
// output is collected as it arrives. It is killed when the test ends.

#include <QProcess>
#include <QString>

namespace testing_support {

class RunningProgram {
public:
    RunningProgram(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~RunningProgram();

    bool started() const { return started_; }
    // Waits until standard output holds text; false after timeoutMs.
    bool waitForOutput(const QString& text, int timeoutMs = 15000);
    // Waits for the process to end; false if it still runs after timeoutMs.
    bool waitForExit(int timeoutMs = 15000);
    bool running() const { return process_.state() != QProcess::NotRunning; }
    int exitCode() const { return process_.exitCode(); }
    QString output();
    QString errors();
    qint64 pid() const { return process_.processId(); }
    void terminate();

private:
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
    bool started_ = false;
};

}  // namespace testing_support
