#pragma once
// Starts programs detached from an argument vector, never through a shell,
// and does not wait for them. QUENVARD_LAUNCH=record:FILE records each launch
// as one line of FILE instead (a JSON array of the arguments) and starts
// nothing; any other value than unset or record:FILE is refused, so a typo in
// the record setting can never start a real program.

#include <QStringList>

namespace platform {

// The program is argv[0], looked up on PATH. Whether it started is not
// reported: the callers do not look at it. Throws std::runtime_error for a
// refused QUENVARD_LAUNCH or an unwritable record file.
void launchDetached(const QStringList& argv);

// The line a launch writes to the record file.
QString launchRecordLine(const QStringList& argv);

}  // namespace platform
