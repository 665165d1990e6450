/*
 * Turns bytes into lines in two steps: decode chooses the character set and yields text, then
 * splitLines cuts it. textLines does this for bytes in memory, while loadTextLines first reads a
 * bounded part of a file and afterwards drops a line the bound cut through. Nothing is kept
 * between calls.
 */
#include "tools/text_lines.h"

#include <QFile>
#include <QStringDecoder>
#include <stdexcept>

namespace tools {
namespace {

QString decode(const QByteArray& bytes)
{
    struct Mark {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
    };
    // No mark is the beginning of another, so their order does not matter.
    static const Mark marks[] = {
        {QByteArrayView("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
        {QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE},
        {QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE},
    };
    for (const Mark& mark : marks) {
        if (bytes.startsWith(mark.bytes)) {
            QStringDecoder decoder(mark.encoding, QStringConverter::Flag::Default);
            // The mark is sliced off so that it cannot end up in the first line.
            return decoder(QByteArrayView(bytes).sliced(mark.bytes.size()));
        }
    }
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Default);
    return decoder(bytes);
}

bool endsWithLineEnd(const QString& text) { return text.endsWith(u'\r') || text.endsWith(u'\n'); }

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines << text.mid(begin, i - begin);
        // Steps over the LF of a CR LF pair; otherwise "a\r\nb" would give an empty line between a
        // and b.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        begin = i + 1;
    }
    // Text ending in a line end adds no empty last line: "a\n" is one line, "a\n\n" is two.
    if (begin < text.size()) lines << text.mid(begin);
    return lines;
}

}  // namespace

QStringList textLines(const QByteArray& bytes) { return splitLines(decode(bytes)); }

QStringList loadTextLines(const QString& filePath, const QString& shownPath, qint64 maxBytes)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file \"" + shownPath.toStdString() + "\". " +
                                 file.errorString().toStdString());
    // One byte past the limit tells whether the file goes on.
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read file \"" + shownPath.toStdString() + "\". " +
                                 file.errorString().toStdString());
    const bool cut = bytes.size() > maxBytes;
    bytes.truncate(maxBytes);
    const QString text = decode(bytes);
    QStringList lines = splitLines(text);
    // With maxBytes 5, "ab\ncdef" is read as "ab\ncd" and only "ab" is returned. A cut right after
    // a line end removes nothing, since the last line is then whole.
    if (cut && !lines.isEmpty() && !endsWithLineEnd(text)) lines.removeLast();
    return lines;
}

}  // namespace tools
