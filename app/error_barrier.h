#pragma once
// Errors must not cross the event loop: every handler an event reaches runs
// inside runCatchingErrors, which shows an escaping error in the standard error box.
// Handlers triggered directly by another handler are plain calls, so their
// errors reach their caller.

#include <QString>
#include <exception>

#include "app/message_boxes.h"

namespace app {

template <typename Action>
void runCatchingErrors(QWidget* parent, Action&& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        showErrorBox(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        showErrorBox(parent, QString());
    }
}

}  // namespace app
