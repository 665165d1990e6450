#pragma once
// The address-echo page: where it is, how it is asked for, where it is kept,
// and how the address is read back out of it.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "tools/http_client.h"

namespace tools {

// The saved page, as the window names it; the file lives at its drive path.
inline const QString kSavedPagePath = QStringLiteral("f:\\myip.html");
inline const QString kDefaultAddressPageUrl = QStringLiteral("http://www.ipecho.example/index.php/ipv6");
// The most of a page that is fetched or read back: an address page is a few
// kilobytes, and a server or file that never ends must not fill the disk or
// memory.
inline constexpr qint64 kMaxSavedPageBytes = 16 * 1024 * 1024;

// QUENVARD_IP_PAGE_URL, or the service's page.
QString addressPageUrl();

// The request header lines of the fetch, in the order they are sent. The
// page must come uncompressed: no Accept-Encoding goes out.
const std::vector<std::string>& addressPageRequestHeaders();

// Creates (or empties) the file at `filePath` and fetches `url` into it.
// When the file cannot be created no request is sent; the error names the
// file as `shownPath`. A body longer than kMaxSavedPageBytes ends the fetch
// with an error once that much is stored. The file is closed also when the
// fetch fails.
void fetchPageToFile(HttpClient& client, const QString& url, const QString& filePath, const QString& shownPath);

// "Get " + the service's name in lower case + " to f:\myip.html".
QString fetchLogLine(const QString& serviceName);

// The text between the character after the first "green" and the first
// "</fon" of a line, by 1-based positions; nothing when the line holds no
// "green". Both searches are case-sensitive.
std::optional<QString> addressInLine(const QString& line);

// One "我的IP：" line per page line holding "green", in page order.
QStringList addressLogLines(const QStringList& pageLines);

}  // namespace tools
