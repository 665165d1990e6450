// Start-up and the window's own actions, in-process on the offscreen platform.

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/font_coverage.h"
#include "app/form1.h"
#include "app/vcl_timer.h"
#include "platform/autostart.h"
#include "settings/registry_layout.h"
#include "store/registry.h"
#include "support/activity_log.h"
#include "watch/watch_cycle.h"
#include "watch/watch_list.h"

namespace {

// Has to run before FormCreate, which reads the flag. A failed assertion leaves this helper, not
// the test that called it.
void setInfected(const QString& text)
{
    store::Registry registry;
    ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
    registry.writeString(settings::kInfectedValue, text);
}

// Without a font for the Chinese texts every character is a box: the log
// says so once at start. This machine has one (fonts-noto-cjk), so the line
// stays away; a character no font holds stands for the machine without.
TEST(FontCoverage, TheWarningComesOnlyWhenNoInstalledFontHoldsTheTexts)
{
    EXPECT_TRUE(app::someFontCovers(QStringLiteral("監控中...可能中毒了，請趕快關機！")));
    // One character without a font among covered ones is enough to make the whole text fail.
    EXPECT_FALSE(app::someFontCovers(QStringLiteral("監控") + QChar(0x0378)));  // unassigned
    EXPECT_EQ(app::missingFontLine(), QString());
}

TEST(FormStartup, NormalStartMonitorsAndRegistersForLogin)
{
    app::TForm1 form{QStringList{"quenvard-monitor"}};
    // The tests call FormCreate themselves; building the form is a separate step, which leaves
    // room to prepare the store first.
    form.FormCreate();
    EXPECT_FALSE(form.endsAtStartup());
    EXPECT_EQ(form.Label9->text(), QStringLiteral("監控中..."));
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_TRUE(form.Timer2->enabled());
    EXPECT_FALSE(form.Timer3->enabled());
    EXPECT_FALSE(form.PageControl1->isTabVisible(0));
    EXPECT_TRUE(form.PageControl1->isTabVisible(1));
    EXPECT_FALSE(form.PageControl1->isTabVisible(2));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet2);
    EXPECT_EQ(form.Edit23->text(), QStringLiteral("檔案清單共 0 個檔案"));
    // Nothing to watch yet: said once, right after the restore.
    const QStringList lines = testing_support::activityLogLines(form.Memo1->toPlainText());
    const qsizetype restored = lines.indexOf(QRegularExpression(QStringLiteral(".* 存檔取回成功")));
    ASSERT_GE(restored, 0) << form.Memo1->toPlainText().toStdString();
    // value() gives an empty string past the end, so a missing line fails the comparison instead
    // of crashing.
    EXPECT_EQ(lines.value(restored + 1), watch::nothingWatchedLine()) << form.Memo1->toPlainText().toStdString();

    store::Registry registry;
    ASSERT_TRUE(registry.openKey(settings::kRunKey, false));
    // The registered program is the running one, here the test binary itself.
    EXPECT_EQ(registry.readString(settings::kRunValue), QCoreApplication::applicationFilePath());
    // A build is never started at login: only the installed program is.
    EXPECT_FALSE(QFile::exists(platform::autostartEntryPath()));
}

// Index 0 is the program's name, so the argument that counts is index 1. Different case, a
// trailing space or a later position each leave the tab hidden.
TEST(FormStartup, OnlyTheExactFirstArgumentOpensTheToolsTab)
{
    struct Case {
        QStringList arguments;
        bool toolsTab;
    };
    const Case cases[] = {
        {{"quenvard-monitor", "tulipox"}, true},
        {{"quenvard-monitor", "Tulipox"}, false},
        {{"quenvard-monitor", "tulipox "}, false},
        {{"quenvard-monitor", "other", "tulipox"}, false},
        {{"quenvard-monitor"}, false},
    };
    for (const Case& c : cases) {
        // A fresh form for each case keeps the tab state of one from showing in the next.
        app::TForm1 form{c.arguments};
        form.FormCreate();
        EXPECT_EQ(form.PageControl1->isTabVisible(2), c.toolsTab) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(form.PageControl1->tabText(2), "TCP Server , Client");
    }
}

TEST(FormStartup, InfectedStartKeepsTheWindowAndIgnoresTheArgument)
{
    const QString flag = QStringLiteral("/bait/a.docx 中毒 Not Found! 2026/3/5 下午2:07:09");
    // Stored before the form exists, so that FormCreate finds it.
    setInfected(flag);
    app::TForm1 form{QStringList{"quenvard-monitor", "tulipox"}};
    form.FormCreate();
    const QStringList lines = testing_support::activityLogLines(form.Memo1->toPlainText());
    ASSERT_FALSE(lines.isEmpty());
    // The flag text is logged as stored and is the last line, after whatever the restore wrote.
    EXPECT_EQ(lines.last(), flag);
    EXPECT_EQ(form.Memo1->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(form.Label9->text(), QStringLiteral("可能已中毒，30秒後將自動關機！"));
    // Timer2 and Timer3 swap roles compared with a normal start, while Timer1 runs in both. The
    // tools tab stays hidden although the argument matches.
    EXPECT_FALSE(form.Timer2->enabled());
    EXPECT_TRUE(form.Timer3->enabled());
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_FALSE(form.PageControl1->isTabVisible(2));
}

TEST(FormStartup, AWrongTypedSlotDoesNotSwitchTheWatchOff)
{
    setInfected("flag");
    {
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(settings::kSettingsKey, true));
        // A number in a folder slot makes the restore fail. FormCreate must get past that: the
        // watch still starts, the infected flag is still acted on and the list is built with 0
        // files.
        registry.writeDword("Quenvard Folder01", 1);
    }
    app::TForm1 form{QStringList{"quenvard-monitor"}};
    form.FormCreate();
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_TRUE(form.Timer3->enabled());
    EXPECT_EQ(form.Edit23->text(), QStringLiteral("檔案清單共 0 個檔案"));
}

// Each entry of the pointer moves the button one pixel to the right. 300 still goes to 301, and
// from 301 it jumps back to 8.
TEST(FormWindow, TheCreepingCloseButtonWrapsAfter301)
{
    app::TForm1 form{QStringList{"quenvard-monitor"}};
    const std::pair<int, int> moves[] = {{8, 9}, {299, 300}, {300, 301}, {301, 8}};
    for (const auto& [from, to] : moves) {
        // The button is placed by hand for each pair, so no pair depends on the result of the one
        // before.
        form.ButtonExit->move(from, 8);
        form.ButtonExitMouseEnter();
        EXPECT_EQ(form.ButtonExit->x(), to) << from;
    }
}

TEST(FormWindow, ClosingOnlyHidesAndShowingMovesToTheCorner)
{
    app::TForm1 form{QStringList{"quenvard-monitor"}};
    form.Button17Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    // close() returns false because the window refuses the close event, yet it is hidden
    // afterwards.
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.isVisible());
    // Shown again first; otherwise the check after ButtonExit would hold without the click doing
    // anything.
    form.Button17Click();
    form.ButtonExit->click();
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
