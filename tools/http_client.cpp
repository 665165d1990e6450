/*
 * Performs one GET at a time on a libcurl easy handle that lives as long as the client and carries
 * the cookies between calls. While curl_easy_perform runs, libcurl calls onHeader and onBody,
 * which share a Transfer on the stack of get: the first notes the status line and redirect target,
 * the second feeds the sink. Afterwards get detaches the handle from that frame and turns a curl
 * error or a status outside 2xx into HttpError. An easy handle must not be used by two threads at
 * once, so neither may a client.
 */
#include "tools/http_client.h"

#include <curl/curl.h>
#include <mutex>

namespace tools {
namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    // Clients constructed at the same time on several threads wait here until the one global
    // initialisation is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpClient::BodySink* sink = nullptr;
    std::string statusLine;  // of the last answer; interim 1xx answers come first
    std::string location;
    // Set when the sink refused a piece, because libcurl's own result does not say who stopped the
    // transfer.
    bool sinkStopped = false;
};

std::string_view trimLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// The data is not null-terminated and is valid only during the call, so it is read by length and
// copied into the Transfer. Returning any count other than the one received would abort the
// transfer.
size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const std::string_view line = trimLineEnd(std::string_view(data, size * count));
    if (line.substr(0, 5) == "HTTP/") {
        transfer->statusLine = line;
        // A new status line starts a new answer, so a Location from an interim one must not carry
        // over.
        transfer->location.clear();
    } else if (line.size() > 9 && curl_strnequal(line.data(), "Location:", 9)) {
        // Header names match in any letter case; 9 is the length of "Location:".
        std::string_view value = line.substr(9);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        transfer->location = value;
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // Only a successful answer's body is kept; an error page or a redirect's
    // body is read and dropped.
    if (status < 200 || status > 299) return size * count;
    if (!(*transfer->sink)(std::string_view(data, size * count))) {
        transfer->sinkStopped = true;
        // Accepting 0 bytes of a non-empty piece makes libcurl end the transfer with a write
        // error, which get reports as a storing failure.
        return 0;
    }
    return size * count;
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle()
    {
        if (curl) curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient(HttpLimits limits) : handle_(std::make_unique<Handle>()), limits_(limits)
{
    // Global initialisation has to come before the first easy handle.
    initialiseCurlOnce();
    handle_->curl = curl_easy_init();
    if (!handle_->curl) throw HttpError("Cannot start the HTTP client");
    // An empty cookie file name switches the cookie engine on without any
    // file: cookies live in memory for as long as this client.
    curl_easy_setopt(handle_->curl, CURLOPT_COOKIEFILE, "");
}

HttpClient::~HttpClient() = default;

void HttpClient::get(const std::string& url, const std::vector<std::string>& headers, const BodySink& sink)
{
    CURL* curl = handle_->curl;
    Transfer transfer;
    transfer.curl = curl;
    transfer.sink = &sink;

    curl_slist* headerList = nullptr;
    for (const std::string& header : headers) headerList = curl_slist_append(headerList, header.c_str());
    // libcurl does not copy the header list, so it must live through the transfer; this owner also
    // frees it when get throws.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> ownedHeaders(headerList, &curl_slist_free_all);

    // Starts empty, so that an error for which libcurl writes no text falls back to
    // curl_easy_strerror below.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // A redirect then arrives as an ordinary 3xx answer and fails the status check below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    // Covers the connection phase too: by default, 30 s spent connecting leave 30 s for the rest.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.whole.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(curl);
    // The handle outlives this call (it holds the cookies): drop what points
    // into this frame.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

    if (result != CURLE_OK) {
        if (transfer.sinkStopped) throw HttpError("Cannot store the answer of " + url);
        throw HttpError(std::string(errorText[0] ? errorText : curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts a 404 or 302 as a completed transfer, so the status needs its own check.
    if (status < 200 || status > 299) {
        std::string text = transfer.statusLine.empty() ? "HTTP status " + std::to_string(status) : transfer.statusLine;
        // Gives for example "HTTP/1.1 302 Found (moved to /login)".
        if (status >= 300 && status <= 399 && !transfer.location.empty()) text += " (moved to " + transfer.location + ")";
        throw HttpError(text);
    }
}

}  // namespace tools
