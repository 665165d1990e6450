// The icon, its menu, the form's own entry and TrayMessage, driven on the
// real widgets of the window.

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/vcl_timer.h"

namespace app {
namespace {

// Drives one window through its tray icon, its popup menu, the form's own tray entry and direct
// TrayMessage calls, and compares what is visible afterwards. Widgets are looked up by object
// name; setShown gives the window its starting state, then a menu click, an emitted signal or a
// mouse code acts on it. Signals of the own entry end in TrayMessage, while those of the icon
// leave the window alone. Each case gets a new form, so state carries over only between the rows
// of a table, and the loops reset what an earlier row left behind.
const QString kMissingTrayNote = QStringLiteral("找不到桌面的通知區域，圖示無法顯示；再執行一次本程式即可叫出視窗。");

class TrayWidgets : public ::testing::Test {
protected:
    TForm1 form{QStringList{QStringLiteral("quenvard-monitor")}};

    // The window is past its start-up: the one-shot hide would otherwise
    // fire in the middle of a case.
    void SetUp() override { form.Timer2->setEnabled(false); }

    QSystemTrayIcon* icon() { return form.findChild<QSystemTrayIcon*>(QStringLiteral("CTrayIcon1")); }
    QMenu* menu() { return form.findChild<QMenu*>(QStringLiteral("PopupMenu1")); }
    QAction* item(const char* name) { return form.findChild<QAction*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return form.findChild<QPushButton*>(QLatin1String(name)); }
    QObject* trayWindow() { return form.findChild<QObject*>(QStringLiteral("TrayWindow")); }
    // Searches below TrayWindow only, so the icon of the component is never returned here. The
    // result is null while no entry exists, but TrayWindow itself must exist because it is
    // dereferenced unchecked.
    QSystemTrayIcon* ownEntry() { return trayWindow()->findChild<QSystemTrayIcon*>(QStringLiteral("TrayEntry")); }

    // The window shown or hidden the way the program does it.
    void setShown(bool shown)
    {
        if (shown) form.Button17Click();
        else form.Button16Click();
        // A fatal assertion in a helper returns from the helper only; the calling case carries on
        // with its next line.
        ASSERT_EQ(form.isVisible(), shown);
    }

    // Opens the menu and clicks the item, as a user does.
    void choose(QAction* action)
    {
        ASSERT_NE(action, nullptr);
        // popup() returns at once, where exec() would block until the menu closes and the click
        // below could not be sent. The menu has to be open before its item geometry is used.
        menu()->popup(QPoint(40, 40));
        ASSERT_TRUE(menu()->isVisible());
        QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->actionGeometry(action).center());
        QCoreApplication::processEvents();
    }
};

TEST_F(TrayWidgets, IconWithItsMenuIsShownFromConstruction)
{
    ASSERT_NE(icon(), nullptr);
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(icon()->isVisible());
    EXPECT_FALSE(icon()->icon().isNull());
    EXPECT_EQ(icon()->contextMenu(), menu());

    const QList<QAction*> actions = menu()->actions();
    // Fatal, because the loop below indexes four actions. The names and captions are in display
    // order, from the top of the menu down.
    ASSERT_EQ(actions.size(), 4);
    const char* names[] = {"PM13", "PM12", "N3", "PM11"};
    const QString captions[] = {QStringLiteral("顯示視窗"), QStringLiteral("隱藏視窗"), QStringLiteral("隱藏圖示"),
                                QStringLiteral("結束")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QLatin1String(names[i]));
        EXPECT_EQ(actions[i]->text(), captions[i]);
    }

    // The form's own entry: its owner exists before start-up, the entry
    // itself only after "System Tray".
    ASSERT_NE(trayWindow(), nullptr);
    EXPECT_EQ(ownEntry(), nullptr);
}

