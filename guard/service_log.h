#pragma once
// quenvard-guardd's own lines, on standard error (the journal under its
// unit). While the service holds the opens of a file system its lines wait
// in memory: a journal that rotates its file then would wait on us while we
// wait on it. Whatever waits is written when the hold ends, and on the way
// out.

#include <string>
#include <vector>

namespace guard {

// Paths and command lines come from other users: every byte that is not
// printable (a line end would forge a line) and the backslash are written
// as \xNN.
std::string escapedForLog(const std::string& text);

class ServiceLog {
public:
    void note(const std::string& line);
    // Writes what waits unless holding.
    void writeWhenFree(bool holding);
    bool waiting() const { return !waiting_.empty(); }

private:
    std::vector<std::string> waiting_;
    size_t dropped_ = 0;
};

}  // namespace guard
