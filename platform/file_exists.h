#pragma once
// The existence test of the watch cycle.

#include <QByteArray>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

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
// one folder that follow each other share that folder opened once, and a
// long run of them is looked up in one listing of the folder instead of one
// system call each. A name the listing does not show as a plain entry (not
// there, a link, a directory, an unknown type) is asked of the name itself,
// so the answers are those of fileExists. It lives for one check only;
// nothing is kept from one check to the next.
class ExistenceTester {
public:
    ExistenceTester();
    ~ExistenceTester();
    ExistenceTester(const ExistenceTester&) = delete;
    ExistenceTester& operator=(const ExistenceTester&) = delete;

    bool exists(const QByteArray& nativePath);

    static constexpr int kTestsBeforeListing = 32;

private:
    struct Listing {
        std::string names;  // every name of the folder, one after the other
        std::unordered_map<std::string_view, unsigned char> types;
    };
    void readListing();

    QByteArray folder_;  // with its trailing separator
    int folderFd_ = -1;
    int testsInFolder_ = 0;
    bool listingTried_ = false;
    std::unique_ptr<Listing> listing_;
};

}  // namespace platform
