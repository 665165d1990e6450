#pragma once
// The one date-time text of the program, in the user's own formats (LC_TIME),
// and the one clock it reads, which tests can set.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>

namespace platform {

QDateTime now();
// Replaces the clock until called again with an empty function.
void setClockForTesting(std::function<QDateTime()> clock);

// Short date, one blank, long time; at exactly midnight the date alone.
// The locale is the user's (LC_TIME) unless one is given.
QString dateTimeText(const QDateTime& at, const QLocale& locale);
QString dateText(const QDateTime& at, const QLocale& locale);  // short date
QString timeText(const QDateTime& at, const QLocale& locale);  // long time, without its time-zone part
QString dateTimeText(const QDateTime& at);
QString dateText(const QDateTime& at);
QString timeText(const QDateTime& at);

inline QString dateTimeText() { return dateTimeText(now()); }
inline QString dateText() { return dateText(now()); }
inline QString timeText() { return timeText(now()); }

}  // namespace platform
