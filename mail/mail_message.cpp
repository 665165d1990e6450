#include "mail/mail_message.h"

#include <QRandomGenerator>

#include "mail/mime_encoding.h"

namespace mail {
namespace {

const std::string kFallbackCharset = "utf-8";

// Each text goes out in the message's character set where that set carries
// it, else in UTF-8: one character Big5 cannot carry sends that part (the
// subject, the body, a display name) in UTF-8 and leaves the others as
// they are.
std::string charsetFor(const QString& text, const std::string& charset)
{
    return encodeText(text, charset) ? charset : kFallbackCharset;
}

// Line ends inside a one-line field would start a new header line: they
// become blanks, as unfolding would make them.
QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

std::vector<std::string> splitAtBlanks(const QString& text)
{
    std::vector<std::string> words;
    for (const QString& word : text.split(QLatin1Char(' '))) words.push_back(word.toStdString());
    return words;
}

// Unstructured text: as it stands when it is plain ASCII that folds into
// lines of a sane length, otherwise encoded words.
std::vector<std::string> textWords(const QString& text, const std::string& charset)
{
    if (isPlainHeaderText(text)) {
        std::vector<std::string> words = splitAtBlanks(text);
        bool foldable = true;
        for (const std::string& word : words) foldable = foldable && word.size() <= 900;
        if (foldable) return words;
    }
    return encodedWords(text, charsetFor(text, charset));
}

std::vector<std::string> phraseWords(const QString& name, const std::string& charset)
{
    if (!isPlainHeaderText(name)) return encodedWords(name, charsetFor(name, charset));
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    bool needsQuotes = false;
    for (const QChar c : name) needsQuotes = needsQuotes || specials.contains(c);
    if (!needsQuotes) return splitAtBlanks(name);
    QString quoted = name;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return splitAtBlanks(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

void appendAddressWords(std::vector<std::string>& words, const MailAddress& address, const std::string& charset)
{
    const std::string bare = address.address.toStdString();
    if (address.name.isEmpty()) {
        words.push_back(bare);
        return;
    }
    for (std::string& word : phraseWords(address.name, charset)) words.push_back(std::move(word));
    words.push_back("<" + bare + ">");
}

std::string messageId(const QDateTime& date, const std::string& hostName)
{
    const quint64 nonce = QRandomGenerator::global()->generate64();
    return "<" + date.toUTC().toString(QStringLiteral("yyyyMMddhhmmsszzz")).toStdString() + "." +
           QString::number(nonce, 16).toStdString() + "@" + hostName + ">";
}

}  // namespace

std::string MailMessage::envelopeFrom() const { return from.address.toStdString(); }

std::vector<std::string> MailMessage::envelopeRecipients() const
{
    std::vector<std::string> out;
    for (const MailAddress& recipient : recipients) out.push_back(recipient.address.toStdString());
    return out;
}

ComposedMessage MailMessage::compose(const QDateTime& date, const std::string& hostName) const
{
    ComposedMessage out;
    out.charset = charsetFor(body, charset);
    const std::string& cs = charset;

    std::vector<std::string> fromWords;
    appendAddressWords(fromWords, from, cs);
    std::vector<std::string> toWords;
    for (size_t i = 0; i < recipients.size(); ++i) {
        appendAddressWords(toWords, recipients[i], cs);
        if (i + 1 < recipients.size()) toWords.back() += ",";
    }

    std::string& m = out.bytes;
    m += foldedHeader("From", fromWords);
    if (!toWords.empty()) m += foldedHeader("To", toWords);
    m += foldedHeader("Subject", textWords(oneLine(subject), cs));
    m += "Date: " + date.toString(Qt::RFC2822Date).toStdString() + "\r\n";
    m += "Message-ID: " + messageId(date, hostName) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=\"" + out.charset + "\"\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n";
    m += "Priority: urgent\r\n";
    m += "X-Priority: 1\r\n";
    m += "Importance: high\r\n";
    m += "\r\n";
    m += quotedPrintable(*encodeText(body, out.charset));
    return out;
}

}  // namespace mail
