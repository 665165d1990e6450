#pragma once
// The one socket layer of the program (mail, DNS, TCP console, ping): POSIX
// sockets in which every wait has a deadline, including the name lookup,
// which poll() cannot bound on its own.

#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace net {

class Deadline {
public:
    static Deadline after(std::chrono::milliseconds span);
    static Deadline never() { return Deadline(); }
    bool isNever() const { return never_; }
    bool expired() const;
    // Milliseconds left for poll(): -1 without a deadline, 0 once expired.
    int pollTimeout() const;
    Deadline earlierOf(const Deadline& other) const;

private:
    Deadline() = default;
    bool never_ = true;
    std::chrono::steady_clock::time_point at_{};
};

class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TimeoutError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

enum class AddressFamily { Any, IPv4, IPv6 };

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    uint16_t port() const;
    // The address alone, dotted for IPv4, the usual text form for IPv6.
    std::string text() const;
};

// Resolves a name or address text; throws NetworkError with the resolver's
// text, or TimeoutError when the lookup outlives the deadline (the lookup
// itself then finishes in the background and is thrown away). With
// officialName, also gives the host's official (canonical) name.
std::vector<SocketAddress> resolveHost(const std::string& host, uint16_t port, AddressFamily family,
                                       Deadline deadline, int socketType = SOCK_STREAM,
                                       std::string* officialName = nullptr);

// Owns one descriptor.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void close();

private:
    int fd_ = -1;
};

// The address a socket is bound to (length 0 when it has none).
SocketAddress localAddressOf(int fd);

// Waits until fd is readable (or writable); false when the deadline passed.
bool waitForReadable(int fd, Deadline deadline);
bool waitForWritable(int fd, Deadline deadline);

// A level signal that threads wait on together with a socket. It stays
// readable while set, so one set() wakes every waiter and none can miss it.
class WakeSignal {
public:
    WakeSignal();
    void set();
    void clear();
    bool isSet() const;
    int fd() const { return event_.fd(); }

private:
    Socket event_;
};

enum class WaitResult { Ready, Signalled, TimedOut };

// Waits until fd is readable (a hang-up or an error counts too) or the
// signal is set; the signal wins when both are. A negative fd waits for the
// signal alone.
WaitResult waitForReadableOr(int fd, const WakeSignal& signal, Deadline deadline = Deadline::never());
// Waits, without reading a byte, until the peer of a connected socket closes
// its side or the connection breaks, or the signal is set.
WaitResult waitForHangUpOr(int fd, const WakeSignal& signal, Deadline deadline = Deadline::never());

class TlsSession;
struct TlsClientOptions;
struct TlsPeerCheck;

class TcpConnection {
public:
    TcpConnection();
    explicit TcpConnection(Socket socket);
    ~TcpConnection();
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;

    // Connects to the first address of the host that accepts (connectToAny).
    static TcpConnection connect(const std::string& host, uint16_t port, Deadline deadline,
                                 AddressFamily family = AddressFamily::Any);
    // Tries the addresses in turn, the families taking turns, each attempt
    // started kNextAttemptDelay after the one before it (or at once when
    // that one failed) while the earlier ones go on (RFC 8305): an address
    // that never answers does not take the whole deadline from the others.
    // The first to connect wins; the others are closed. TimeoutError
    // "Connect to NAME timed out" at the deadline, else NetworkError with the
    // last failure.
    static TcpConnection connectToAny(const std::vector<SocketAddress>& addresses, const std::string& name,
                                      Deadline deadline);
    static constexpr std::chrono::milliseconds kNextAttemptDelay{250};

    bool isOpen() const { return socket_.valid(); }
    int fd() const { return socket_.fd(); }
    void close();
    // Wakes a thread blocked on this connection without freeing the descriptor.
    void shutdown();

    void sendAll(std::string_view bytes, Deadline deadline);
    // Some bytes, or 0 when the peer closed; TimeoutError at the deadline.
    size_t receiveSome(char* buffer, size_t size, Deadline deadline);
    // One line ended by LF, without the LF and one CR before it. Nothing when
    // the peer closed before a full line; NetworkError when the line passes
    // maxBytes (CR included) before its LF.
    std::optional<std::string> readLine(Deadline deadline, size_t maxBytes = 16384);
    // Bytes already read past the last line.
    const std::string& pending() const { return buffer_; }
    // Bytes that have arrived and wait to be taken, never waiting itself.
    size_t available() const;
    // Takes up to count of the bytes that have arrived, never waiting.
    std::string takeArrived(size_t count);
    // True once the peer has closed its side or the connection broke; never
    // waits and reads nothing.
    bool peerHungUp() const;
    // Ends the connection with a reset instead of an orderly close.
    void abort();

    // Turns the connection into a TLS one (net/tls_session.h): every
    // later send and receive goes through it. Bytes already read past the
    // last line must have been taken. Returns what the certificate check
    // found; NetworkError when the handshake fails.
    TlsPeerCheck startTls(const TlsClientOptions& options, Deadline deadline);
    bool isTls() const { return tls_ != nullptr; }

    SocketAddress peer() const;
    SocketAddress local() const;

private:
    Socket socket_;
    std::string buffer_;
    std::unique_ptr<TlsSession> tls_;
};

class TcpListener {
public:
    // Throws NetworkError "Could not bind socket. Address and port are already
    // in use." when the port is taken.
    static TcpListener listen(AddressFamily family, uint16_t port, int backlog);
    TcpConnection accept(Deadline deadline);
    // Waits with no time limit for a client; nothing once the signal is set.
    std::optional<TcpConnection> accept(const WakeSignal& stop);
    uint16_t port() const;
    int fd() const { return socket_.fd(); }
    void close() { socket_.close(); }

private:
    Socket socket_;
};

std::string systemErrorText(int error);

// True when this host can listen on IPv6.
bool hostHasIPv6();

}  // namespace net
