/*
 * Turns an argument list into a summary, {app, x} giving "1:app , x , ", and keeps the list itself
 * beside it.
 */
#include "tools/launch_parameters.h"

namespace tools {

LaunchParameters launchParameters(const QStringList& arguments)
{
    LaunchParameters result;
    // An empty list counts as 0, not -1.
    result.summary = QString::number(qMax<qsizetype>(arguments.size() - 1, 0)) + QLatin1Char(':');
    for (const QString& argument : arguments) result.summary += argument + QStringLiteral(" , ");
    result.lines = arguments;
    return result;
}

}  // namespace tools
