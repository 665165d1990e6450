/*
 * Builds the terminal's copy of a log entry one UTF-16 unit at a time; surrogate halves lie above
 * 0x9F and pass unchanged.
 */
#include "app/log_copy.h"

namespace app {

QByteArray standardOutputLine(const QString& entry)
{
    QString shown;
    shown.reserve(entry.size() + 1);
    for (const QChar c : entry) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || (u >= 0x20 && u < 0x7F) || u > 0x9F) shown += c;
        else if (u == u'\r') shown += QStringLiteral("\\r");
        else if (u < 0x80) shown += QString::asprintf("\\x%02X", unsigned(u));
        else shown += QString::asprintf("\\u%04X", unsigned(u));
    }
    shown += QLatin1Char('\n');
    return shown.toUtf8();
}

}  // namespace app
