#pragma once
// Replaces a file's contents in one step: readers see the old contents or
// the new, never a part. The new contents go to a temp file beside it that
// is renamed over the old one. Nothing is synced to disk: this is for files
// that are written again every few seconds (a sync each time would wake the
// disk for nothing); for a file that must survive a power cut, use QSaveFile.

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace platform {

class ReplaceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file gets mode 0644 (less the umask): it is meant for other readers.
// Throws ReplaceFileError with the reason; the old file is then untouched.
void replaceFile(const QString& path, const QByteArray& contents);

}  // namespace platform
