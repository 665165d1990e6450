// The tools tab driven through the window: each handler with real files, a
// real HTTP server on loopback, real echoes and the launch record.

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include "app/file_dialogs.h"
#include "app/form1.h"
#include "app/message_boxes.h"
#include "net/host_info.h"
#include "net/socket.h"
#include "support/activity_log.h"
#include "support/scoped_env.h"
#include "support/temp_world.h"
#include "tools/address_page.h"
#include "tools/loopback_http_server.h"

namespace {

using testing_support::LoopbackHttpServer;
using testing_support::ScopedEnv;

// Clicks the buttons of the tools tab and checks the results in the activity log, the message
// boxes and the files left in a temporary folder. Environment variables send drive F:, the page
// address and program launches to that folder or to a loopback server, so they must be set before
// the click that uses them. Many tests clear Memo1 first, so that the log holds just what their
// own clicks wrote. A file that cannot be opened reads as empty here, so tests that care about the
// difference check for its existence as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects message box texts in boxes_ instead of leaving them to a user. The observer and the
// dialog answerer are set through free functions and outlive a single form, so the destructor
// removes both before the members they refer to are gone.
class ToolsTab : public ::testing::Test {
protected:
    ToolsTab()
    {
        app::setMessageBoxObserver([this](const QString&, const QString& text) { boxes_ << text; });
        // Without this, the ping test would also wait out the pause between its six echoes.
        form_.setPingPause(std::chrono::milliseconds(0));
    }
    ~ToolsTab() override
    {
        app::setMessageBoxObserver({});
        app::setFileDialogAnswerer({});
    }

    // The drive F: folder, created on demand.
    QString driveF() { return world_.mkdir("drives/f"); }
    QString savedPage() { return world_.file("drives/f/myip.html"); }
    QStringList log() const { return testing_support::activityLogLines(form_.Memo1->toPlainText()); }
    void click(const char* name) { form_.findChild<QPushButton*>(name)->click(); }

    // Member order matters. The folder comes first because the two settings below take paths from
    // it, and both settings are in place before the form is built. Destruction runs the other way,
    // so the form goes first and the folder last.
    testing_support::TempFolder world_;
    ScopedEnv driveRoot_{"QUENVARD_DRIVE_ROOT", world_.file("drives").toUtf8()};
    // With the "record:" prefix, launches are written to this file, where the tests read them
    // back, and no program is started.
    ScopedEnv launch_{"QUENVARD_LAUNCH", ("record:" + world_.file("launch.record")).toUtf8()};
    app::TForm1 form_{QStringList{"./quenvard-monitor"}};
    QStringList boxes_;
};

TEST_F(ToolsTab, TheAddressButtonSavesThePageAndLogsTheService)
{
    driveF();
    static const char page[] = "<html>\r\n<font color=green>203.0.113.9</font>\r\n\x00\xff\xfe</html>";
    // The page contains a NUL, so its length comes from the array; minus one drops the literal's
    // own terminator. This checks that the page is stored byte for byte, CR LF and invalid UTF-8
    // included.
    const QByteArray body(page, sizeof page - 1);
    LoopbackHttpServer server({{LoopbackHttpServer::answer("200 OK", body)}});
    ScopedEnv url("QUENVARD_IP_PAGE_URL", server.url());
    form_.Memo1->clear();
    click("Button1");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    EXPECT_EQ(form_.Button1->text(), QStringLiteral("Ipecho.example"));
    EXPECT_EQ(log(), QStringList{"Get ipecho.example to f:\\myip.html"});
    EXPECT_EQ(readFile(savedPage()), body);
    ASSERT_EQ(server.requests().size(), 1);

    // Reads back the file saved by the first button and adds to the same log, so both entries are
    // expected.
    click("Button3");
    EXPECT_EQ(log(), (QStringList{"Get ipecho.example to f:\\myip.html", QStringLiteral("我的IP：203.0.113.9")}));
}

TEST_F(ToolsTab, WithoutDriveFTheAddressButtonShowsTheErrorAndSendsNothing)
{
    // The folder for drive F: is deliberately not created. The server stands ready merely to show
    // that no request reaches it: creating the file has to fail before anything is sent.
    LoopbackHttpServer server({{LoopbackHttpServer::answer("200 OK", "page")}});
    ScopedEnv url("QUENVARD_IP_PAGE_URL", server.url());
    form_.Memo1->clear();
    click("Button1");
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].startsWith("Cannot create file \"f:\\myip.html\".")) << boxes_[0].toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ToolsTab, AFailedFetchLogsNothingAndLeavesAnEmptyFile)
{
    driveF();
    // An older page is in place beforehand. The failed fetch must leave the file empty, holding
    // neither the old address nor the "busy" body of the error answer.
    world_.write("drives/f/myip.html", "<font color=green>192.0.2.99</font>");
    LoopbackHttpServer server({{LoopbackHttpServer::answer("503 Service Unavailable", "busy")}});
    ScopedEnv url("QUENVARD_IP_PAGE_URL", server.url());
    form_.Memo1->clear();
    click("Button1");
    EXPECT_EQ(boxes_, QStringList{"HTTP/1.1 503 Service Unavailable"});
    EXPECT_TRUE(log().isEmpty());
    // Checked separately because readFile returns an empty array for a missing file too.
    EXPECT_TRUE(QFile::exists(savedPage()));
    EXPECT_EQ(readFile(savedPage()), QByteArray());
}

