#pragma once
// The activity log's lines as the tests of other behaviours see them: the
// one line that says which protection is in force (the guard service or the
// monitor alone) is left out; the guard service's tests look at it.

#include <QString>
#include <QStringList>

namespace testing_support {

inline const QString kProtectionLinePrefix = QStringLiteral("防護：");

inline QStringList activityLogLines(const QString& text)
{
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.startsWith(kProtectionLinePrefix); });
    return lines;
}

}  // namespace testing_support
