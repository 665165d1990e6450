// What TrayMessage does for each mouse code, and which code each kind of
// activation of an entry stands for.

#include <gtest/gtest.h>

#include "app/tray_mouse_codes.h"

namespace app {
namespace {

using Action = TrayMessageAction;

struct CodeCase {
    int lParam;
    Action expected;
};

TEST(TrayMessageAction, ActsOnLeftPressDoubleClickAndRightReleaseOnly)
{
    const CodeCase cases[] = {
        {513, Action::ToggleFormAndBringToFront},  // left press
        {515, Action::ToggleFormAndBringToFront},  // left double click
        {517, Action::OpenMenu},                   // right release
        {512, Action::Nothing},                    // mouse move
        {514, Action::Nothing},                    // left release
        {516, Action::Nothing},                    // right press
        {518, Action::Nothing},                    // right double click
        {519, Action::Nothing},                    // middle press
        {0, Action::Nothing},
        {-513, Action::Nothing},
        {513 + 65536, Action::Nothing},  // the code is the whole value, not its low word
        {1024, Action::Nothing},
    };
    for (const CodeCase& c : cases) EXPECT_EQ(trayMessageAction(c.lParam), c.expected) << "lParam " << c.lParam;
}

struct ActivationCase {
    QSystemTrayIcon::ActivationReason reason;
    int code;
    Action action;
};

TEST(TrayMessageAction, ActivationsBecomeTheMouseCodes)
{
    const ActivationCase cases[] = {
        {QSystemTrayIcon::Trigger, 513, Action::ToggleFormAndBringToFront},
        {QSystemTrayIcon::DoubleClick, 515, Action::ToggleFormAndBringToFront},
        {QSystemTrayIcon::Context, 517, Action::OpenMenu},
        {QSystemTrayIcon::MiddleClick, 519, Action::Nothing},
        {QSystemTrayIcon::Unknown, 0, Action::Nothing},
    };
    for (const ActivationCase& c : cases) {
        EXPECT_EQ(mouseCodeForActivation(c.reason), c.code) << "reason " << c.reason;
        EXPECT_EQ(trayMessageAction(mouseCodeForActivation(c.reason)), c.action) << "reason " << c.reason;
    }
}

}  // namespace
}  // namespace app
