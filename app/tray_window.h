#pragma once
// The form's own, plainer notification entry. A hidden object stands in for
// the message window that owns the entry: the entry's activations reach it
// as mouse codes and it hands every one to its handler. The record says
// what the entry shows and whether it wants those callbacks; adding an entry
// that is already there, or deleting one that is not, changes nothing.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;

namespace app {

class TrayMessageWindow;

struct TrayEntryRecord {
    TrayMessageWindow* owner = nullptr;
    bool wantsCallback = false;  // activations are handed to the owner
    QIcon icon;
    QString tip;
};

class TrayMessageWindow : public QObject {
    Q_OBJECT
public:
    using MessageHandler = std::function<void(int lParam)>;

    explicit TrayMessageWindow(MessageHandler handler, QObject* parent = nullptr);

    // The add and delete of the notification area for an entry of this
    // window; false when refused (already there, or absent, or another
    // owner's record).
    bool addEntry(const TrayEntryRecord& record);
    bool deleteEntry(const TrayEntryRecord& record);

    // The entry while it is there, else null.
    QSystemTrayIcon* entry() const { return entry_; }

    // Every message that reaches the window goes to the handler.
    void deliver(int lParam);

private:
    MessageHandler handler_;
    QSystemTrayIcon* entry_ = nullptr;
};

}  // namespace app
