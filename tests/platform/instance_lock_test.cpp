#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "platform/instance_lock.h"

TEST(InstanceLock, OneHolderAndTheOtherAsksItToShow)
{
    platform::InstanceLock first(QStringLiteral("Lock Test"));
    platform::InstanceLock second(QStringLiteral("Lock Test"));
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_FALSE(second.tryAcquire());

    int requests = 0;
    QObject::connect(&first, &platform::InstanceLock::showRequested, [&] { ++requests; });
    EXPECT_TRUE(second.askRunningInstanceToShow());
    QElapsedTimer waited;
    waited.start();
    while (requests == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(requests, 1);
}

TEST(InstanceLock, ReleasedWhenTheHolderGoes)
{
    {
        platform::InstanceLock first(QStringLiteral("Lock Test 2"));
        ASSERT_TRUE(first.tryAcquire());
    }
    platform::InstanceLock second(QStringLiteral("Lock Test 2"));
    EXPECT_TRUE(second.tryAcquire());
    platform::InstanceLock third(QStringLiteral("Other Title"));
    EXPECT_TRUE(third.tryAcquire());
}
