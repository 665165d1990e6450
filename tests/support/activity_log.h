#pragma once
// The activity log's lines, read from the window's log or from the copy the
// program writes to standard output: every line exactly as written, empty
// ones included (the MX listing writes them on purpose). The one line that
// says which protection is in force (the guard service or the monitor alone)
// is left out unless asked for; the guard service's tests look at it.

#include <QString>
#include <QStringList>

namespace testing_support {

inline const QString kProtectionLinePrefix = QStringLiteral("防護：");

enum class ProtectionLine { LeftOut, Kept };

inline QStringList activityLogLines(const QString& text, ProtectionLine protection = ProtectionLine::LeftOut)
{
    if (text.isEmpty()) return {};
    QStringList lines = text.split('\n');
    if (protection == ProtectionLine::LeftOut)
        lines.removeIf([](const QString& line) { return line.startsWith(kProtectionLinePrefix); });
    return lines;
}

// The copy on standard output ends every line with a newline, so its last
// newline closes a line rather than starting an empty one.
inline QStringList activityLogOutputLines(const QString& out, ProtectionLine protection = ProtectionLine::LeftOut)
{
    return activityLogLines(out.endsWith('\n') ? out.chopped(1) : out, protection);
}

}  // namespace testing_support
