// The network and host tools: the address page, the file tools, ping, host
// information and the launch parameters.

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

#include "app/file_dialogs.h"
#include "app/form1.h"
#include "app/form1_texts.h"
#include "net/host_info.h"
#include "net/icmp_echo.h"
#include "platform/desktop_apps.h"
#include "platform/drive_paths.h"
#include "platform/launcher.h"
#include "tools/address_page.h"
#include "tools/launch_parameters.h"
#include "tools/ping_report.h"
#include "tools/text_lines.h"

namespace app {

void TForm1::wireTools()
{
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button3, &TForm1::Button3Click);
    onClick(Button4, &TForm1::Button4Click);
    onClick(Button5, &TForm1::Button5Click);
    onClick(Button15, &TForm1::Button15Click);
    onClick(Button7, &TForm1::Button7Click);
    onClick(Button36, &TForm1::Button36Click);
    onClick(Button26, &TForm1::Button26Click);

    // Button1Click and Button7Click dereference these without a null test, so both objects must
    // exist before the first click is handled.
    IdHTTP1 = std::make_unique<tools::HttpClient>();
    IdIcmpClient1 = std::make_unique<net::IcmpEchoClient>();
}

void TForm1::Button1Click()
{
    // The page goes to a file instead of straight to the log; Button3Click later reads it from the
    // same mapped path. An exception from the fetch would skip the log line below.
    tools::fetchPageToFile(*IdHTTP1, tools::addressPageUrl(), platform::mapDrivePath(tools::kSavedPagePath),
                           tools::kSavedPagePath);
    appendLog(tools::fetchLogLine(kAddressServiceButtonCaption));
}

void TForm1::Button3Click()
{
    // Works on the saved copy and fetches nothing, so the addresses logged are as old as the last
    // page Button1Click stored.
    const QStringList page =
        tools::loadTextLines(platform::mapDrivePath(tools::kSavedPagePath), tools::kSavedPagePath,
                             tools::kMaxSavedPageBytes);
    for (const QString& line : tools::addressLogLines(page)) appendLog(line);
}

void TForm1::Button4Click()
{
    const QString path = chooseFileToOpen(this);
    // An empty path means no file was chosen; returning here leaves the earlier choice in Edit8
    // untouched.
    if (path.isEmpty()) {
        appendLog(QStringLiteral("沒選擇檔案！"));
        return;
    }
    appendLog(path);
    Edit8->setText(path);
}

void TForm1::Button5Click()
{
    const QString path = chooseSaveName(this);
    // The chosen name is only logged: nothing is written under it here, and Edit8 keeps its text.
    appendLog(path.isEmpty() ? QStringLiteral("沒選擇檔案！") : path);
}

void TForm1::Button15Click()
{
    // Neither program is waited for, and whether it started is not looked at.
    platform::launchDetached(platform::textEditorCommand(platform::mapDrivePath(tools::kSavedPagePath)));
    // Edit8 is read at the click, so a path typed by hand counts as much as one put there by
    // Button4Click.
    platform::launchDetached(platform::openWithDefaultCommand(platform::mapDrivePath(Edit8->text())));
}

void TForm1::Button7Click()
{
    for (int attempt = 0; attempt < tools::kPingAttempts; ++attempt) {
        // The host is read anew for each attempt. The pause follows the last attempt as well, so
        // three attempts would take three pauses.
        const QString host = Edit5->text();
        const net::EchoOutcome outcome = IdIcmpClient1->echo(host.toStdString());
        appendLog(tools::pingLogLine(attempt, host, outcome.milliseconds));
        std::this_thread::sleep_for(pingPause_);
    }
}

void TForm1::Button36Click()
{
    const net::HostInfo info = net::lookUpHostInfo(net::readHostName());
    appendLog(info.officialName);
    appendLog(info.firstAddress);
}

void TForm1::Button26Click()
{
    // Index 0 is the program's full path, whatever name it was started by.
    QStringList arguments = launchArguments_;
    // Guarantees that index 0 exists before it is assigned. The list is a copy: launchArguments_
    // keeps the arguments as given, and those from index 1 on pass through unchanged.
    if (arguments.isEmpty()) arguments << QString();
    arguments[0] = QCoreApplication::applicationFilePath();
    const tools::LaunchParameters parameters = tools::launchParameters(arguments);
    Edit13->clear();
    Edit13->setText(parameters.summary);
    for (const QString& line : parameters.lines) appendLog(line);
}

}  // namespace app
