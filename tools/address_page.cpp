/*
 * Downloads the address page into a file and picks the address text out of page lines. The URL and
 * header lines built here are meant for fetchPageToFile, which streams the body from an HttpClient
 * to disk piece by piece under a size cap. Reading the address back is a separate step:
 * addressLogLines works on lines its caller supplies and keeps those for which addressInLine
 * returns a value.
 */
#include "tools/address_page.h"

#include <QFile>
#include <algorithm>
#include <string>

#include "platform/environment_settings.h"

namespace tools {

QString addressPageUrl()
{
    return platform::readSetting(platform::kAddressPageSetting).value_or(kDefaultAddressPageUrl);
}

const std::vector<std::string>& addressPageRequestHeaders()
{
    static const std::vector<std::string> headers{
        "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 6.0; pt-BR; rv:1.9.1.2) Gecko/20090729 Firefox/3.5.2 (.NET "
        "CLR 3.5.30729)",
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
        "Accept-Language: pt-br,pt;q=0.8,en-us;q=0.5,en;q=0.3",
        "Content-Encoding: gzip,deflate",
        "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7",
        "Content-Type: application/x-www-form-urlencoded",
    };
    return headers;
}

void fetchPageToFile(HttpClient& client, const QString& url, const QString& filePath, const QString& shownPath)
{
    QFile file(filePath);
    // Truncation comes before the request, so a fetch that fails later leaves an empty or partial
    // file and not the previous page.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("Cannot create file \"" + shownPath.toStdString() + "\". " +
                                 file.errorString().toStdString());
    qint64 stored = 0;
    bool tooLong = false;
    try {
        client.get(url.toStdString(), addressPageRequestHeaders(), [&](std::string_view bytes) {
            // Writes only what still fits: with 16777000 bytes stored, a piece of 1000 writes 216
            // and sets tooLong. A body of exactly 16777216 bytes passes.
            const qint64 size = std::min(static_cast<qint64>(bytes.size()), kMaxSavedPageBytes - stored);
            if (file.write(bytes.data(), size) != size) return false;
            stored += size;
            tooLong = size < static_cast<qint64>(bytes.size());
            return !tooLong;
        });
    } catch (const HttpError&) {
        // The client throws HttpError for any stopped fetch; tooLong tells the size limit from a
        // failed write or transfer.
        if (!tooLong) throw;
        throw HttpError("The page " + url.toStdString() + " is longer than " + std::to_string(kMaxSavedPageBytes) +
                        " bytes; its first " + std::to_string(kMaxSavedPageBytes) + " bytes are stored.");
    }
}

QString fetchLogLine(const QString& serviceName)
{
    return QStringLiteral("Get ") + serviceName.toLower() + QStringLiteral(" to ") + kSavedPagePath;
}

std::optional<QString> addressInLine(const QString& line)
{
    const qsizetype g = line.indexOf(QStringLiteral("green")) + 1;  // 1-based, 0 when absent
    if (g == 0) return std::nullopt;
    const qsizetype f = line.indexOf(QStringLiteral("</fon")) + 1;
    const qsizetype start = g + 6;
    const qsizetype length = f - g - 6;
    // A missing "</fon", or one before "green", makes length negative. The result is then an empty
    // string, not nullopt, so addressLogLines still adds a line holding just its label.
    if (start > line.size() || length < 1) return QString();
    return line.mid(start - 1, length);  // mid stops at the end of the line
}

QStringList addressLogLines(const QStringList& pageLines)
{
    QStringList lines;
    for (const QString& line : pageLines)
        if (const auto address = addressInLine(line)) lines << QStringLiteral("我的IP：") + *address;
    return lines;
}

}  // namespace tools
