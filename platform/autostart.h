#pragma once
// Start at login: the XDG autostart entry that really starts the program
// (the Run value in the hive is written by start-up beside it).

#include <QString>
#include <stdexcept>

namespace platform {

class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// QUENVARD_AUTOSTART_DIR, else /etc/xdg/autostart where writable, else the
// user's own autostart folder.
QString autostartFolder();
QString autostartEntryPath();
// The entry's text for an executable path, with the path quoted and escaped
// as desktop entries require, so blanks and quotes in it stay one argument.
QString autostartEntryText(const QString& executable);
// Writes the entry atomically; false with nothing changed when it cannot.
// AutostartError, with nothing written, for a path holding a control
// character (a line break above all), which no entry can name.
bool writeAutostartEntry(const QString& executable);

// Where make install puts the program (PREFIX/bin, fixed when it is built).
QString installedProgramFolder();
// Why this executable must not be started at login, or the empty text. Only
// the installed program is: in the install folder, owned by root, and
// changeable by nobody else. A build or a copy elsewhere never becomes an
// entry, so it can neither replace the machine-wide entry nor hide it. Nor
// does a user's own entry hide the machine-wide one where that exists.
QString autostartRefusal(const QString& executable, const QString& installFolder = installedProgramFolder());

}  // namespace platform
