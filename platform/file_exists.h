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

// The same test for many paths in a row, as one check makes them: paths of
// one folder that follow each other share that folder opened once, so each
// test looks up the name alone. It lives for one check only; nothing is kept
// from one check to the next.
class ExistenceTester {
public:
    ExistenceTester() = default;
    ~ExistenceTester();
    ExistenceTester(const ExistenceTester&) = delete;
    ExistenceTester& operator=(const ExistenceTester&) = delete;

    bool exists(const QByteArray& nativePath);

private:
    QByteArray folder_;  // with its trailing separator
    int folderFd_ = -1;
};

}  // namespace platform
