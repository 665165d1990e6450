// The shutdown layer in its recording mode only: no test may make a real
// request.

#include <QFile>
#include <gtest/gtest.h>

#include "platform/shutdown.h"
#include "support/temp_world.h"

namespace {

using testing_support::TempFolder;

// Each test rewrites QUENVARD_SHUTDOWN for the whole process, so the fixture takes the value
// before the test body and puts it back afterwards, also when an ASSERT ends the body early. Two
// tests also read the saved value to check how the process was started.
class ShutdownRecord : public ::testing::Test {
protected:
    void SetUp() override { saved = qgetenv("QUENVARD_SHUTDOWN"); }
    void TearDown() override { qputenv("QUENVARD_SHUTDOWN", saved); }
    QByteArray saved;
    TempFolder folder;
};

QStringList lines(const QString& path)
{
    // A file that cannot be opened gives an empty list, so a record that was not written fails the
    // comparison. Skipping empty parts drops the piece after the last line end.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(ShutdownRecord, EachCallAppendsBothRequestsInOrder)
{
    // Stops the test before forceShutdown is called if the process was not started in record mode.
    ASSERT_TRUE(saved.startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
    const QString record = folder.file("shutdown.record");
    qputenv("QUENVARD_SHUTDOWN", ("record:" + record).toLocal8Bit());
    // The count belongs to the process and other tests add to it, so only the difference is
    // compared.
    const int before = platform::powerOffRequestsMade();
    EXPECT_TRUE(platform::forceShutdown().accepted);
    EXPECT_EQ(lines(record), QStringList({"power-off request", "shutdown command"}));
    platform::forceShutdown();
    EXPECT_EQ(lines(record),
              QStringList({"power-off request", "shutdown command", "power-off request", "shutdown command"}));
    // Two calls wrote four lines but count as two: the counter goes up once per call, not once per
    // recorded line.
    EXPECT_EQ(platform::powerOffRequestsMade(), before + 2);
}

TEST_F(ShutdownRecord, ARefusedSettingCountsNoRequest)
{
    qputenv("QUENVARD_SHUTDOWN", "real");
    const int before = platform::powerOffRequestsMade();
    EXPECT_THROW(platform::forceShutdown(), platform::ShutdownError);
    EXPECT_EQ(platform::powerOffRequestsMade(), before);
}

TEST_F(ShutdownRecord, RefuseRecordsBothRequestsAndAnswersTheFirstAsRefused)
{
    const QString record = folder.file("shutdown.record");
    qputenv("QUENVARD_SHUTDOWN", ("refuse:" + record).toLocal8Bit());
    const platform::ShutdownResult result = platform::forceShutdown();
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.reason, "refused (QUENVARD_SHUTDOWN=refuse:FILE)");
    // The shutdown command is recorded even though the power-off request before it was refused.
    EXPECT_EQ(lines(record), QStringList({"power-off request", "shutdown command"}));
}

TEST_F(ShutdownRecord, AnyOtherSettingIsRefusedAndNothingIsRequested)
{
    // Near misses of the two accepted forms: the prefix is case-sensitive, must stand at the very
    // start and needs a path after the colon.
    for (const QByteArray& value : {QByteArray(""), QByteArray("real"), QByteArray("record:"), QByteArray("RECORD:/tmp/x"),
                                   QByteArray("record"), QByteArray(" record:/tmp/x"), QByteArray("refuse:"),
                                   QByteArray("Refuse:/tmp/x")}) {
        qputenv("QUENVARD_SHUTDOWN", value);
        // Only the reading of the setting: a request is never made here.
        EXPECT_THROW(platform::shutdownRecordFile(), platform::ShutdownError) << value.toStdString();
    }
}

TEST_F(ShutdownRecord, ARecordThatCannotBeWrittenIsAnError)
{
    ASSERT_TRUE(saved.startsWith("record:")) << "run in a world of its own (tests/run-in-world.sh)";
    // The record path leads through a plain file as if it were a folder, so opening it fails
    // whatever rights the user has.
    qputenv("QUENVARD_SHUTDOWN", ("record:" + folder.write("plain-file") + "/shutdown.record").toLocal8Bit());
    EXPECT_THROW(platform::forceShutdown(), platform::ShutdownError);
}

}  // namespace
