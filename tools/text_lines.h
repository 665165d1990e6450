#pragma once
// A text file as a list of lines: a byte-order mark selects UTF-8, UTF-16 LE
// or UTF-16 BE; without one the bytes are read in the locale's character set.
// A line ends at CR, LF or CR LF; a last line without an end still counts.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tools {

QStringList textLines(const QByteArray& bytes);

// Reads the first maxBytes of the file at filePath; of a longer file, a
// last line cut by the limit is left out. A missing or unreadable file
// throws std::runtime_error naming it as shownPath.
QStringList loadTextLines(const QString& filePath, const QString& shownPath, qint64 maxBytes);

}  // namespace tools
