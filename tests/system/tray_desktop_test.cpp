// The built program on a real X display (Xvfb) with a real tray host
// (trayer, an XEmbed notification area): the icon is embedded, its menu
// opens on the right button and "結束" ends the program with code 0; without
// a tray host the program says so once, stays reachable by a second start,
// and its icon appears as soon as a tray host starts.
//
// Every wait below polls the display with a deadline; nothing depends on
// how long a step takes. On a loaded machine a window can be listed before
// it has its final place: the icon and the menu are clicked only once their
// place has settled, and a right click that opened nothing is given again.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include "support/temp_world.h"
#include "support/world_environment.h"

namespace {

const QString kMissingTrayNote = QStringLiteral("找不到桌面的通知區域，圖示無法顯示；再執行一次本程式即可叫出視窗。");
constexpr int kWaitMs = 15000;

struct XWindow {
    bool topLevel = false;
    QString id;
    QString name;
    QString classes;  // ("instance" "class") as the display lists them
    int width = 0;
    int height = 0;
    int x = 0;  // on the screen
    int y = 0;
    QPoint centre() const { return {x + width / 2, y + height / 2}; }
};

bool waitUntil(const std::function<bool()>& condition, int waitMs = kWaitMs)
{
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        if (condition()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return condition();
}

class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Xvfb picks a free display and writes its number to standard output.
        // -noreset: by default the server starts over whenever its last
        // client leaves, and a client connecting meanwhile is refused.
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        ASSERT_TRUE(xvfb_.waitForStarted(kWaitMs));
        ASSERT_TRUE(waitUntil([&] { return xvfb_.canReadLine(); })) << "Xvfb gave no display";
        display_ = ":" + QString::fromLatin1(xvfb_.readLine()).trimmed();

        world_ = folder_.file("world");
        environment_ = testing_support::worldEnvironment(world_);
        environment_.insert("DISPLAY", display_);
        environment_.insert("QT_QPA_PLATFORM", "xcb");
        // No session bus: the program uses the XEmbed tray.
        environment_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + world_ + "/no-bus");
    }

    void TearDown() override
    {
        for (QProcess* process : {&monitor_, &trayer_, &xvfb_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString x(const QString& tool, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(tool, arguments);
        process.waitForFinished(kWaitMs);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    std::vector<XWindow> windows()
    {
        static const QRegularExpression line(
            R"re(^( *)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): (\(.*\))\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)re");
        std::vector<XWindow> found;
        qsizetype topIndent = -1;
        for (const QString& text : x("xwininfo", {"-root", "-tree"}).split('\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch()) continue;
            const qsizetype indent = m.capturedLength(1);
            if (topIndent < 0) topIndent = indent;  // the root's children come first
            found.push_back({indent == topIndent, m.captured(2), m.captured(3), m.captured(4), m.captured(5).toInt(),
                             m.captured(6).toInt(), m.captured(7).toInt(), m.captured(8).toInt()});
        }
        return found;
    }

    bool viewable(const XWindow& window) { return x("xwininfo", {"-id", window.id}).contains("IsViewable"); }

    // The program's embedded icon: a small window of the program inside the
    // tray host.
    std::optional<XWindow> icon()
    {
        for (const XWindow& w : windows())
            if (!w.topLevel && w.classes.startsWith("(\"quenvard-monitor\"") && w.width > 1 && w.width < 64 &&
                w.height < 64 && viewable(w))
                return w;
        return std::nullopt;
    }

    // A shown top-level window of the program titled with its caption: the
    // form, or the menu (which is far smaller).
    std::optional<XWindow> shown(bool menu)
    {
        for (const XWindow& w : windows())
            if (w.topLevel && w.name == "Quenvard Monitor" && (w.width < 400) == menu && viewable(w)) return w;
        return std::nullopt;
    }

    // Start-up shows the window and hides it a moment later: the form's
    // window exists (it is made when first shown) and is no longer shown.
    bool startUpIsOver()
    {
        for (const XWindow& w : windows())
            if (w.topLevel && w.name == "Quenvard Monitor" && w.width >= 400) return !viewable(w);
        return false;
    }

    // A window found by `find` once it has stayed in one place for a moment:
    // the tray host moves the icon after embedding it, and the menu can be
    // listed before it is placed.
    std::optional<XWindow> settled(const std::function<std::optional<XWindow>()>& find)
    {
        const std::optional<XWindow> first = find();
        if (!first) return std::nullopt;
        QThread::msleep(300);
        const std::optional<XWindow> second = find();
        if (!second || second->id != first->id || second->x != first->x || second->y != first->y ||
            second->width != first->width || second->height != first->height)
            return std::nullopt;
        return second;
    }

    // Right clicks on the icon, where it is now, until the menu opens.
    std::optional<XWindow> openMenu()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            std::optional<XWindow> target;
            if (!waitUntil([&] { return (target = settled([&] { return icon(); })).has_value(); }, 3000)) continue;
            click(target->centre(), 3);
            std::optional<XWindow> menu;
            if (waitUntil([&] { return (menu = settled([&] { return shown(true); })).has_value(); }, 3000))
                return menu;
        }
        return std::nullopt;
    }

    void startTrayHost()
    {
        trayer_.setProcessEnvironment(environment_);
        trayer_.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                                 "--height", "32", "--transparent", "false"});
        ASSERT_TRUE(trayer_.waitForStarted(kWaitMs));
        ASSERT_TRUE(waitUntil([&] {
            for (const XWindow& w : windows())
                if (w.name == "panel" && viewable(w)) return true;
            return false;
        })) << "the tray host did not come up";
    }

    void startMonitor()
    {
        monitor_.setProcessEnvironment(environment_);
        monitor_.start(testing_support::builtProgram("quenvard-monitor"), {});
        ASSERT_TRUE(monitor_.waitForStarted(kWaitMs));
    }

    QString monitorOutput()
    {
        output_ += QString::fromUtf8(monitor_.readAllStandardOutput());
        return output_;
    }

    void click(const QPoint& at, int button)
    {
        x("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown",
                      QString::number(button)});
        x("xdotool", {"mouseup", QString::number(button)});
    }

    testing_support::TempFolder folder_;
    QString world_;
    QString display_;
    QProcessEnvironment environment_;
    QProcess xvfb_;
    QProcess trayer_;
    QProcess monitor_;
    QString output_;
};

