#pragma once
// Whether a bait's content was destroyed while its name stayed: an encryptor
// that overwrites files in place, or a wiper. A fingerprint is taken of each
// bait when the watch list is built and after every ordinary change; a later
// change is judged against it.
//
// Plain C++ and libmagic, nothing of Qt (the library quenvard_content), so
// the guard service can judge a write with the very same rule. Safe to call from any thread: each
// thread has a libmagic handle of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

struct stat;

namespace content {

// The bytes looked at: the head of the file.
inline constexpr size_t kHeadBytes = 64 * 1024;
// Within the head, the first block on its own: an encryptor that does only
// the first blocks of a long file leaves the rest of the head as it was.
inline constexpr size_t kLeadBytes = 4 * 1024;
// Ciphertext and random bytes lie close to 8 bits a byte; text, office
// files' headers and ordinary binary formats' heads lie well below.
inline constexpr double kEncryptedEntropy = 7.5;
// libmagic's answer for bytes of no known type.
inline constexpr char kUnrecognisedType[] = "data";

// What a stat() tells of a file. Any difference means its content may have
// changed; while it stays equal nothing is read.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const struct stat& info);

// What the head shows.
struct ContentLook {
    std::string type;       // libmagic's description of the head
    double entropy = 0;     // bits per byte: the higher of the head's and of its lead block's
    uint64_t headHash = 0;  // a touched file's head hashes the same: no libmagic needed
    int64_t size = 0;
    bool oneByte = false;  // not empty, and the head and the tail are one byte repeated
    bool empty() const { return size == 0; }
    // A type libmagic knows, for a file that holds something.
    bool recognised() const { return !empty() && type != kUnrecognisedType; }
};

struct Fingerprint {
    FileStamp stamp;
    ContentLook look;
};

// Reads the head once. The stamp is that of the open file after the read,
// so a write during the read shows at the next comparison. Empty when the
// file cannot be opened or read (gone, no right, not a plain file).
std::optional<Fingerprint> takeFingerprint(const char* path);
// The same through a descriptor open for reading (one the kernel handed
// with an event, say), for a reader that must not open the file by name.
// The descriptor stays open.
std::optional<Fingerprint> takeFingerprintOf(int fd);

enum class Verdict {
    Unchanged,  // stamp or head as before
    Edited,     // changed in an ordinary way: the new fingerprint replaces the old
    Encrypted,  // (a) its type was recognised, is "data" now, and the head is dense as ciphertext
    Wiped,      // (b) it held something, and is now empty or one byte repeated
};

// The rule. A bait whose type was already unrecognised is judged by (b)
// alone: random or encrypted data chosen as a bait looks the same after.
Verdict judge(const ContentLook& before, const ContentLook& after);
inline bool destroyed(Verdict verdict) { return verdict == Verdict::Encrypted || verdict == Verdict::Wiped; }

// A file judged against its fingerprint: the head is read only when the
// stamp differs. now is the fingerprint the file has now (the old one when
// nothing was read); empty when it cannot be read, which is left to the
// existence test.
struct Judgement {
    Verdict verdict = Verdict::Unchanged;
    std::optional<Fingerprint> now;
};
Judgement judgeFile(const char* path, const Fingerprint& before);

// What a destroying change did to a file, for the response to name: the
// monitor finds it in its checks, the service in a bait's writes.
struct Loss {
    Verdict verdict = Verdict::Encrypted;
    std::string typeBefore;
    std::string typeAfter;
    double entropy = 0;
};
// The loss a judgement that found the file destroyed records against the
// fingerprint it was judged with.
inline Loss lossOf(const Fingerprint& before, const Judgement& destroyedNow)
{
    return Loss{destroyedNow.verdict, before.look.type, destroyedNow.now->look.type, destroyedNow.now->look.entropy};
}
// The same for a caller that has just stat()ed the file and found the stamp
// changed.
Judgement judgeChanged(const char* path, const Fingerprint& before);
// judgeFile through a descriptor open for reading.
Judgement judgeOpenFile(int fd, const Fingerprint& before);

// Loads this thread's libmagic database and looks once at a dense head, so
// that the first judgement of ciphertext on this thread costs no more than
// any later one: the first look at bytes of no known type walks the whole
// database, a few milliseconds (more on a loaded machine) that a response
// or a held open must not wait for. False when there is no database.
bool warmUp();

// The parts, for those that report on them.
double shannonEntropy(const unsigned char* bytes, size_t length);
std::string fileType(const unsigned char* head, size_t length);

}  // namespace content
