/*
 * Answers connections one after another on a thread of its own, using blocking socket waits
 * instead of an event loop. The constructor returns only when that thread has reported its port,
 * so url() is usable at once. Request heads pass to the test's thread under mutex_, and stopping_
 * ends both the accept loop and a stalled reply. A stalled client holds up those behind it.
 */
#include "loopback_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <future>

namespace testing_support {

LoopbackHttpServer::LoopbackHttpServer(QList<Reply> replies) : replies_(std::move(replies))
{
    std::promise<quint16> listening;
    auto port = listening.get_future();
    thread_ = std::thread([this, &listening] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        listening.set_value(server.serverPort());
        int served = 0;
        while (!stopping_) {
            // The short wait lets the loop look at stopping_ again about every 20 ms when nobody
            // connects.
            if (!server.waitForNewConnection(20)) continue;
            std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
            QByteArray head;
            while (!head.contains("\r\n\r\n") && client->waitForReadyRead(5000)) head += client->readAll();
            {
                std::lock_guard lock(mutex_);
                requests_ << head;
            }
            // With two replies, connections 0, 1, 2 get replies 0, 1, 1; the list must hold at
            // least one.
            const Reply& reply = replies_.at(std::min<qsizetype>(served++, replies_.size() - 1));
            if (reply.stall) {
                while (!stopping_ && client->state() == QAbstractSocket::ConnectedState) client->waitForReadyRead(20);
                continue;
            }
            client->write(reply.bytes);
            client->waitForBytesWritten(5000);
            client->disconnectFromHost();
            if (client->state() != QAbstractSocket::UnconnectedState) client->waitForDisconnected(5000);
        }
    });
    port_ = port.get();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Set before the join, which would otherwise wait for a loop that never ends.
    stopping_ = true;
    thread_.join();
}

QByteArray LoopbackHttpServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(port_) + path;
}

QList<QByteArray> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

QByteArray LoopbackHttpServer::answer(const QByteArray& status, const QByteArray& body, const QByteArray& headers)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

}  // namespace testing_support
