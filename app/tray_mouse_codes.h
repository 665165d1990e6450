#pragma once
// The mouse codes a notification entry hands to its owner, numbered as the
// desktop mouse messages are numbered, and what TrayMessage does for each.
// Kept apart from the form so the policy is tested on its own.

#include <QSystemTrayIcon>

namespace app {

enum TrayMouseCode : int {
    kNoMouseMessage = 0,
    kMouseMove = 512,
    kLeftButtonDown = 513,
    kLeftButtonUp = 514,
    kLeftButtonDoubleClick = 515,
    kRightButtonDown = 516,
    kRightButtonUp = 517,
    kMiddleButtonDown = 519,
};

enum class TrayMessageAction {
    Nothing,                    // the message is left to the default processing
    ToggleFormAndBringToFront,  // left press and left double click
    OpenMenu,                   // right release: the menu at the cursor
};

TrayMessageAction trayMessageAction(int lParam);

// The code an activation of an entry stands for. The tray host reports whole
// clicks, not single button moves: a click is the left press, a double click
// arrives as a click followed by the double click (513 then 515, as with a
// mouse message stream), and a context request is the right release whether
// the host raised it on press or on release.
int mouseCodeForActivation(QSystemTrayIcon::ActivationReason reason);

}  // namespace app
