#pragma once
// The pieces of a mail message's wire form: text in a named character set,
// quoted-printable bodies, encoded words for header text and header folding.

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// The text in the named character set ("big5", "utf-8"); nothing when the
// set cannot carry every character of it. Big5 is the standard one a mail
// reader decodes: no code-page-950 additions, no user-defined characters.
std::optional<std::string> encodeText(const QString& text, const std::string& charset);

std::string base64(std::string_view bytes);

// Quoted-printable with every line break of the input (CR LF, LF or CR) kept
// as a hard line break, and soft breaks so that no line passes 76 characters.
std::string quotedPrintable(std::string_view bytes);

// True when the text is printable ASCII (blanks included) and so can stand in
// a header field as it is.
bool isPlainHeaderText(const QString& text);

// The text as encoded words ("=?charset?B?...?="), each short enough for a
// header line of its own and never splitting a character. The text must be
// encodable in the character set.
std::vector<std::string> encodedWords(const QString& text, const std::string& charset);

// "Name: " + the words separated by one blank, folded onto continuation lines
// (CR LF and a blank) so that lines stay within 78 characters wherever a
// blank allows it. Ends with CR LF.
std::string foldedHeader(std::string_view name, const std::vector<std::string>& words);

}  // namespace mail
