/*
 * Runs the client side of TLS over a connected socket, with OpenSSL working on memory buffers
 * while the code here does the socket's reads and writes under the caller's deadline. The
 * handshake sets up the library objects and records the certificate check's result without
 * refusing the peer. From then on, sending and receiving repeat a library step, passing its output
 * to the socket and feeding it input until it is done. The closing goodbye skips that loop and
 * makes a single attempt. The descriptor is only borrowed: its owner must keep it open while the
 * session is in use, and close it afterwards.
 */
#include "net/tls_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace net {

namespace {

// Reports the oldest queued error and drops the rest, so that they are not taken for the cause of
// a later failure.
std::string libraryErrorText(const char* fallback)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool isAddressText(const std::string& name)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

// The library's objects; memory buffers stand between it and the socket.
struct TlsSession::Library {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* incoming = nullptr;  // owned by ssl
    BIO* outgoing = nullptr;  // owned by ssl

    // Also runs when the handshake throws half-way, so either pointer may still be null.
    ~Library()
    {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
    }
};

TlsSession::TlsSession(int fd) : fd_(fd), library_(std::make_unique<Library>()) {}

// Defaulted here, not in the header, because destroying library_ needs the complete Library type.
TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::handshake(int fd, const TlsClientOptions& options, Deadline deadline)
{
    std::unique_ptr<TlsSession> session(new TlsSession(fd));
    Library& lib = *session->library_;
    ERR_clear_error();
    lib.context = SSL_CTX_new(TLS_client_method());
    if (!lib.context) throw NetworkError("TLS cannot start: " + libraryErrorText("no context"));
    SSL_CTX_set_min_proto_version(lib.context, TLS1_2_VERSION);
    // Servers commonly close after QUIT without a TLS goodbye: that is an end, not an attack on the data.
    SSL_CTX_set_options(lib.context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The handshake finishes also when the certificate does not verify: the
    // check's result is read afterwards and decides what may be sent.
    SSL_CTX_set_verify(lib.context, SSL_VERIFY_NONE, nullptr);
    // An unreadable trust store does not stop the handshake; it is only remembered, to explain a
    // certificate that then fails to verify.
    std::string trustProblem;
    if (options.caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(lib.context) != 1)
            trustProblem = "the system's trust store cannot be read";
    } else if (SSL_CTX_load_verify_locations(lib.context, options.caFile.c_str(), nullptr) != 1) {
        trustProblem = "the certificate file " + options.caFile + " cannot be read";
    }
    ERR_clear_error();

    lib.ssl = SSL_new(lib.context);
    lib.incoming = BIO_new(BIO_s_mem());
    lib.outgoing = BIO_new(BIO_s_mem());
    if (!lib.ssl || !lib.incoming || !lib.outgoing) {
        // Until SSL_set_bio hands them over, the buffers belong to nobody else and must be freed
        // by hand; ssl and context are left to the Library destructor.
        if (lib.incoming) BIO_free(lib.incoming);
        if (lib.outgoing) BIO_free(lib.outgoing);
        lib.incoming = lib.outgoing = nullptr;
        throw NetworkError("TLS cannot start: " + libraryErrorText("out of memory"));
    }
    SSL_set_bio(lib.ssl, lib.incoming, lib.outgoing);
    SSL_set_connect_state(lib.ssl);
    X509_VERIFY_PARAM* check = SSL_get0_param(lib.ssl);
    // Addresses and names are matched against different certificate entries, and server name
    // indication carries host names only, so an address is not sent.
    if (isAddressText(options.peerName)) {
        X509_VERIFY_PARAM_set1_ip_asc(check, options.peerName.c_str());
    } else {
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(check, options.peerName.c_str(), options.peerName.size());
        SSL_set_tlsext_host_name(lib.ssl, options.peerName.c_str());
    }

    try {
        if (session->drive([&] { return SSL_do_handshake(lib.ssl); }, deadline) <= 0)
            throw NetworkError("Connection closed by the server.");
    } catch (const TimeoutError&) {
        // Caught apart from other failures so that the caller still sees a TimeoutError.
        throw TimeoutError("TLS handshake timed out.");
    } catch (const NetworkError& error) {
        throw NetworkError(std::string("TLS handshake failed: ") + error.what());
    }

    TlsPeerCheck& result = session->check_;
    X509* certificate = SSL_get1_peer_certificate(lib.ssl);
    const long verdict = SSL_get_verify_result(lib.ssl);
    // Must come before the verdict: the library also reports X509_V_OK when the peer presented no
    // certificate at all.
    if (!certificate) {
        result.problem = "the server showed no certificate";
    } else if (verdict != X509_V_OK) {
        result.problem = X509_verify_cert_error_string(verdict);
        if (!trustProblem.empty()) result.problem += "; " + trustProblem;
    } else {
        result.verified = true;
    }
    if (certificate) X509_free(certificate);
    return session;
}

std::string TlsSession::protocol() const { return SSL_get_version(library_->ssl); }

void TlsSession::flush(Deadline deadline)
{
    char chunk[16384];
    for (;;) {
        // Reading takes the bytes out of the buffer, so the whole chunk has to reach the socket
        // before the next one; a gap would ruin the encrypted stream.
        const int n = BIO_read(library_->outgoing, chunk, sizeof chunk);
        if (n <= 0) return;
        size_t sent = 0;
        while (sent < static_cast<size_t>(n)) {
            if (!waitForWritable(fd_, deadline)) throw TimeoutError("Write timed out.");
            const ssize_t rc = ::send(fd_, chunk + sent, static_cast<size_t>(n) - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (rc < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                throw NetworkError(systemErrorText(errno));
            }
            sent += static_cast<size_t>(rc);
        }
    }
}

// One successful read is enough, since drive calls again if the library needs more. False means
// that the peer closed the connection.
bool TlsSession::fill(Deadline deadline)
{
    char chunk[16384];
    for (;;) {
        if (!waitForReadable(fd_, deadline)) throw TimeoutError("Read timed out.");
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            BIO_write(library_->incoming, chunk, static_cast<int>(n));
            return true;
        }
        if (n == 0) {
            // The peer closed: the library then sees the end instead of "try again".
            BIO_set_mem_eof_return(library_->incoming, 0);
            return false;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        throw NetworkError(systemErrorText(errno));
    }
}

// Runs one library step until it is done, moving bytes between the memory
// buffers and the socket as it asks. The step's result, or 0 when the peer
// closed the TLS session.
template <typename Step>
int TlsSession::drive(Step step, Deadline deadline)
{
    // SSL_get_error also looks at the thread's error queue, so an old entry could make a healthy
    // step look failed.
    ERR_clear_error();
    bool ended = false;
    for (;;) {
        const int rc = step();
        // Comes before the result is judged: the peer may be waiting for these bytes, and reading
        // first would leave both sides waiting until the deadline.
        flush(deadline);
        if (rc > 0) return rc;
        const int error = SSL_get_error(library_->ssl, rc);
        // After the peer closes, the step runs once more so the library can meet the end of input;
        // if it still wants data, the error below is thrown instead of reading again.
        if (error == SSL_ERROR_WANT_READ && !ended) {
            ended = !fill(deadline);
            continue;
        }
        // The flush above has already emptied the outgoing buffer, so the step can simply be
        // repeated.
        if (error == SSL_ERROR_WANT_WRITE) continue;
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_SYSCALL) {
            ERR_clear_error();
            throw NetworkError("Connection closed by the server.");
        }
        throw NetworkError(libraryErrorText("TLS error"));
    }
}

void TlsSession::sendAll(std::string_view bytes, Deadline deadline)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // The library takes an int length, hence the cap: 2,500,000 bytes go as 1,048,576,
        // 1,048,576 and 402,848.
        const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20));
        // A repeated SSL_write must be given the same bytes and length; sent changes only after
        // drive returns, so it is.
        const int n = drive([&] { return SSL_write(library_->ssl, bytes.data() + sent, chunk); }, deadline);
        if (n == 0) throw NetworkError("Connection closed by the server.");
        sent += static_cast<size_t>(n);
    }
}

size_t TlsSession::receiveSome(char* buffer, size_t size, Deadline deadline)
{
    const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
    // SSL_read runs before any wait on the socket, so data the library already holds is returned
    // even if nothing new arrives. Errors throw inside drive, so the cast never meets a negative
    // number.
    return static_cast<size_t>(drive([&] { return SSL_read(library_->ssl, buffer, chunk); }, deadline));
}

void TlsSession::closeNotify()
{
    ERR_clear_error();
    SSL_shutdown(library_->ssl);
    char chunk[1024];
    const int n = BIO_read(library_->outgoing, chunk, sizeof chunk);
    // One attempt, result ignored: closing must not hang or fail because the peer has stopped
    // reading.
    if (n > 0) ::send(fd_, chunk, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
    ERR_clear_error();
}

}  // namespace net