TEST_F(TrayWidgets, StartUpGivesTheIconTheCaptionAsHintAndNotesAMissingTrayOnce)
{
    // The note counted at the end of this case is expected only where no tray exists, so a desktop
    // with a tray stops the case here.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen desktop has no tray host
    form.FormCreate();
    ASSERT_FALSE(form.endsAtStartup());
    EXPECT_EQ(icon()->toolTip(), QStringLiteral("Quenvard Monitor"));
    // QSystemTrayIcon::isVisible() reports the state that was asked for, so it is true even
    // without a tray to draw the icon in.
    EXPECT_TRUE(icon()->isVisible());
    EXPECT_EQ(form.Memo1->toPlainText().count(kMissingTrayNote), 1);
}

// One row: the item's object name, the window's state before the click, then the window and icon
// states expected after it.
struct MenuCase {
    const char* item;
    bool windowShown;
    bool expectWindowShown;
    bool expectIconShown;
};

TEST_F(TrayWidgets, MenuItemsShowOrHideTheWindowAndHideTheIcon)
{
    const MenuCase cases[] = {
        {"PM13", false, true, true},  {"PM13", true, true, true},   {"PM12", true, false, true},
        {"PM12", false, false, true}, {"N3", true, false, false},   {"N3", false, false, false},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(std::string(c.item) + (c.windowShown ? " from shown" : " from hidden"));
        // The first N3 row leaves the icon hidden. Without this reset the second N3 row would pass
        // even if its click did nothing.
        icon()->show();
        setShown(c.windowShown);
        choose(item(c.item));
        EXPECT_EQ(form.isVisible(), c.expectWindowShown);
        EXPECT_EQ(icon()->isVisible(), c.expectIconShown);
        EXPECT_FALSE(menu()->isVisible());
    }
}

TEST_F(TrayWidgets, HideIconThenTheHiddenTabButtonBringsTheIconBack)
{
    setShown(true);
    choose(item("N3"));
    EXPECT_FALSE(icon()->isVisible());
    EXPECT_FALSE(form.isVisible());

    // The window must first be shown some other way.
    form.Button17Click();
    // click() acts on an enabled button whether or not its tab page is the visible one, so no tab
    // has to be selected first.
    button("Button25")->click();
    EXPECT_TRUE(icon()->isVisible());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(TrayWidgets, IconButtonPressedTwiceReturnsTheIconToItsState)
{
    // Both starting states are needed: a button that could only show the icon, or only hide it,
    // would pass one round and fail the other.
    for (const bool shownBefore : {true, false}) {
        SCOPED_TRACE(shownBefore ? "icon shown" : "icon hidden");
        icon()->setVisible(shownBefore);
        button("Button25")->click();
        EXPECT_EQ(icon()->isVisible(), !shownBefore);
        button("Button25")->click();
        EXPECT_EQ(icon()->isVisible(), shownBefore);
    }
}

// The icon has no column here, since every row expects it to stay visible.
struct MessageCase {
    int lParam;
    bool windowShown;
    bool expectWindowShown;
    bool expectMenuOpen;
};

TEST_F(TrayWidgets, TrayMessageActsOnTheMouseCodeAlone)
{
    // Codes 513 and 515 toggle the window, 517 opens the menu and leaves the window as it is, and
    // the remaining codes change nothing. Most codes appear with the window both shown and hidden,
    // to tell a toggle from a plain show.
    const MessageCase cases[] = {
        {513, false, true, false},  {513, true, false, false}, {515, false, true, false}, {515, true, false, false},
        {517, false, false, true},  {517, true, true, true},   {512, false, false, false}, {512, true, true, false},
        {514, true, true, false},   {516, false, false, false}, {519, true, true, false},  {0, false, false, false},
    };
    const QPoint cursor(210, 130);
    for (const MessageCase& c : cases) {
        SCOPED_TRACE("lParam " + std::to_string(c.lParam) + (c.windowShown ? " shown" : " hidden"));
        // A 517 row leaves the menu open; still open, it would fail the next row that expects it
        // closed, such as 512.
        menu()->hide();
        setShown(c.windowShown);
        QCursor::setPos(cursor);
        form.TrayMessage(c.lParam);
        EXPECT_EQ(form.isVisible(), c.expectWindowShown);
        EXPECT_EQ(menu()->isVisible(), c.expectMenuOpen);
        if (c.expectMenuOpen) {
            // The menu must open exactly at the cursor. Qt shifts a popup that would leave the
            // screen, so the chosen point needs room to its right and below.
            EXPECT_EQ(menu()->pos(), cursor);
        }
        EXPECT_TRUE(icon()->isVisible());
    }
}

TEST_F(TrayWidgets, LeftPressBringsTheShownFormToTheFront)
{
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    other.show();
    other.activateWindow();
    setShown(false);
    QCoreApplication::processEvents();
    // Proves that another window holds the activation first; otherwise the last check could pass
    // without TrayMessage activating anything.
    ASSERT_EQ(QApplication::activeWindow(), &other);

    form.TrayMessage(513);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &form);
}

