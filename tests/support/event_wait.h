#pragma once
// Runs the event loop of a test for up to ms milliseconds, or until done
// says so: what another thread hands to the window, and the kernel's events,
// arrive through it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace testing_support {

inline void processEventsFor(int ms, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace testing_support
