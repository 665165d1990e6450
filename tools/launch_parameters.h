#pragma once
// The launch parameters as the tools tab shows them.

#include <QString>
#include <QStringList>

namespace tools {

struct LaunchParameters {
    QString summary;     // N + ":" then every argument followed by " , "
    QStringList lines;   // every argument, one log line each
};

// arguments[0] is the program's full path; N counts the others.
LaunchParameters launchParameters(const QStringList& arguments);

}  // namespace tools
