#include "tcp/server_console.h"

#include "tcp/console_texts.h"

namespace tcp {
namespace {

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

ServerConsole::ServerConsole(LogSink log, ServerLimits limits)
    : log_(std::move(log)),
      server_({[this](ServerConnection& c) { greetClient(c); }, [this](ServerConnection& c) { serveOneLine(c); },
               [this](ServerConnection& c) { noteClientGone(c); },
               [this](const std::string& peer) { log_(refusedLine(QString::fromStdString(peer))); }},
              limits)
{
}

ServerConsole::~ServerConsole() { server_.deactivate(); }

void ServerConsole::setRunning(bool running)
{
    running_ = running;
    if (running) runningSignal_.set();
    else runningSignal_.clear();
}

void ServerConsole::sendShutdownNotice()
{
    server_.forEachConnection([](ServerConnection& connection) { connection.writeLine(kShutdownNotice); });
}

void ServerConsole::greetClient(ServerConnection& connection)
{
    const QString peer = QString::fromStdString(connection.peerAddress());
    log_(acceptLine(peer));
    connection.writeLine(utf8(greeting(peer)));
}

void ServerConsole::serveOneLine(ServerConnection& connection)
{
    if (!running_) {
        // Starting or stopping: read nothing, answer nothing. Rather than
        // spin until the flag turns, sleep until it does or the client
        // leaves (which ends the connection and logs it while active).
        connection.waitUntilSignalled(runningSignal_);
        return;
    }
    const auto line = connection.readLine(connection.logBudget.reportDue());
    noteDroppedBytes(connection, connection.logBudget.takeDroppedReport());
    if (!line) return;
    // A line costs its line end too, so a flood of empty lines is bounded.
    if (connection.logBudget.admitWhole(line->size() + 1)) log_(receivedLineText(*line));
    connection.writeLine(utf8(answer(QString::fromStdString(connection.peerAddress()))));
}

void ServerConsole::noteDroppedBytes(ServerConnection& connection, uint64_t count)
{
    if (count > 0) log_(droppedBytesLine(QString::fromStdString(connection.peerAddress()), count));
}

void ServerConsole::noteClientGone(ServerConnection& connection)
{
    // Dropped bytes are told also when the stop closed the connection.
    noteDroppedBytes(connection, connection.logBudget.takeAllDropped());
    if (server_.active()) log_(goneLine(QString::fromStdString(connection.peerAddress())));
}

}  // namespace tcp
