// quenvard-reg: query, add and delete values of the Quenvard Monitor hive.

#include <QCoreApplication>
#include <cstdio>

#include "reg/reg_command.h"

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const reg::CommandResult result = reg::runCommand(arguments);
    const QByteArray out = result.out.toUtf8();
    const QByteArray err = result.err.toUtf8();
    std::fwrite(out.constData(), 1, out.size(), stdout);
    std::fwrite(err.constData(), 1, err.size(), stderr);
    return result.exitCode;
}
