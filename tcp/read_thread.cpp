#include "tcp/read_thread.h"

#include "tcp/console_texts.h"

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
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TReadThread::Terminate()
{
    terminated_ = true;
    stop_.set();
}

void TReadThread::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

void TReadThread::Execute()
{
    while (!terminated_ && TcpClient) {
        TcpClient->waitForInputOr(stop_);
        if (terminated_) break;
        ++passes_;
        std::string piece;
        if (TcpClient->connected()) piece = TcpClient->take(TcpClient->bufferedBytes());
        if (!piece.empty()) handOver_(receivedPieceText(piece));
    }
}

}  // namespace tcp
