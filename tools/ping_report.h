#pragma once
// The log line of one ping attempt.

#include <QString>

namespace tools {

inline constexpr int kPingAttempts = 6;

// attempt, " ", the host as typed, the milliseconds, " ms": nothing
// between the host and the time.
inline QString pingLogLine(int attempt, const QString& host, int milliseconds)
{
    return QString::number(attempt) + QLatin1Char(' ') + host + QString::number(milliseconds) + QStringLiteral(" ms");
}

}  // namespace tools
