/*
 * Keeps at most one system tray icon per window object and passes its activations, translated to
 * mouse codes, through deliver() to the handler.
 */
#include "app/tray_window.h"

#include <QSystemTrayIcon>

#include "app/tray_mouse_codes.h"

namespace app {

TrayMessageWindow::TrayMessageWindow(MessageHandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler))
{
    setObjectName(QStringLiteral("TrayWindow"));
}

bool TrayMessageWindow::addEntry(const TrayEntryRecord& record)
{
    if (record.owner != this || entry_) return false;
    entry_ = new QSystemTrayIcon(record.icon, this);
    entry_->setObjectName(QStringLiteral("TrayEntry"));
    entry_->setToolTip(record.tip);
    if (record.wantsCallback)
        connect(entry_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { deliver(mouseCodeForActivation(reason)); });
    entry_->show();
    return true;
}

bool TrayMessageWindow::deleteEntry(const TrayEntryRecord& record)
{
    if (record.owner != this || !entry_) return false;
    delete entry_;
    // Null marks the entry as absent, so a later add works and a second delete is refused rather
    // than freeing twice.
    entry_ = nullptr;
    return true;
}

void TrayMessageWindow::deliver(int lParam)
{
    // Calling an empty std::function throws, so without a handler the message is dropped.
    if (handler_) handler_(lParam);
}

}  // namespace app