TEST_F(ToolsTab, TheAddressButtonStoresAtMostSixteenMebibytesThenShowsTheFailure)
{
    driveF();
    struct Case {
        const char* name;
        qint64 size;
        bool fits;
    };
    const Case cases[] = {
        {"exactly the limit", tools::kMaxSavedPageBytes, true},
        {"one byte more", tools::kMaxSavedPageBytes + 1, false},
        {"far more", 3 * tools::kMaxSavedPageBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray body(c.size, 'p');
        // The marks sit on the first byte and on the last one that fits, index 16777215. A page
        // stored one byte short or shifted would therefore differ from the expected one.
        body[0] = 'a';
        body[tools::kMaxSavedPageBytes - 1] = 'z';
        LoopbackHttpServer server({{LoopbackHttpServer::answer("200 OK", body)}});
        ScopedEnv url("QUENVARD_IP_PAGE_URL", server.url());
        form_.Memo1->clear();
        boxes_.clear();
        click("Button1");
        // What fits is stored either way; the rest never reaches the disk.
        EXPECT_EQ(readFile(savedPage()), body.left(tools::kMaxSavedPageBytes));
        if (c.fits) {
            EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
            EXPECT_EQ(log(), QStringList{"Get ipecho.example to f:\\myip.html"});
        } else {
            ASSERT_EQ(boxes_.size(), 1);
            EXPECT_TRUE(boxes_[0].contains("longer than 16777216 bytes")) << boxes_[0].toStdString();
            EXPECT_TRUE(log().isEmpty());
        }
    }
}

TEST_F(ToolsTab, ReadingTheSavedPageTakesOnlyItsFirstSixteenMebibytes)
{
    driveF();
    const QByteArray first = "<font color=green>198.51.100.1</font>\n";
    const QByteArray cut = "<font color=green>198.51.100.2</font>\n";
    const QByteArray after = "<font color=green>198.51.100.3</font>\n";
    QByteArray page = first;
    // The padding puts the limit in the middle of the second address line. Both lines are 38 bytes
    // long, so 16777216 - 38 - 19 blanks leave room for 19 bytes of it: the 18-byte tag and the
    // "1" that begins the address. Read as a whole line, that would give a false address.
    page += QByteArray(tools::kMaxSavedPageBytes - page.size() - cut.size() / 2, ' ');
    page += cut + after;
    world_.write("drives/f/myip.html", page);
    form_.Memo1->clear();
    click("Button3");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    // The line the limit cuts in two is left out, not read as a shorter one.
    EXPECT_EQ(log(), QStringList{QStringLiteral("我的IP：198.51.100.1")});
}

TEST_F(ToolsTab, ReadingTheSavedPageLogsOneLinePerGreenLine)
{
    // The page mixes CR LF, bare LF and bare CR as line ends. Quotes around the colour shift the
    // result by one character: green>198 gives "198", but green">2001 gives ">2001". The last
    // line, with a capital G, yields nothing.
    const QString page = QStringLiteral(
        "<font color=green>198.51.100.4</font>\r\nnothing\n<font color=\"green\">2001:db8::4</font>\rGreen</font>");
    QStringEncoder littleEndian(QStringConverter::Utf16LE);
    // QStringEncoder writes no byte order mark by default, so the two bytes that announce UTF-16LE
    // are put in front by hand.
    world_.write("drives/f/myip.html", "\xFF\xFE" + QByteArray(littleEndian(page)));
    form_.Memo1->clear();
    click("Button3");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    EXPECT_EQ(log(), (QStringList{QStringLiteral("我的IP：198.51.100.4"), QStringLiteral("我的IP：>2001:db8::4")}));
}

TEST_F(ToolsTab, ReadingAMissingPageShowsTheErrorAndLogsNothing)
{
    driveF();
    form_.Memo1->clear();
    click("Button3");
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].startsWith("Cannot open file \"f:\\myip.html\".")) << boxes_[0].toStdString();
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ToolsTab, TheFileDialogsLogTheChoiceOrTheCancel)
{
    QString openAnswer, saveAnswer;
    // Captures the answers by reference, so changing a string before a click changes what the next
    // dialog returns. An empty string stands for a cancel.
    app::setFileDialogAnswerer([&](app::FileDialog dialog) {
        return dialog == app::FileDialog::OpenFile ? openAnswer : dialog == app::FileDialog::SaveName ? saveAnswer : QString();
    });
    form_.Memo1->clear();

    openAnswer = "/home/user/報告 1.html";
    click("Button4");
    EXPECT_EQ(form_.Edit8->text(), openAnswer);
    openAnswer.clear();
    click("Button4");
    EXPECT_EQ(form_.Edit8->text(), QStringLiteral("/home/user/報告 1.html")) << "a cancel keeps Edit8";
    saveAnswer = "/tmp/out.txt";
    click("Button5");
    saveAnswer.clear();
    click("Button5");

    EXPECT_EQ(log(), (QStringList{QStringLiteral("/home/user/報告 1.html"), QStringLiteral("沒選擇檔案！"), "/tmp/out.txt",
                                  QStringLiteral("沒選擇檔案！")}));
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(ToolsTab, RunOpensTheEditorThenEdit8sPathAndNothingElse)
{
    // These four settings keep the default applications of the host's desktop out of the test. The
    // files written below make "notes" the editor for text/plain, and %F in its Exec line is
    // replaced by the file's path.
    ScopedEnv configHome("XDG_CONFIG_HOME", world_.file("config").toUtf8());
    ScopedEnv dataHome("XDG_DATA_HOME", world_.file("data").toUtf8());
    ScopedEnv dataDirs("XDG_DATA_DIRS", world_.file("share").toUtf8());
    ScopedEnv configDirs("XDG_CONFIG_DIRS", world_.file("etc").toUtf8());
    world_.write("config/mimeapps.list", "[Default Applications]\ntext/plain=notes.desktop\n");
    world_.write("data/applications/notes.desktop", "[Desktop Entry]\nType=Application\nExec=notes %F\n");

    const QString drives = world_.file("drives");
    struct Case {
        QString edit8;
        QString opened;
    };
    const Case cases[] = {
        {"f:\\index.html", drives + "/f/index.html"},
        {"f:\\my pages\\a b; touch pwned $(id) `id` & | > x.html", drives + "/f/my pages/a b; touch pwned $(id) `id` & | > x.html"},
        {"/srv/report.pdf", "/srv/report.pdf"},
    };
    for (const Case& c : cases) {
        // Starts each case without a record, so that exactly its own two launches are compared.
        QFile::remove(world_.file("launch.record"));
        form_.Edit8->setText(c.edit8);
        click("Button15");
        const QStringList recorded =
            QString::fromUtf8(readFile(world_.file("launch.record"))).split(u'\n', Qt::SkipEmptyParts);
        // Each record line is a JSON array of the program and its arguments. The order counts: the
        // editor with the saved page comes first, then xdg-open with the path from Edit8.
        EXPECT_EQ(recorded, (QStringList{R"(["notes",")" + drives + R"(/f/myip.html"])",
                                         R"(["xdg-open",")" + c.opened + R"("])"}))
            << c.edit8.toStdString();
    }
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
}

TEST_F(ToolsTab, RunWithAMistypedRecordSettingStartsNothing)
{
    // Overrides the fixture's setting with an unknown prefix. It must be reported as an error, not
    // taken to mean that programs should really be started.
    ScopedEnv launch("QUENVARD_LAUNCH", "recorde:" + world_.file("launch.record").toUtf8());
    form_.Memo1->clear();
    click("Button15");
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].contains("QUENVARD_LAUNCH")) << boxes_[0].toStdString();
    EXPECT_FALSE(QFile::exists(world_.file("launch.record")));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ToolsTab, PingLogsSixNumberedRoundTripsWithHostAndTimeRunTogether)
{
    form_.Edit5->setText("127.0.0.1");
    form_.Memo1->clear();
    click("Button7");
    // Opening an ICMP socket may need rights that the test's user lacks; that skips the test
    // instead of failing it.
    if (boxes_.size() == 1 && boxes_[0].startsWith("Cannot open an ICMP socket")) GTEST_SKIP() << boxes_[0].toStdString();
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const QRegularExpression pattern("^" + QString::number(i) + R"( 127\.0\.0\.1(\d+) ms$)");
        const auto match = pattern.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_LT(match.captured(1).toInt(), 5000) << "loopback answers";
    }
}

