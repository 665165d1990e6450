#pragma once
// The existence test of the watch cycle.

#include <QByteArray>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct stat;

namespace platform {

// What a look at a watched path can tell.
enum class Existence {
    Present,     // a plain file, links followed
    Missing,     // no such entry, a file where a folder should be, or another
                 // kind of entry than a plain file (a folder, a pipe, a device)
    CannotTell,  // this user has no right to look it up, or it cannot be
                 // looked up at all (a loop of links, an embedded NUL)
};

// Only "no such file", "not a folder" and a non-plain entry count as
// missing: a file the program has no right to look up is not missing, or
// one user's monitor would power the machine off over another member's
// private home. Where the name itself cannot be looked up, a listing of its
// folder that this user may read still decides. Never opens or reads the
// file itself, so a file that another process holds open or locked is
// present.
Existence fileExistence(const QByteArray& nativePath);
// Not missing: present, or cannot tell.
bool fileExists(const QByteArray& nativePath);

// The same test for many paths in a row, as one check makes them: paths of
// one folder that follow each other share that folder opened once, and a
// long run of them is looked up in one listing of the folder instead of one
// system call each. A name the listing does not show as a plain entry (not
// there, a link, a directory, an unknown type) is asked of the name itself,
// so the answers are those of fileExistence. It lives for one check only;
// nothing is kept from one check to the next.
class ExistenceTester {
public:
    ExistenceTester();
    ~ExistenceTester();
    ExistenceTester(const ExistenceTester&) = delete;
    ExistenceTester& operator=(const ExistenceTester&) = delete;

    Existence existence(const QByteArray& nativePath);
    bool exists(const QByteArray& nativePath);  // not missing
    // The same answer with what stat() says of a present file, for a caller
    // that compares it with an earlier look: always one stat of the name,
    // never the folder's listing. info.st_mode is 0 where the name itself
    // could not be looked up (the answer then came from its folder).
    Existence existence(const QByteArray& nativePath, struct stat& info);

    static constexpr int kTestsBeforeListing = 32;

private:
    struct Listing {
        std::string names;  // every name of the folder, one after the other
        std::unordered_map<std::string_view, unsigned char> types;
    };
    void readListing();
    Existence look(const QByteArray& nativePath, struct stat& info, bool mayList);

    QByteArray folder_;  // with its trailing separator
    int folderFd_ = -1;
    int testsInFolder_ = 0;
    bool listingTried_ = false;
    std::unique_ptr<Listing> listing_;
};

}  // namespace platform
