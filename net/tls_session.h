#pragma once
// TLS on a connection of the socket layer (OpenSSL). The handshake goes on
// whether or not the peer's certificate verifies; what the check found is
// kept, so the caller decides what it will send over an unverified channel.
// Every byte goes through our own send and receive with the caller's
// deadline, never through the library's socket calls.

#include <memory>
#include <string>
#include <string_view>

#include "net/socket.h"

namespace net {

struct TlsClientOptions {
    // The name (or address text) the certificate must be issued for; a name
    // is also sent as the server name indication.
    std::string peerName;
    // PEM file of the certificates to trust; empty: the system's trust store.
    std::string caFile;
};

// What the certificate check found.
struct TlsPeerCheck {
    bool verified = false;
    std::string problem;  // why not, when not
};

class TlsSession {
public:
    // Runs the handshake over fd, which is made non-blocking for the rest of
    // its life. NetworkError when the handshake fails, TimeoutError at the
    // deadline.
    static std::unique_ptr<TlsSession> handshake(int fd, const TlsClientOptions& options, Deadline deadline);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    const TlsPeerCheck& peerCheck() const { return check_; }
    std::string protocol() const;  // "TLSv1.3"

    void sendAll(std::string_view bytes, Deadline deadline);
    // Some bytes, or 0 when the peer closed; TimeoutError at the deadline.
    size_t receiveSome(char* buffer, size_t size, Deadline deadline);
    // Says goodbye without waiting for the peer's answer.
    void closeNotify();

private:
    struct Library;
    explicit TlsSession(int fd);
    template <typename Step>
    int drive(Step step, Deadline deadline);
    void flush(Deadline deadline);
    bool fill(Deadline deadline);

    int fd_;
    std::unique_ptr<Library> library_;
    TlsPeerCheck check_;
};

}  // namespace net
