#pragma once
// A blocking HTTP/1.1 GET client on libcurl that keeps the cookies it is
// given for as long as it lives (in memory only), follows no redirect and
// hands the body of a successful answer over byte for byte, undecoded.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every fetch ends in bounded time, whatever the server does.
struct HttpLimits {
    std::chrono::milliseconds connect{30000};  // name lookup and connection
    std::chrono::milliseconds whole{60000};    // the whole fetch
};

class HttpClient {
public:
    explicit HttpClient(HttpLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Receives the body in pieces; returns false to stop the fetch.
    using BodySink = std::function<bool(std::string_view)>;

    // GETs url with these request header lines ("Name: value"), sent in the
    // given order and replacing the client's own of the same name. The body
    // of a 2xx answer goes to sink; any other status (a redirect too) throws
    // HttpError with the status line and gives the sink nothing. A failed
    // lookup, connection or transfer, or a fetch past the limits, throws
    // HttpError as well.
    void get(const std::string& url, const std::vector<std::string>& headers, const BodySink& sink);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    HttpLimits limits_;
};

}  // namespace tools