TEST_F(ToolsTab, PingToAnUnresolvableNameShowsTheErrorAndLogsNoLine)
{
    // The .invalid domain is reserved and has no hosts, so the lookup fails without depending on
    // the network.
    form_.Edit5->setText("no-such-host.invalid");
    form_.Memo1->clear();
    click("Button7");
    EXPECT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ToolsTab, HostInformationLogsTheNameAndFirstIPv4Address)
{
    form_.Memo1->clear();
    click("Button36");
    // Qt's own lookup serves as the yardstick. A host name with no IPv4 address is a valid setup
    // for the test, which then expects one box and no log lines.
    const QHostInfo oracle = QHostInfo::fromName(QHostInfo::localHostName());
    QStringList ipv4;
    for (const QHostAddress& address : oracle.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol) ipv4 << address.toString();
    if (ipv4.isEmpty()) {
        EXPECT_EQ(boxes_.size(), 1) << "an unresolvable host name is an error";
        EXPECT_TRUE(log().isEmpty());
        return;
    }
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].isEmpty());
    // Any of the host's IPv4 addresses is accepted, since two lookups need not list them in the
    // same order.
    EXPECT_TRUE(ipv4.contains(lines[1])) << lines[1].toStdString();
}

TEST(HostInfo, LooksUpANameOrFailsClearly)
{
    const net::HostInfo local = net::lookUpHostInfo("localhost");
    EXPECT_EQ(local.officialName, QStringLiteral("localhost"));
    EXPECT_EQ(local.firstAddress, QStringLiteral("127.0.0.1"));
    const net::HostInfo numeric = net::lookUpHostInfo("127.0.0.2");
    EXPECT_EQ(numeric.firstAddress, QStringLiteral("127.0.0.2"));
    EXPECT_THROW(net::lookUpHostInfo("no-such-host.invalid"), net::NetworkError);
    EXPECT_FALSE(net::readHostName().empty());
}

