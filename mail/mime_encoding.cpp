/*
 * Turns Unicode text into the ASCII forms a mail can carry: quoted-printable for bodies, base64
 * encoded words and folded lines for headers. encodeText does the character set conversion and
 * gives nothing when the set cannot carry the text, which lets a caller choose another set.
 * encodedWords converts character by character, whereas quotedPrintable and base64 work on bytes
 * already converted. foldedHeader takes words that are ready and only decides where the lines
 * break.
 */
#include "mail/mime_encoding.h"

#include <cerrno>
#include <iconv.h>

namespace mail {
namespace {

bool isUtf8(const std::string& charset)
{
    return charset == "utf-8" || charset == "UTF-8" || charset == "utf8";
}

// Owns one iconv handle from UTF-8 to the given set. Copying is ruled out because two owners would
// close the same handle. valid() must be true before convert is called.
class Converter {
public:
    explicit Converter(const std::string& charset) : handle_(iconv_open(charset.c_str(), "UTF-8")) {}
    ~Converter()
    {
        if (valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> convert(const QByteArray& utf8)
    {
        // Puts the handle back into its initial state, so that nothing of an earlier conversion,
        // even a failed one, affects this one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char buffer[1024];
        char* in = const_cast<char*>(utf8.constData());
        size_t inLeft = static_cast<size_t>(utf8.size());
        // Each round fills the buffer at most once. E2BIG only says that the buffer is full: its
        // content has been saved and iconv has moved in and inLeft forward, so the loop goes on.
        // Other errors mean a character the set lacks or broken input, and the whole text is given
        // up.
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // Sets that work with shift states may need closing bytes; this call without input writes
        // them.
        iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        return out;
    }

private:
    iconv_t handle_;
};

const char kHex[] = "0123456789ABCDEF";

bool isBig5(const std::string& charset)
{
    return charset == "big5" || charset == "BIG5" || charset == "Big5";
}

// Characters glibc's Big5 table maps to byte pairs that standard Big5 (the
// table mail readers decode with) gives to a look-alike: "～" would arrive
// as "∼", "‧" as "•", "￥" as "¥".
bool hasBig5LookAlike(const QString& text)
{
    static const char16_t lookAlikes[] = {0x00AF, 0x2027, 0x2215, 0x2295, 0x2299, 0xFE51,
                                          0xFE68, 0xFF5E, 0xFFE0, 0xFFE1, 0xFFE5};
    for (const QChar c : text)
        for (const char16_t lookAlike : lookAlikes)
            if (c.unicode() == lookAlike) return true;
    return false;
}

// True when every byte pair lies in standard Big5: A140-A3BF symbols,
// A440-C67E and C940-F9D5 characters. glibc also writes the code-page-950
// additions (the euro at A3E1, 恒 裏 碁 銹 墻 嫺 粧 and the box drawing at
// F9D6-F9FE) and user-defined pairs (C6A1-C8FE): labelled big5, a standard
// reader cannot decode them and garbles the character after them too.
bool inStandardBig5(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) continue;
        if (i + 1 == bytes.size()) return false;
        // The second byte is consumed together with the first, since it may itself lie below 0x80
        // and would otherwise be taken for an ASCII character. For 中 the pair is A4A4, which lies
        // in the second range.
        const unsigned pair = lead << 8 | static_cast<unsigned char>(bytes[++i]);
        if (!((pair >= 0xA140 && pair <= 0xA3BF) || (pair >= 0xA440 && pair <= 0xC67E) ||
              (pair >= 0xC940 && pair <= 0xF9D5)))
            return false;
    }
    return true;
}

}  // namespace

// Nothing is returned both for a set iconv does not know and for a text the set cannot carry;
// UTF-8 skips iconv altogether.
std::optional<std::string> encodeText(const QString& text, const std::string& charset)
{
    const QByteArray utf8 = text.toUtf8();
    if (isUtf8(charset)) return utf8.toStdString();
    Converter converter(charset);
    if (!converter.valid()) return std::nullopt;
    // Tested on the characters, because the bytes they turn into can be valid standard Big5 and
    // would pass the later check.
    if (isBig5(charset) && hasBig5LookAlike(text)) return std::nullopt;
    std::optional<std::string> bytes = converter.convert(utf8);
    if (bytes && isBig5(charset) && !inStandardBig5(*bytes)) return std::nullopt;
    return bytes;
}

std::string base64(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

std::string quotedPrintable(std::string_view bytes)
{
    std::string out;
    size_t lineLength = 0;
    const auto put = [&](std::string_view token) {
        // At 75 characters there is still room for the "=" of a soft line break within the 76 that
        // quoted-printable allows. Tokens are put whole, so a break never falls inside an "=3D".
        if (lineLength + token.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += token;
        lineLength += token.size();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF each become one CR LF; skipping the LF here keeps a
            // pair from giving two line ends.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            out += "\r\n";
            lineLength = 0;
            continue;
        }
        // A blank at the end of a line is written as =20 or =09, because mail transport may strip
        // it there and a reader must ignore it.
        const bool lineEndsHere = i + 1 == bytes.size() || bytes[i + 1] == '\r' || bytes[i + 1] == '\n';
        const bool blank = c == ' ' || c == '\t';
        if ((c >= 33 && c <= 126 && c != '=') || (blank && !lineEndsHere)) {
            put(std::string_view(reinterpret_cast<const char*>(&bytes[i]), 1));
        } else {
            const char token[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            put(std::string_view(token, 3));
        }
    }
    return out;
}

bool isPlainHeaderText(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// Base64 makes 4 characters of 3 bytes, so the byte limit is a multiple of 3. For big5 it is (66 -
// 7 - 4) / 4 * 3 = 39 bytes, which give 52 characters of base64 and a word of 63. An empty text
// gives no words.
std::vector<std::string> encodedWords(const QString& text, const std::string& charset)
{
    // A word of at most 66 characters: "=?" charset "?B?" base64 "?=".
    const size_t maxBytes = (66 - 7 - charset.size()) / 4 * 3;
    std::vector<std::string> words;
    std::string chunk;
    const auto flush = [&] {
        if (!chunk.empty()) words.push_back("=?" + charset + "?B?" + base64(chunk) + "?=");
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one character, since neither half can be converted alone.
        // Chunks are flushed only between characters, because each encoded word must decode by
        // itself.
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // A character the set cannot carry becomes "?" here; callers avoid that by choosing a set
        // that carries the whole text.
        const std::string bytes = encodeText(text.mid(i, width), charset).value_or("?");
        if (chunk.size() + bytes.size() > maxBytes) flush();
        chunk += bytes;
        i += width;
    }
    flush();
    return words;
}

std::string foldedHeader(std::string_view name, const std::vector<std::string>& words)
{
    std::string out(name);
    out += ':';
    size_t lineLength = out.size();
    bool lineHasWord = false;
    for (const std::string& word : words) {
        // The blank added below both separates words and marks a folded line as a continuation.
        // The first word stays beside the field name however long it is, so no line holds the name
        // alone; a later word that is too long gets a line of its own and is not split.
        if (lineHasWord && lineLength + 1 + word.size() > 78) {
            out += "\r\n";
            lineLength = 0;
        }
        out += ' ';
        out += word;
        lineLength += 1 + word.size();
        lineHasWord = true;
    }
    out += "\r\n";
    return out;
}

}  // namespace mail
