#include "tcp/log_hand_over.h"

#include <QThread>
#include <utility>

#include "tcp/console_texts.h"

namespace tcp {

LogHandOver::LogHandOver(std::function<void(const QString&)> append) : append_(std::move(append))
{
    nestedRetry_.setSingleShot(true);
    nestedRetry_.setInterval(50);
    QObject::connect(&nestedRetry_, &QTimer::timeout, &receiver_, [this] { appendHandedOver(); });
}

LogHandOver::~LogHandOver() = default;

void LogHandOver::handOver(QString line)
{
    std::lock_guard lock(mutex_);
    const auto size = static_cast<size_t>(line.size());
    if (lines_.size() >= kMaxWaitingLines || characters_ + size > kMaxWaitingCharacters) {
        ++dropped_;
    } else {
        characters_ += size;
        lines_.push_back(std::move(line));
    }
    if (callQueued_) return;
    callQueued_ = true;
    QMetaObject::invokeMethod(&receiver_, [this] { appendHandedOver(); }, Qt::QueuedConnection);
}

LogSink LogHandOver::sink()
{
    return [this](QString line) { handOver(std::move(line)); };
}

void LogHandOver::appendHandedOver()
{
    // The application's own loop runs at level 1 (0 while a test pumps
    // events by hand); a deeper loop belongs to a box or dialog that an
    // action opened, and that action has not ended.
    if (QThread::currentThread()->loopLevel() > 1) {
        nestedRetry_.start();
        return;
    }
    std::deque<QString> lines;
    uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        lines.swap(lines_);
        characters_ = 0;
        dropped = std::exchange(dropped_, 0);
        callQueued_ = false;
    }
    for (const QString& line : lines) append_(line);
    if (dropped > 0) append_(droppedLinesLine(dropped));
}

}  // namespace tcp
