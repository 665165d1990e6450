/*
 * Builds the console's log lines, the lines sent to clients and the readable form of received
 * bytes. Functions that stamp a moment format both halves from a single platform::now(), so
 * midnight cannot fall between the date and the time. Received bytes are cut at NUL before they
 * are decoded, once for a single line and line by line for a piece. Nothing here keeps state
 * between calls.
 */
#include "tcp/console_texts.h"

#include <QDateTime>

#include "platform/date_time_text.h"
#include "tcp/log_budget.h"

namespace tcp {

QString greeting(const QString& peer) { return QStringLiteral("chinese中文") + peer + QStringLiteral("連線"); }

QString answer(const QString& peer) { return QStringLiteral("Welcome歡迎") + peer + QStringLiteral(" 連線"); }

QString serverStartLine()
{
    // The date comes first here with nothing added before the time; the accept, gone, refused and
    // stop lines put the time first and a fullwidth comma between the two.
    const QDateTime at = platform::now();
    return QStringLiteral(">") + platform::dateText(at) + platform::timeText(at) + QStringLiteral("，") +
           QStringLiteral("啟動伺服器：");
}

QString acceptLine(const QString& peer)
{
    const QDateTime at = platform::now();
    return peer + QStringLiteral(" 連線: ") + platform::timeText(at) + QStringLiteral("，") + platform::dateText(at);
}

QString goneLine(const QString& peer)
{
    const QDateTime at = platform::now();
    return peer + QStringLiteral(" 斷線: ") + platform::timeText(at) + QStringLiteral("，") + platform::dateText(at);
}

QString refusedLine(const QString& peer)
{
    const QDateTime at = platform::now();
    return peer + QStringLiteral(" 拒絕連線（連線已滿）: ") + platform::timeText(at) + QStringLiteral("，") +
           platform::dateText(at);
}

QString serverStopLine()
{
    const QDateTime at = platform::now();
    return QStringLiteral("關閉伺服器：") + platform::timeText(at) + QStringLiteral("，") + platform::dateText(at);
}

QString endpointLine(const QString& localAddress, const QString& host, quint16 port)
{
    // The console never asks for a local port, so the system picks one and
    // the line names the requested one: 0.
    const QDateTime at = platform::now();
    return QStringLiteral(">") + platform::dateText(at) + platform::timeText(at) + QStringLiteral(" ") +
           localAddress + QStringLiteral(":0-->") + host + QStringLiteral(":") + QString::number(port);
}

QString clientDisconnectLine()
{
    const QDateTime at = platform::now();
    return QStringLiteral("Client斷線，") + platform::timeText(at) + QStringLiteral("，") + platform::dateText(at);
}

QString droppedBytesLine(const QString& source, uint64_t count)
{
    // An empty source gives no prefix at all, so the line does not start with a stray blank.
    const QString prefix = source.isEmpty() ? QString() : source + QStringLiteral(" ");
    return prefix + QStringLiteral("超過每秒 ") + QString::number(kLogBytesPerSecond) +
           QStringLiteral(" 位元組的紀錄上限，略過 ") + QString::number(count) + QStringLiteral(" 位元組");
}

QString droppedLinesLine(uint64_t count)
{
    return QStringLiteral("紀錄過多，略過 ") + QString::number(count) + QStringLiteral(" 行");
}

QString receivedLineText(std::string_view bytes)
{
    const size_t end = bytes.find('\0');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString receivedPieceText(std::string_view bytes)
{
    // Each line of a piece stands on its own: a NUL cuts the rest of its
    // line, and the lines after it still show.
    std::string kept;
    kept.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t lineEnd = bytes.find('\n');
        const std::string_view line = bytes.substr(0, lineEnd);
        // Each pass removes at least one byte, the line end included, and a last line without an
        // end takes all the rest, so the loop ends.
        bytes.remove_prefix(lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1);
        const size_t nul = line.find('\0');
        // Without a NUL, nul is npos and the whole line stays. "ab", NUL, "cd\r\nef" becomes
        // "ab\nef": the cut takes the CR along, and the line end is put back below.
        kept.append(line.substr(0, nul));
        if (lineEnd != std::string_view::npos) kept.push_back('\n');
    }
    QString text = QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace tcp
