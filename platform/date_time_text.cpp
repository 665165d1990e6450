#include "platform/date_time_text.h"

#include <QLocale>
#include <QRegularExpression>
#include <mutex>

namespace platform {
namespace {

std::mutex clockMutex;
std::function<QDateTime()> testClock;

// Qt's long time format carries a time-zone part ("t"), which the system's
// text never shows, and may use the day-period pattern "B", which Qt 6.4
// prints literally: it is read as AM/PM, which the locale names itself.
QString longTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*[\\(\\[]?t+[\\)\\]]?")));
    format.replace(QLatin1Char('B'), QLatin1String("AP"));
    return format.trimmed();
}

}  // namespace

QDateTime now()
{
    std::lock_guard lock(clockMutex);
    return testClock ? testClock() : QDateTime::currentDateTime();
}

void setClockForTesting(std::function<QDateTime()> clock)
{
    std::lock_guard lock(clockMutex);
    testClock = std::move(clock);
}

QString dateText(const QDateTime& at, const QLocale& locale)
{
    return locale.toString(at.date(), locale.dateFormat(QLocale::ShortFormat));
}

QString timeText(const QDateTime& at, const QLocale& locale)
{
    return locale.toString(at.time(), longTimeFormat(locale));
}

QString dateTimeText(const QDateTime& at, const QLocale& locale)
{
    if (at.time() == QTime(0, 0)) return dateText(at, locale);
    return dateText(at, locale) + QLatin1Char(' ') + timeText(at, locale);
}

QString dateText(const QDateTime& at) { return dateText(at, QLocale::system()); }
QString timeText(const QDateTime& at) { return timeText(at, QLocale::system()); }
QString dateTimeText(const QDateTime& at) { return dateTimeText(at, QLocale::system()); }

}  // namespace platform