TEST_F(TrayDesktop, IconMenuOpensOnTheRightButtonAndItsLastItemEndsTheProgramWithCodeZero)
{
    startTrayHost();
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return startUpIsOver(); }));
    std::optional<XWindow> embedded;
    ASSERT_TRUE(waitUntil([&] { return (embedded = settled([&] { return icon(); })).has_value(); }))
        << "the icon was not embedded";

    // Left clicks and a double click on the icon change nothing.
    click(embedded->centre(), 1);
    x("xdotool", {"click", "--repeat", "2", "1"});
    click(embedded->centre(), 1);
    EXPECT_FALSE(shown(false).has_value());
    EXPECT_FALSE(shown(true).has_value());

    const std::optional<XWindow> menu = openMenu();
    ASSERT_TRUE(menu.has_value()) << "the menu did not open\n" << x("xwininfo", {"-root", "-tree"}).toStdString();
    EXPECT_FALSE(shown(false).has_value());

    const QByteArray before = testing_support::folderSnapshot(world_);
    // Four items of one height: the last one fills the lowest quarter.
    click(QPoint(menu->x + menu->width / 2, menu->y + menu->height * 7 / 8), 1);
    ASSERT_TRUE(monitor_.waitForFinished(kWaitMs)) << "the program still runs";
    EXPECT_EQ(monitor_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor_.exitCode(), 0);
    EXPECT_EQ(testing_support::folderSnapshot(world_), before);
    EXPECT_FALSE(QFile::exists(world_ + "/shutdown.record"));
    // A desktop with a tray host gets no note about a missing one.
    EXPECT_FALSE(monitorOutput().contains(kMissingTrayNote));
}

TEST_F(TrayDesktop, WithoutATrayHostTheProgramRunsSaysSoOnceAndTheIconComesWithTheHost)
{
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return startUpIsOver() && monitorOutput().contains(kMissingTrayNote); }));
    EXPECT_FALSE(icon().has_value());

    // A second start brings the window forward and ends.
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(testing_support::builtProgram("quenvard-monitor"), {});
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(QString::fromUtf8(second.readAllStandardOutput()).contains(kMissingTrayNote));
    EXPECT_TRUE(waitUntil([&] { return shown(false).has_value(); })) << "the window did not come forward";

    startTrayHost();
    EXPECT_TRUE(waitUntil([&] { return icon().has_value(); })) << "the icon did not appear with the tray host";
    EXPECT_EQ(monitor_.state(), QProcess::Running);
    // Said once: neither the second start nor the arriving host repeats it.
    monitor_.terminate();
    ASSERT_TRUE(monitor_.waitForFinished(kWaitMs));
    EXPECT_EQ(monitorOutput().count(kMissingTrayNote), 1);
}

}  // namespace
