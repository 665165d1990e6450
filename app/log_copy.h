#pragma once
// The standard-output copy of an activity-log entry. Entries carry text from
// outside (a mail server's or a TCP peer's reply, a file name): a control
// character must reach the terminal as text, never as a command to it.

#include <QByteArray>
#include <QString>

namespace app {

// The entry as UTF-8 and a line feed. Every control character but tab and
// line feed (an entry's own line ends span lines) is shown escaped: CR as
// \r, the others as \xHH (C0 and DEL) or \u00HH (C1).
QByteArray standardOutputLine(const QString& entry);

}  // namespace app