TEST(LaunchParameters, ShowTheCountAndEveryArgumentFromTheProgramPathOn)
{
    const QString program = QCoreApplication::applicationFilePath();
    struct Case {
        QStringList argv;
        QString summary;
    };
    // The summary shows the path of the running program in place of argv[0] and does not count it.
    // Each argument is followed by " , ", which makes the empty one visible as two blanks before
    // its comma. An empty list gives 0, not -1.
    const Case cases[] = {
        {{"./quenvard-monitor"}, "0:" + program + " , "},
        {{"quenvard-monitor", "tulipox", "a quoted argument", ""},
         "3:" + program + " , tulipox , a quoted argument ,  , "},
        {{}, "0:" + program + " , "},
    };
    for (const Case& c : cases) {
        app::TForm1 form(c.argv);
        form.Edit13->setText("old text");
        form.Memo1->clear();
        form.findChild<QPushButton*>("Button26")->click();
        EXPECT_EQ(form.Edit13->text(), c.summary);
        // mid(1) leaves out argv[0] and is empty for an empty list. Comparing the joined text
        // keeps the empty last argument, which shows as a final line break.
        QStringList expectedLog{program};
        expectedLog << c.argv.mid(1);
        EXPECT_EQ(form.Memo1->toPlainText(), expectedLog.join(u'\n'));
    }
}

}  // namespace
