#pragma once
// Every text the TCP console logs, sends or shows. Log lines that carry the
// date and the time read the clock once, so both halves name one moment.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace tcp {

// Boxes and the client's state panel.
inline const QString kServerAlreadyStarted = QStringLiteral("伺服器已經啟動");
inline const QString kServerAlreadyStopped = QStringLiteral("伺服器已經關閉");
inline const QString kCannotConnect = QStringLiteral("無法與伺服器連線");
inline const QString kNotConnectedState = QStringLiteral("未連接伺服器");
inline const QString kConnectedState = QStringLiteral("已連接伺服器");

// Lines the server sends (each followed by CR LF on the wire).
QString greeting(const QString& peer);  // "chinese中文" + peer + "連線"
QString answer(const QString& peer);    // "Welcome歡迎" + peer + " 連線"
inline constexpr std::string_view kShutdownNotice = "Attention! Server going to shutdown!";

// Server log lines.
QString serverStartLine();
QString acceptLine(const QString& peer);
QString goneLine(const QString& peer);
// A client closed at once because the server is full.
QString refusedLine(const QString& peer);
QString serverStopLine();

// Client log lines.
inline const QString kOpenedLine = QStringLiteral("已連上伺服器");
inline const QString kConfirmLine = kConnectedState;
inline const QString kClosedLine = QStringLiteral("伺服器已斷線");
QString endpointLine(const QString& localAddress, const QString& host, quint16 port);
QString clientDisconnectLine();

// Received bytes past the log's budget per second, dropped, as one line;
// source names the client that sent them (empty: the console's own client).
QString droppedBytesLine(const QString& source, uint64_t count);
// Handed-over lines the log could not keep up with, dropped.
QString droppedLinesLine(uint64_t count);

// The text a received line stands for in the log: UTF-8, where a byte that
// does not decode shows as U+FFFD; it ends at a NUL byte, where the log's
// text ends.
QString receivedLineText(std::string_view bytes);
// The text of a piece the client received, as above line by line: a NUL
// cuts only the rest of its own line. CR LF line ends show as plain ones.
QString receivedPieceText(std::string_view bytes);

}  // namespace tcp
