/*
 * Checks how a date and time are written in a given locale, and that now() follows a clock set by
 * a test.
 */
#include <gtest/gtest.h>

#include "platform/date_time_text.h"

using platform::dateTimeText;

TEST(DateTimeText, UsesTheLocalesShortDateAndLongTime)
{
    const QLocale taiwan(QLocale::Chinese, QLocale::Taiwan);
    const QDateTime afternoon(QDate(2026, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(dateTimeText(afternoon, taiwan), QStringLiteral("2026/3/5 下午2:07:09"));
    EXPECT_EQ(dateTimeText(QDateTime(QDate(2026, 3, 5), QTime(9, 0, 1)), taiwan),
              QStringLiteral("2026/3/5 上午9:00:01"));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(dateTimeText(afternoon, english), QStringLiteral("3/5/26 2:07:09 PM"));
}

TEST(DateTimeText, ExactlyMidnightIsTheDateAlone)
{
    const QLocale taiwan(QLocale::Chinese, QLocale::Taiwan);
    EXPECT_EQ(dateTimeText(QDateTime(QDate(2026, 12, 31), QTime(0, 0)), taiwan), QStringLiteral("2026/12/31"));
    // One second past midnight brings the time back, as 12:00:01 in the morning.
    EXPECT_EQ(dateTimeText(QDateTime(QDate(2026, 12, 31), QTime(0, 0, 1)), taiwan),
              QStringLiteral("2026/12/31 上午12:00:01"));
}

TEST(DateTimeText, TheClockCanBeSetForTests)
{
    const QDateTime fixed(QDate(2026, 1, 2), QTime(3, 4, 5));
    platform::setClockForTesting([fixed] { return fixed; });
    EXPECT_EQ(platform::now(), fixed);
    // An empty function takes the fixed clock away again; left in place, it would also rule later
    // tests in this process.
    platform::setClockForTesting({});
    EXPECT_NE(platform::now(), fixed);
}
