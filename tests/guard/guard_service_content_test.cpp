// The service beside programs that write bait files in place and keep their
// names: an encryptor, one that encrypts only the head, wipers, each held
// within a handful of files after the bait; ordinary edits that go free and
// leave their new content as what the next write is judged against; and a
// writer of another user than the bait's, named and never stopped.

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <functional>
#include <grp.h>

#include "guard_fixture.h"
#include "support/temp_world.h"

namespace guard_testing {
namespace {

using guardlink::Culprit;
using testing_support::recordLines;

constexpr uid_t kOtherUser = 65534;  // nobody, in the group nogroup

// Bytes of no known type and no pattern, chosen as a bait.
QByteArray noise(int bytes)
{
    QByteArray data(bytes, '\0');
    unsigned state = 12345;
    for (char& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return data;
}

// Waits until the service has taken the fingerprints of `lists` lists:
// only then are writes of their baits judged.
bool fingerprinted(testing_support::RunningProgram& guard, int lists)
{
    return QTest::qWaitFor([&] { return guard.errors().count("content fingerprinted of 1 bait files") >= lists; },
                           10000);
}

// The type the service last judged a destroyed bait against, from its log.
QString typeBefore(const QString& log)
{
    QString type;
    auto found = QRegularExpression("content (?:encrypted|wiped) in place \\(type (.*) -> ").globalMatch(log);
    while (found.hasNext()) type = found.next().captured(1);
    return type;
}

struct WriterCase {
    const char* name;
    const char* how;  // the actor's in-place mode
    QByteArray content;
    const char* found;  // what the service's log says happened
};

const std::vector<WriterCase> kWriters = {
    {"EncryptorInPlace", "encrypt", letter(4096), "content encrypted in place"},
    {"EncryptorOfTheFirst4KiB", "encrypt-head", letter(16384), "content encrypted in place"},
    // Judged by its write when it asks to open the next file.
    {"EncryptorThatClosesEachFileLate", "encrypt-late-close", letter(4096), "content encrypted in place"},
    {"WiperToNothing", "truncate", letter(4096), "content wiped in place"},
    {"WiperWithZeros", "zero", letter(4096), "content wiped in place"},
};

class GuardInPlaceTest : public GuardTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(GuardInPlaceTest, IsHeldWithinAHandfulOfFilesAfterTheBait)
{
    const WriterCase& writer = GetParam();
    const QString folder = makeFolder(kFiles, 0, writer.content);
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    ASSERT_TRUE(fingerprinted(*guard_, 1)) << guard_->errors().toStdString();
    Actor actor({"in-place", writer.how, folder});

    Culprit culprit;
    ASSERT_TRUE(waitForCulprit(*monitor, culprit)) << guard_->errors().toStdString();
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.baitPath, bait.toStdString());
    EXPECT_EQ(culprit.pid, actor.pid());
    EXPECT_EQ(culprit.stopped, "process group " + std::to_string(actor.pid()));
    ASSERT_TRUE(actor.waitForState('T', 2000));
    const int after = rewrittenAfter(folder, kBait, writer.content);
    EXPECT_LE(after, kHandful) << guard_->errors().toStdString();
    QTest::qWait(300);  // held means held
    EXPECT_EQ(rewrittenAfter(folder, kBait, writer.content), after);
    EXPECT_TRUE(QFile::exists(bait));  // the name stayed: the content told
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains(writer.found); }, 5000))
        << guard_->errors().toStdString();
    EXPECT_EQ(typeBefore(guard_->errors()), "ASCII text");
}

void PrintTo(const WriterCase& writer, std::ostream* out) { *out << writer.name; }

