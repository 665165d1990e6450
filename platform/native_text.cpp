/*
 * Converts between raw bytes and QString with a strict UTF-8 decoder of its own, because Qt's
 * conversion would replace what it cannot decode. Reading walks the bytes sequence by sequence and
 * stores each undecodable byte as one lone low surrogate. Writing looks for those units, turns
 * each back into its byte and encodes the text between them as ordinary UTF-8.
 */
#include "platform/native_text.h"

namespace platform {
namespace {

// Byte 0xE9 is carried as 0xDC00 + 0xE9 = U+DCE9. ASCII bytes always decode, so escapes start at
// 0xDC80.
constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at data[i], 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are invalid).
int validSequenceLength(const unsigned char* data, qsizetype size, qsizetype i, char32_t& codePoint)
{
    const unsigned char lead = data[i];
    int length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > size) return 0;
    for (int k = 1; k < length; ++k) {
        if ((data[i + k] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (data[i + k] & 0x3F);
    }
    // The bytes C0 AF decode to 0x2F, below the two-byte minimum 0x80, and are rejected as
    // overlong.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// A coarse test: a real character can match too, as U+10080 is the pair D800 DC80. The loop in
// nativeFromText tells them apart.
bool holdsEscapes(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF) return true;
    return false;
}

}  // namespace

QString textFromNative(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t codePoint = 0;
        const int length = validSequenceLength(data, size, i, codePoint);
        if (length == 0) {
            text += QChar(char16_t(kEscapeBase + data[i]));
            // Only one byte is skipped, so a valid sequence starting right after the bad byte is
            // still found.
            ++i;
            continue;
        }
        if (codePoint < 0x10000) {
            text += QChar(char16_t(codePoint));
        } else {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        }
        i += length;
    }
    return text;
}

QByteArray nativeFromText(const QString& text)
{
    if (!holdsEscapes(text)) return text.toUtf8();
    QByteArray bytes;
    // One UTF-16 unit needs at most three bytes of UTF-8; a pair needs four for its two units.
    bytes.reserve(text.size() * 3);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF) continue;
        // A lone low surrogate in this range is an escaped byte; one that
        // follows a high surrogate is half of a real character.
        if (i > 0 && QChar::isHighSurrogate(text[i - 1].unicode())) continue;
        // The text since the last escape is encoded without the escape itself, which toUtf8 would
        // replace.
        bytes += QStringView(text).mid(runStart, i - runStart).toUtf8();
        bytes += char(c - kEscapeBase);
        runStart = i + 1;
    }
    bytes += QStringView(text).mid(runStart).toUtf8();
    return bytes;
}

}  // namespace platform
