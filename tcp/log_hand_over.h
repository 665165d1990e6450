#pragma once
// Log lines from the console's threads to the UI thread. A thread hands a
// line over and goes on at once: it never touches a window control and never
// waits for the UI thread. The UI thread appends the lines in the order they
// were handed over, and only between its own actions: from its event loop,
// never inside an action (the server's stop blocks the UI thread while
// connection threads still log, and a modal box inside an action runs a
// nested loop, where lines wait until the box is gone).
//
// The lines waiting are bounded: while the UI thread is busy, lines past
// the bound are dropped, and the count follows the kept ones as one line.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace tcp {

// Lines, and characters in them, that may wait for the UI thread.
inline constexpr size_t kMaxWaitingLines = 65536;
inline constexpr size_t kMaxWaitingCharacters = 4 * 1024 * 1024;

// Where a console thread sends a log line; callable from any thread.
using LogSink = std::function<void(QString)>;

class LogHandOver {
public:
    // append runs on the thread that creates this object (the UI thread).
    explicit LogHandOver(std::function<void(const QString&)> append);
    ~LogHandOver();
    LogHandOver(const LogHandOver&) = delete;
    LogHandOver& operator=(const LogHandOver&) = delete;

    // Any thread.
    void handOver(QString line);
    LogSink sink();

private:
    void appendHandedOver();

    std::function<void(const QString&)> append_;
    QObject receiver_;     // lives on the UI thread; queued calls run there
    QTimer nestedRetry_;   // while a nested loop runs, looks again a little later
    std::mutex mutex_;
    std::deque<QString> lines_;
    size_t characters_ = 0;  // in lines_
    uint64_t dropped_ = 0;   // since lines_ was last taken
    bool callQueued_ = false;
};

}  // namespace tcp
