/*
 * Checks that one holder at a time gets the lock for a title, that a refused second instance can
 * ask the holder to show itself, and where the lock file goes. The fixture points the environment
 * at a folder of its own, so the fallback location can be prepared with wrong owners, modes or
 * links before a lock is tried. The environment must be set before tryAcquire() runs. A lock held
 * elsewhere gives false, while a location that cannot be used throws InstanceLockError, and the
 * tests keep these two outcomes apart.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "support/temp_world.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

TEST(InstanceLock, OneHolderAndTheOtherAsksItToShow)
{
    // Two objects in one process stand in for two running programs; the equal title is what makes
    // them compete.
    platform::InstanceLock first(QStringLiteral("Lock Test"));
    platform::InstanceLock second(QStringLiteral("Lock Test"));
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_FALSE(second.tryAcquire());

    int requests = 0;
    // Connected before the request is sent, so it cannot be missed. The signal is delivered while
    // this thread runs its event loop, hence the pumping below.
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
        // The inner scope destroys the holder, and that alone has to free the lock: no release
        // call is made.
        platform::InstanceLock first(QStringLiteral("Lock Test 2"));
        ASSERT_TRUE(first.tryAcquire());
    }
    platform::InstanceLock second(QStringLiteral("Lock Test 2"));
    EXPECT_TRUE(second.tryAcquire());
    // Another title is another lock, so it can be taken while the second one is still held.
    platform::InstanceLock third(QStringLiteral("Other Title"));
    EXPECT_TRUE(third.tryAcquire());
}

namespace {

// Without XDG_RUNTIME_DIR the lock falls back to the temp folder, here one
// of the test's own world, which other users share.
class LockFallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment belongs to the whole process, so the old values are kept for TearDown to
        // put back for later tests.
        runtime_ = qgetenv("XDG_RUNTIME_DIR");
        temp_ = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(shared_.path()));
        // The user id is part of the name, for instance quenvard-monitor-1000, so users who share
        // the temporary folder do not collide.
        ownFolder_ = shared_.file(QStringLiteral("quenvard-monitor-%1").arg(getuid()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", runtime_);
        // qgetenv gives an empty array for an unset variable, so an empty value is taken as unset
        // and the variable is removed.
        if (temp_.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", temp_);
    }
    static std::string lockError(platform::InstanceLock& lock)
    {
        try {
            lock.tryAcquire();
        } catch (const platform::InstanceLockError& error) {
            return error.what();
        }
        // Returned both when the lock was taken and when another instance holds it; just the
        // exception counts as an error. Exceptions of other types pass through and fail the test.
        return "no error";
    }

    testing_support::TempFolder shared_;
    QString ownFolder_;
    QByteArray runtime_;
    QByteArray temp_;
};

TEST_F(LockFallback, AForeignLockFileInTheSharedFolderBlocksNothing)
{
    // Another user's file where the lock lay when it lived in the shared folder.
    const QString foreign = shared_.write(QStringLiteral("Fallback Test-%1.lock").arg(getuid()));
    // Giving a file to another owner needs root privileges on Linux, so the tests that use chown
    // have to run with them.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0600), 0);
    platform::InstanceLock first(QStringLiteral("Fallback Test"));
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_EQ(platform::runtimeFolder(), ownFolder_);
    struct stat info;
    // lstat does not follow a link, so the check below shows that a real folder stands here.
    ASSERT_EQ(::lstat(QFile::encodeName(ownFolder_).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and leaves the permissions, which must be exactly those of
    // a folder closed to group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_TRUE(QFile::exists(ownFolder_ + "/Fallback Test.lock"));
    platform::InstanceLock second(QStringLiteral("Fallback Test"));
    EXPECT_FALSE(second.tryAcquire());  // a real second instance is still one
}

TEST_F(LockFallback, AFallbackFolderThatIsNotThisUsersOwnIsAnErrorNeverAnotherInstance)
{
    // Both the reason and the path must appear in the message. The text "no error" has neither, so
    // a lock that is taken or merely reported as held fails here as well.
    const auto expectRefused = [this](const char* what) {
        SCOPED_TRACE(what);
        platform::InstanceLock lock(QStringLiteral("Fallback Test"));
        const std::string error = lockError(lock);
        EXPECT_NE(error.find("is not a private folder of this user"), std::string::npos) << error;
        EXPECT_NE(error.find(ownFolder_.toStdString()), std::string::npos) << error;
    };
    // Made first by another user, open to all.
    ASSERT_EQ(::mkdir(QFile::encodeName(ownFolder_).constData(), 0777), 0);
    // The mode given to mkdir is cut down by the umask, for instance 0777 to 0755 with 022; chmod
    // sets it in full.
    ASSERT_EQ(::chmod(QFile::encodeName(ownFolder_).constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(ownFolder_).constData(), 65534, 65534), 0);
    expectRefused("another user's folder");
    // Ours, but others may enter it.
    ASSERT_EQ(::chown(QFile::encodeName(ownFolder_).constData(), getuid(), getgid()), 0);
    // The owner is right now, but the mode is still 0777 from the step before, so the permissions
    // alone must cause the refusal.
    expectRefused("a folder others may write to");
    // A link to a folder elsewhere.
    ASSERT_EQ(::rmdir(QFile::encodeName(ownFolder_).constData()), 0);
    const QString elsewhere = shared_.mkdir("elsewhere");
    // The target has the right owner and mode, so the link itself is the one thing left to refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(elsewhere, ownFolder_));
    expectRefused("a link");
}

TEST_F(LockFallback, ALockThatCannotBeOpenedIsAnError)
{
    // With the variable set, the lock file lies directly in that folder and the per-user folder
    // plays no part. TearDown puts the old value back.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared_.path()));
    shared_.mkdir("Fallback Test.lock");  // a folder where the lock file goes
    platform::InstanceLock lock(QStringLiteral("Fallback Test"));
    const std::string error = lockError(lock);
    EXPECT_NE(error.find("Cannot open the single-instance lock"), std::string::npos) << error;
}

}  // namespace
