#pragma once
// The existence test of the watch cycle.

#include <QByteArray>

namespace platform {

// Present when the path names an existing entry that is not a directory,
// links followed. Missing for no such entry, a bad path (an empty name, an
// embedded NUL, a name too long, a loop of links, a file where a folder
// should be) or a directory. On any other error (no right to look, for
// example) present exactly when a listing of its folder finds it as a
// non-directory. Never opens or reads the file itself, so a file that another
// process holds open or locked counts as present.
bool fileExists(const QByteArray& nativePath);

}  // namespace platform
