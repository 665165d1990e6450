#pragma once
// A small HTTP server on 127.0.0.1 for the fetch tests: it records every
// request head it receives and answers each connection with the next of its
// canned replies (the last one repeats), then closes the connection.

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>

namespace testing_support {

class LoopbackHttpServer {
public:
    struct Reply {
        QByteArray bytes;    // sent as they are after the request head
        bool stall = false;  // accept, read the request, then send nothing
    };
    explicit LoopbackHttpServer(QList<Reply> replies);
    ~LoopbackHttpServer();

    quint16 port() const { return port_; }
    QByteArray url(const QByteArray& path = "/index.php/ipv6") const;
    QList<QByteArray> requests() const;

    // A complete answer with the given status line, header lines and body.
    static QByteArray answer(const QByteArray& status, const QByteArray& body, const QByteArray& headers = {});

private:
    void serve();

    QList<Reply> replies_;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    QList<QByteArray> requests_;
    std::thread thread_;
};

}  // namespace testing_support
