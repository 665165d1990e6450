/*
 * Splits the text of an address field into entries and each entry into display name and bare
 * address. parseAddressList finds the separators that count and hands each entry to parseAddress,
 * which undoes the quoting that the splitting left in place. Control characters are refused on the
 * whole entry, before it is taken apart. The form of the address itself, such as the presence of
 * an "@", is not checked.
 */
#include "mail/mail_address.h"

namespace mail {
namespace {

// Only the space character is dropped. A tab is a control character, which the parsers refuse
// before they trim.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
    return text.mid(begin, end - begin);
}

// Writes control characters as escapes, so that the error text stays on one line: a line feed
// becomes \n, the character 1 becomes \x01.
QString visible(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}

void refuseControlCharacters(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw AddressError("Address with control characters refused: " + visible(text).toStdString());
}

QString unquoted(QString name)
{
    name = trimBlanks(name);
    // The size test keeps a lone quote from being taken for both the opening and the closing one.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
        name.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        name.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return name;
}

// A Chinese input method types the full-width "，" and "；" where "," and
// ";" are meant.
bool isSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char(';') || c == QChar(0xFF0C) || c == QChar(0xFF1B);
}

}  // namespace

MailAddress parseAddress(const QString& text)
{
    refuseControlCharacters(text);
    const QString entry = trimBlanks(text);
    MailAddress result;
    // The last "<" is taken because a quoted name may hold one itself: "a<b" <x@y> gives the
    // address x@y.
    const qsizetype open = entry.lastIndexOf(QLatin1Char('<'));
    if (open >= 0) {
        const qsizetype close = entry.indexOf(QLatin1Char('>'), open);
        if (close < 0) throw AddressError("Address without closing bracket: " + entry.toStdString());
        result.name = unquoted(entry.left(open));
        result.address = trimBlanks(entry.mid(open + 1, close - open - 1));
    } else if (entry.endsWith(QLatin1Char(')')) && entry.contains(QLatin1Char('('))) {
        // "address (name)", the older form
        const qsizetype comment = entry.indexOf(QLatin1Char('('));
        result.address = trimBlanks(entry.left(comment));
        // The 2 stands for the two parentheses. In "x@y (Ann)" the opening one is at 4 and the
        // size is 9, so 3 characters are taken from position 5: Ann.
        result.name = trimBlanks(entry.mid(comment + 1, entry.size() - comment - 2));
    } else {
        result.address = entry;
    }
    // What still gets here is a ">" without any "<" in the entry, as in "a@b>".
    if (result.address.contains(QLatin1Char('<')) || result.address.contains(QLatin1Char('>')))
        throw AddressError("Address with stray brackets refused: " + entry.toStdString());
    return result;
}

std::vector<MailAddress> parseAddressList(const QString& text)
{
    std::vector<MailAddress> list;
    QString entry;
    bool inQuotes = false;
    int parentheses = 0;
    const auto take = [&] {
        refuseControlCharacters(entry);
        if (!trimBlanks(entry).isEmpty()) list.push_back(parseAddress(entry));
        entry.clear();
    };
    // Quotes and parentheses protect the separators inside them: "Li, Ann" <a@b>; c@d gives two
    // entries, not three. When one is left open, the rest of the text belongs to the same entry.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The escaped character is copied without being looked at, so that an escaped quote does
        // not end the quoted part. The backslash is kept for unquoted to remove.
        if (c == QLatin1Char('\\') && inQuotes && i + 1 < text.size()) {
            entry += c;
            entry += text[++i];
            continue;
        }
        if (c == QLatin1Char('"') && parentheses == 0) inQuotes = !inQuotes;
        else if (c == QLatin1Char('(') && !inQuotes) ++parentheses;
        else if (c == QLatin1Char(')') && !inQuotes && parentheses > 0) --parentheses;
        else if (isSeparator(c) && !inQuotes && parentheses == 0) {
            take();
            continue;
        }
        entry += c;
    }
    // The last entry has no separator behind it to trigger this.
    take();
    return list;
}

}  // namespace mail
