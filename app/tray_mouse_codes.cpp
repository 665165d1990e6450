/*
 * Translates tray activations into mouse codes, and mouse codes into the form's action.
 */
#include "app/tray_mouse_codes.h"

namespace app {

TrayMessageAction trayMessageAction(int lParam)
{
    switch (lParam) {
    // A double click arriving as 513 then 515 toggles twice, leaving the form's visibility as it
    // began.
    case kLeftButtonDown:
    case kLeftButtonDoubleClick:
        return TrayMessageAction::ToggleFormAndBringToFront;
    case kRightButtonUp:
        return TrayMessageAction::OpenMenu;
    default:
        return TrayMessageAction::Nothing;
    }
}

int mouseCodeForActivation(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return kLeftButtonDown;
    case QSystemTrayIcon::DoubleClick:
        return kLeftButtonDoubleClick;
    case QSystemTrayIcon::Context:
        return kRightButtonUp;
    // Yields 519, which trayMessageAction answers with Nothing.
    case QSystemTrayIcon::MiddleClick:
        return kMiddleButtonDown;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return kNoMouseMessage;
}

}  // namespace app
