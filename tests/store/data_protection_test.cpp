/*
 * Checks that a protected text gives back its secret without showing it, and that damaged or
 * foreign text yields no value instead of a wrong one.
 */
#include <gtest/gtest.h>

#include "store/data_protection.h"

using store::protectForMachine;
using store::unprotectForMachine;

TEST(DataProtection, RoundTripsWithoutShowingTheSecret)
{
    const QString secret = QStringLiteral("s3cret-密碼");
    const QString stored = protectForMachine(secret);
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    EXPECT_NE(stored, protectForMachine(secret));  // a fresh nonce each time
    EXPECT_EQ(unprotectForMachine(stored), secret);
}

TEST(DataProtection, RefusesTextNotInProtectedForm)
{
    const QString stored = protectForMachine(QStringLiteral("pw"));
    QString tampered = stored;
    // Swapping one character for A, or for B if it was A already, guarantees a change while the
    // length stays the same.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    for (const QString& text : {QStringLiteral("plain password"), QStringLiteral("qmdp1:"),
                                QStringLiteral("qmdp1:!!!notbase64"), stored.left(20), tampered}) {
        EXPECT_FALSE(unprotectForMachine(text).has_value()) << text.toStdString();
    }
}
