#include "tcp/console_texts.h"

#include <QDateTime>

#include "platform/date_time_text.h"

namespace tcp {

QString greeting(const QString& peer) { return QStringLiteral("chinese中文") + peer + QStringLiteral("連線"); }

QString answer(const QString& peer) { return QStringLiteral("Welcome歡迎") + peer + QStringLiteral(" 連線"); }

QString serverStartLine()
{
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

QString receivedLineText(std::string_view bytes)
{
    const size_t end = bytes.find('\0');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString receivedPieceText(std::string_view bytes)
{
    QString text = receivedLineText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace tcp
