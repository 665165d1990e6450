/*
 * Converts memo text between the window's LF form and the stored CR LF form.
 */
#include "settings/settings_fields.h"

#include <QRegularExpression>
#include <QStringList>

namespace settings {

QString memoLinesText(const QString& plainText)
{
    if (plainText.isEmpty()) return QString();
    QString text;
    // "a\nb" becomes "a\r\nb\r\n".
    for (const QString& line : plainText.split(QLatin1Char('\n'))) text += line + QStringLiteral("\r\n");
    return text;
}

QString memoPlainText(const QString& linesText)
{
    // CR LF is tried first, so the pair counts as one break.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = linesText.split(lineBreak);
    // The closing break leaves one empty piece, dropped here; further blank lines stay.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace settings