TEST_F(TrayWidgets, OwnEntryIsAddedOnceAndRemovedOnce)
{
    form.FormCreate();
    button("Button18")->click();
    QSystemTrayIcon* entry = ownEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_FALSE(entry->icon().isNull());
    EXPECT_EQ(entry->toolTip(), QStringLiteral("Quenvard Monitor"));

    button("Button18")->click();  // a second add is refused: the same single entry stays
    EXPECT_EQ(ownEntry(), entry);
    // The pointer comparison alone would miss a second entry added beside the first, so the
    // children are counted as well.
    EXPECT_EQ(trayWindow()->findChildren<QSystemTrayIcon*>().size(), 1);

    button("Button19")->click();
    // No events are processed between the click and this lookup, so the entry has to be gone from
    // TrayWindow by the time the click returns.
    EXPECT_EQ(ownEntry(), nullptr);
    button("Button19")->click();  // deleting it while absent changes nothing
    EXPECT_EQ(ownEntry(), nullptr);

    // Adding works again after a removal: the refusal above depends on an entry being present, not
    // on an earlier add.
    button("Button18")->click();
    EXPECT_NE(ownEntry(), nullptr);
    // The component's icon is not touched by the form's own entry.
    EXPECT_TRUE(icon()->isVisible());
}

TEST_F(TrayWidgets, ClicksOnTheOwnEntryReachTrayMessage)
{
    button("Button18")->click();
    QSystemTrayIcon* entry = ownEntry();
    ASSERT_NE(entry, nullptr);

    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "window shown" : "window hidden");
        setShown(shown);
        // A double click arrives as the press and then the double click:
        // the window is toggled twice and ends as it was.
        emit entry->activated(QSystemTrayIcon::Trigger);
        EXPECT_EQ(form.isVisible(), !shown);
        emit entry->activated(QSystemTrayIcon::DoubleClick);
        EXPECT_EQ(form.isVisible(), shown);

        emit entry->activated(QSystemTrayIcon::MiddleClick);
        EXPECT_EQ(form.isVisible(), shown);
        EXPECT_FALSE(menu()->isVisible());
        emit entry->activated(QSystemTrayIcon::Context);
        EXPECT_TRUE(menu()->isVisible());
        EXPECT_EQ(form.isVisible(), shown);
        // Closes the menu so that the next round's check after the middle click starts from a
        // closed one.
        menu()->hide();
    }
}

TEST_F(TrayWidgets, ClicksOnTheIconItselfChangeNothing)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "window shown" : "window hidden");
        setShown(shown);
        // The same reasons that toggle the window through the own entry must have no effect here.
        // Context is not in the list, as this icon carries its own context menu.
        for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
            emit icon()->activated(reason);
            EXPECT_EQ(form.isVisible(), shown);
        }
    }
}

}  // namespace
}  // namespace app
