// The icon in the notification area, its menu, and the form's own plainer
// entry whose clicks reach TrayMessage as mouse codes.
//
// How the menu opens is the tray host's business: an XEmbed tray opens it
// when the right button goes down, a StatusNotifierItem host when it says
// so; what the menu holds and does is the same everywhere.

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <cstdlib>

#include "app/app_icon.h"
#include "app/form1.h"
#include "app/tray_mouse_codes.h"
#include "store/registry.h"
#include "watch/metrics_report.h"
#include "watch/watch_cycle.h"

namespace app {

void TForm1::wireTray()
{
    const QIcon icon = applicationIcon();
    setWindowIcon(icon);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this](const char* name, const QString& caption, void (TForm1::*handler)()) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, catchingErrors(handler));
        return action;
    };
    PM13 = item("PM13", QStringLiteral("顯示視窗"), &TForm1::Button17Click);
    PM12 = item("PM12", QStringLiteral("隱藏視窗"), &TForm1::Button16Click);
    N3 = item("N3", QStringLiteral("隱藏圖示"), &TForm1::N3Click);
    PM11 = item("PM11", QStringLiteral("結束"), &TForm1::PM11Click);

    // The icon's own clicks are not connected: a left click or a double
    // click on it never restores the window; only its menu acts.
    CTrayIcon1 = new QSystemTrayIcon(icon, this);
    CTrayIcon1->setObjectName(QStringLiteral("CTrayIcon1"));
    CTrayIcon1->setContextMenu(PopupMenu1);
    CTrayIcon1->show();

    TrayWindow = new TrayMessageWindow(catchingErrors(&TForm1::TrayMessage), this);
    TrayIconData = TrayEntryRecord{TrayWindow, true, icon, windowTitle()};

    onClick(Button18, &TForm1::Button18Click);
    onClick(Button19, &TForm1::Button19Click);
    onClick(Button25, &TForm1::Button25Click);
}

void TForm1::noteMissingNotificationArea()
{
    // The icon appears by itself once a tray host starts; until then a
    // second start of the program is the way back to the window.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        appendLog(QStringLiteral("找不到桌面的通知區域，圖示無法顯示；再執行一次本程式即可叫出視窗。"));
}

// A user outside the group runs on a store of their own: the window must
// not look all clear while the machine's flag is out of sight.
void TForm1::noteWithheldStore()
{
    if (!store::machineStoreWithheld()) return;
    const QString line = QStringLiteral("存檔：本使用者不在群組 quenvard，無法使用全機的存檔 %1；改用本使用者自己的存檔 %2，"
                                        "全機的中毒旗標在這裡看不到。")
                             .arg(store::machineStoreFolder(), store::userStorePath());
    appendLog(line);
    if (CTrayIcon1->isVisible()) CTrayIcon1->showMessage(windowTitle(), line, QSystemTrayIcon::Warning);
}

void TForm1::Button25Click() { CTrayIcon1->setVisible(!CTrayIcon1->isVisible()); }

void TForm1::N3Click()
{
    Button25Click();
    Button16Click();
}

// Ends the process at once with code 0: no question, nothing saved or
// logged, the window not closed first; the standard exit routines run. The
// watch's thread ends first (a response under way finishes), then the
// metrics' heartbeat: the exit routines tear down what they use.
void TForm1::PM11Click()
{
    Timer1.reset();
    metrics_.reset();
    std::exit(0);
}

void TForm1::Button18Click() { TrayWindow->addEntry(TrayIconData); }

void TForm1::Button19Click() { TrayWindow->deleteEntry(TrayIconData); }

void TForm1::TrayMessage(int lParam)
{
    switch (trayMessageAction(lParam)) {
    case TrayMessageAction::ToggleFormAndBringToFront:
        // Only the form's own visibility changes.
        setVisible(!isVisible());
        bringApplicationToFront();
        break;
    case TrayMessageAction::OpenMenu:
        // A popup menu takes the pointer and closes itself on a click
        // elsewhere, so the form need not be made the foreground window.
        PopupMenu1->popup(QCursor::pos());
        break;
    case TrayMessageAction::Nothing:
        break;
    }
}

void TForm1::bringApplicationToFront()
{
    // The window last in front: an open modal box, else the form.
    QWidget* front = QApplication::activeModalWidget();
    if (!front) front = this;
    if (!front->isVisible() || !front->isEnabled()) return;
    front->raise();
    front->activateWindow();
}

}  // namespace app