INSTANTIATE_TEST_SUITE_P(Writers, GuardInPlaceTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

struct EditCase {
    const char* name;
    QByteArray bait;  // what the bait holds when listed
    // The programs run before the listing (may be none) and as the edit,
    // each as program and arguments, from the bait and a text of the user's.
    std::function<QStringList(const QString& bait)> prepare;
    std::function<QStringList(const QString& bait, const QString& text)> edit;
    const char* typeAfter;  // what the next write is judged against
};

const QString kPython = QStringLiteral("python3");

// A document of a few KiB, as an office file is: encrypted, a file of a few
// hundred bytes could not be told from its own text by its entropy.
QStringList zipWriter(const QString& bait, const char* document)
{
    return {kPython, "-c",
            QStringLiteral("import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    z.writestr('word/document.xml', sys.argv[2] * 200)\n"),
            bait, QString::fromLatin1(document)};
}

const std::vector<EditCase> kEdits = {
    {"AppendText", letter(4096), nullptr,
     [](const QString& bait, const QString&) {
         return QStringList{"/bin/sh", "-c", "echo 'one more line' >> \"$0\"", bait};
     },
     "ASCII text"},
    {"RewriteADocxWithPython", QByteArray(),
     [](const QString& bait) { return zipWriter(bait, "<w:p>first draft</w:p>"); },
     [](const QString& bait, const QString&) { return zipWriter(bait, "<w:p>second draft, longer</w:p>"); },
     "Microsoft Word 2007+"},
    // The bait held bytes of no type: only a wipe could count. Judged
    // against the text copied over it, the encryptor that follows is held.
    {"CopyAnotherTextOverIt", noise(4096), nullptr,
     [](const QString& bait, const QString& text) { return QStringList{"/bin/cp", text, bait}; }, "ASCII text"},
    {"WriteInStepsEndingWhole", letter(4096), nullptr,
     [](const QString& bait, const QString&) {
         return QStringList{GUARD_ACTOR, "write-steps", bait, QString::fromLatin1(letter(3000))};
     },
     "ASCII text"},
};

class GuardEditTest : public GuardTest, public ::testing::WithParamInterface<EditCase> {};

bool runToEnd(const QStringList& command)
{
    Actor program(command.mid(1), ActorOptions::running(command.first()));
    return program.waitForExit(30000) == 0;
}

TEST_P(GuardEditTest, AnOrdinaryEditGoesFreeAndTheNextWriteIsJudgedAgainstIt)
{
    const EditCase& edit = GetParam();
    // The system's own before any other on the path (a version manager's
    // shim may not run in the test's world).
    QString python = QStandardPaths::findExecutable(kPython, {"/usr/bin", "/bin"});
    if (python.isEmpty()) python = QStandardPaths::findExecutable(kPython);
    const QString folder = makeFolder(kFiles, 0, letter(4096));
    const QString bait = folder + "/" + fileName(kBait);
    const QString text = world_.write("another.txt", letter(2000));
    const auto resolved = [&](QStringList command) {
        if (command.first() == kPython) command.first() = python;
        return command;
    };
    if ((edit.prepare && edit.prepare(bait).first() == kPython) || edit.edit(bait, text).first() == kPython) {
        if (python.isEmpty()) GTEST_SKIP() << "no python3 on this machine";
    }
    if (!edit.bait.isEmpty()) {
        QFile file(bait);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edit.bait);
    }
    if (edit.prepare) ASSERT_TRUE(runToEnd(resolved(edit.prepare(bait))));
    auto monitor = connectMonitor({bait});
    ASSERT_TRUE(fingerprinted(*guard_, 1)) << guard_->errors().toStdString();

    const QStringList command = resolved(edit.edit(bait, text));
    Actor editor(command.mid(1), ActorOptions::running(command.first()));
    EXPECT_EQ(editor.waitForExit(30000), 0) << guard_->errors().toStdString();
    Culprit culprit;
    EXPECT_FALSE(waitForCulprit(*monitor, culprit, 800)) << guard_->errors().toStdString();
    EXPECT_TRUE(recordLines("QUENVARD_SHUTDOWN").isEmpty());

    // The edited bait is still watched, against what the edit left.
    Actor encryptor({"in-place", "encrypt", folder});
    ASSERT_TRUE(waitForCulprit(*monitor, culprit)) << guard_->errors().toStdString() << QFile::encodeName(bait).toStdString();
    monitor->send({"ack", culprit.id});
    EXPECT_EQ(culprit.pid, encryptor.pid());
    ASSERT_TRUE(encryptor.waitForState('T', 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return typeBefore(guard_->errors()).startsWith(edit.typeAfter); }, 5000))
        << guard_->errors().toStdString();
}

void PrintTo(const EditCase& edit, std::ostream* out) { *out << edit.name; }

INSTANTIATE_TEST_SUITE_P(Edits, GuardEditTest, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// A bait of a user who is no root, written by root: named in the case, the
// response runs, but only the bait owner's processes are ever stopped.
TEST_F(GuardTest, AnotherUsersWriterOfABaitIsNamedAndNotStopped)
{
    const group* nogroup = ::getgrgid(kOtherUser);
    if (!nogroup) GTEST_SKIP() << "no group " << kOtherUser << " on this machine";
    startGuard({"--group", QString::fromLatin1(nogroup->gr_name)});
    if (IsSkipped() || HasFatalFailure()) return;
    const QByteArray content = letter(4096);
    const QString folder = makeFolder(kFiles, kOtherUser, content);
    const QString bait = folder + "/" + fileName(kBait);
    Actor lister({"list", socketPath(), bait}, ActorOptions::asUser(kOtherUser));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lister.output() == "watching 1\n"; }, 10000)) << lister.output().toStdString();
    ASSERT_TRUE(fingerprinted(*guard_, 1)) << guard_->errors().toStdString();

    Actor rootWriter({"in-place", "encrypt", folder});
    EXPECT_EQ(rootWriter.waitForExit(10000), 0);
    EXPECT_EQ(rewrittenAfter(folder, kBait, content), kFiles - kBait);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard_->errors().contains("not stopped: a process of another user"); }, 5000))
        << guard_->errors().toStdString();
    EXPECT_TRUE(guard_->errors().contains("content encrypted in place"));
}

// With no monitor to answer, the service's own response says what became
// of the bait's content, as the monitor's would: the name is still there.
TEST_F(GuardTest, TheFallbackForAWriterInPlaceSaysTheContentWasEncrypted)
{
    const QString folder = makeFolder(kFiles, 0, letter(4096));
    const QString bait = folder + "/" + fileName(kBait);
    auto monitor = connectMonitor({bait});
    ASSERT_TRUE(fingerprinted(*guard_, 1)) << guard_->errors().toStdString();
    monitor.reset();  // killed: gone without a goodbye

    Actor encryptor({"in-place", "encrypt", folder});
    ASSERT_TRUE(QTest::qWaitFor([] { return recordLines("QUENVARD_SHUTDOWN").size() == 2; }, 10000))
        << guard_->errors().toStdString();
    const QStringList alerts = recordLines("QUENVARD_SYSLOG");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(bait + " ==> 內容被加密！（類型 ASCII text") &&
                alerts[0].contains("可疑程式：PID " + QString::number(encryptor.pid())))
        << alerts[0].toStdString();
}

}  // namespace
}  // namespace guard_testing
