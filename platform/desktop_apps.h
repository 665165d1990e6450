#pragma once
// Which program the desktop uses to edit text or to open a file, as an
// argument vector for platform::launchDetached. Follows the freedesktop.org
// rules: the default application of a type comes from mimeapps.list, its
// command line from the Exec key of its desktop entry.

#include <QString>
#include <QStringList>

namespace platform {

// The desktop's text editor on `file`: the default application for
// text/plain (one that runs in a terminal does not count, nothing would
// show it). Without one, `file` is opened with its default application.
QStringList textEditorCommand(const QString& file);

// Opens `target` (a path or a URL) with the default application for its type.
QStringList openWithDefaultCommand(const QString& target);

// The Exec value of a desktop entry as an argument vector for one file:
// quoting and escapes undone, %f %F %u %U replaced by the file (appended
// when the line names no file), other field codes dropped, %% kept as %.
// Empty when the line cannot be parsed (an unclosed quote).
QStringList desktopExecCommand(const QString& exec, const QString& file);

// The desktop-entry ids listed as defaults for a MIME type, in the order
// the mimeapps.list files are searched (user configuration first).
QStringList defaultApplicationIds(const QString& mimeType);

}  // namespace platform
