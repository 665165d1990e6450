/*
 * Funnels every box through showMessageBox, which queues it while boxes are held, and otherwise
 * tells the observer before printing or showing it. The observer, flag and queue are shared
 * without a lock, so calls belong on the GUI thread.
 */
#include "app/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <vector>
#include <cstdio>

#include "settings/registry_layout.h"

namespace app {
namespace {
MessageBoxObserver observer;

struct HeldBox {
    // Becomes null if the parent is destroyed while the box is held; the box then appears without
    // a parent.
    QPointer<QWidget> parent;
    QString caption;
    QString text;
};
bool holding = false;
std::vector<HeldBox> held;
}  // namespace

void setMessageBoxObserver(MessageBoxObserver o) { observer = std::move(o); }

void holdMessageBoxes() { holding = true; }

void releaseMessageBoxes()
{
    // Cleared first, or showMessageBox would queue each box again. The swap leaves the queue empty
    // before a modal box lets other events run.
    holding = false;
    std::vector<HeldBox> boxes;
    boxes.swap(held);
    for (const HeldBox& box : boxes) showMessageBox(box.parent, box.caption, box.text);
}

void showMessageBox(QWidget* parent, const QString& caption, const QString& text)
{
    // Returns ahead of the observer, which therefore hears of a held box once, on release.
    if (holding) {
        held.push_back({parent, caption, text});
        return;
    }
    if (observer) observer(caption, text);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        const QByteArray line = ("[" + caption + "] " + text + "\n").toUtf8();
        std::fwrite(line.constData(), 1, line.size(), stdout);
        std::fflush(stdout);
        return;
    }
    // A modal box keeps the event loop, and so the timers, running.
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void showRegistryFailureBox(QWidget* parent)
{
    showMessageBox(parent, settings::kRegistryFailureCaption, settings::kRegistryFailureText);
}

void showInformation(QWidget* parent, const QString& text)
{
    showMessageBox(parent, QApplication::applicationName(), text);
}

void showErrorBox(QWidget* parent, const QString& text)
{
    showMessageBox(parent, QApplication::applicationName(), text);
}

}  // namespace app
