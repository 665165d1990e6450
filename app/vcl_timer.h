#pragma once
// A timer with the desktop toolkit's semantics: enabling a disabled timer
// starts a new full interval, enabling an enabled one changes nothing,
// disabling stops it.

#include <QObject>
#include <QTimer>

namespace app {

class VclTimer : public QObject {
    Q_OBJECT
public:
    VclTimer(int intervalMs, bool enabled, QObject* parent = nullptr) : QObject(parent)
    {
        timer_.setInterval(intervalMs);
        connect(&timer_, &QTimer::timeout, this, &VclTimer::fired);
        setEnabled(enabled);
    }

    bool enabled() const { return timer_.isActive(); }
    void setEnabled(bool on)
    {
        if (on && !timer_.isActive()) timer_.start();
        if (!on) timer_.stop();
    }
    int interval() const { return timer_.interval(); }
    // For tests that cannot wait a whole interval.
    void setInterval(int ms) { timer_.setInterval(ms); }

signals:
    void fired();

private:
    QTimer timer_;
};

}  // namespace app
