/*
 * Runs the client's reader loop on its own thread: wait, report drops from a finished second, take
 * what arrived, log the admitted part. terminated_ ends the loop and stop_ wakes it from its wait.
 */
#include "tcp/read_thread.h"

#include "tcp/console_texts.h"
#include "tcp/log_budget.h"

namespace tcp {

TReadThread::TReadThread(bool createSuspended, LogSink handOver) : handOver_(std::move(handOver))
{
    if (!createSuspended) Start();
}

TReadThread::~TReadThread()
{
    Terminate();
    WaitFor();
}

void TReadThread::Start()
{
    // A second call does nothing until WaitFor() has joined the thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TReadThread::Terminate()
{
    // The flag goes first, so a loop woken by the signal already sees it.
    terminated_ = true;
    stop_.set();
}

void TReadThread::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

void TReadThread::Execute()
{
    LogBudget budget;
    while (!terminated_ && TcpClient) {
        TcpClient->waitForInputOr(stop_, budget.reportDue());
        if (terminated_) break;
        ++passes_;
        if (const uint64_t dropped = budget.takeDroppedReport()) handOver_(droppedBytesLine({}, dropped));
        std::string piece;
        if (TcpClient->connected()) piece = TcpClient->take(TcpClient->bufferedBytes());
        // Taken all the same, so a flood cannot stall the connection; only
        // the budget's share reaches the log.
        piece.resize(budget.admitPart(piece.size()));
        if (!piece.empty()) handOver_(receivedPieceText(piece));
    }
    // The last second may still be running, so its drops are collected regardless of time.
    if (const uint64_t dropped = budget.takeAllDropped()) handOver_(droppedBytesLine({}, dropped));
}

}  // namespace tcp
