#pragma once
// Every message box of the program goes through here. On the offscreen
// platform a box is written to standard output as "[caption] text" and
// answered at once, so nothing waits for a click that cannot come; tests can
// also watch the boxes.

#include <QString>
#include <functional>

class QWidget;

namespace app {

void showMessageBox(QWidget* parent, const QString& caption, const QString& text);
// "系統引數錯誤,不能完成設定", caption "訊息視窗".
void showRegistryFailureBox(QWidget* parent);
// A text with an OK button, titled with the application title.
void showInformation(QWidget* parent, const QString& text);
// The standard error box for an error no action handled.
void showErrorBox(QWidget* parent, const QString& text);

// While held, boxes are kept instead of shown; released, they are shown in
// the order they were raised. Start-up holds them, so that no box can wait
// for a click before the watch runs.
void holdMessageBoxes();
void releaseMessageBoxes();

using MessageBoxObserver = std::function<void(const QString& caption, const QString& text)>;
// Called for every box before it is shown; an empty function removes it.
void setMessageBoxObserver(MessageBoxObserver observer);

}  // namespace app
