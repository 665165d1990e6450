#include "watch/content_fingerprint.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <magic.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace content {
namespace {

// One handle per thread: a libmagic handle must not be used by two threads
// at once. Loading the database costs a few milliseconds, once per thread.
class MagicHandle {
public:
    MagicHandle()
    {
        // Never a helper process to look inside compressed data: the guard
        // service runs this as root.
        handle_ = magic_open(MAGIC_NO_COMPRESS_FORK);
        if (handle_ && magic_load(handle_, nullptr) != 0) {
            magic_close(handle_);
            handle_ = nullptr;
        }
    }
    ~MagicHandle()
    {
        if (handle_) magic_close(handle_);
    }
    MagicHandle(const MagicHandle&) = delete;
    MagicHandle& operator=(const MagicHandle&) = delete;
    magic_t get() const { return handle_; }

private:
    magic_t handle_ = nullptr;
};

// The head as read, with what the tail adds to it.
struct Head {
    FileStamp stamp;
    std::vector<unsigned char> bytes;
    bool tailIsHeadByte = true;  // the last block is the head's one byte repeated (or lies in the head)
};

bool readFully(int fd, unsigned char* into, size_t length, off_t offset, size_t& got)
{
    got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, into + got, length - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool allOneByte(const unsigned char* bytes, size_t length, unsigned char byte)
{
    return std::all_of(bytes, bytes + length, [byte](unsigned char b) { return b == byte; });
}

// The head through a descriptor open for reading; the caller keeps it.
std::optional<Head> readHeadOf(int fd)
{
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    Head read;
    read.bytes.resize(kHeadBytes);
    size_t got = 0;
    if (!readFully(fd, read.bytes.data(), kHeadBytes, 0, got)) return std::nullopt;
    read.bytes.resize(got);
    // A file longer than its head that looks wiped there: its last block
    // must look so too.
    if (got == kHeadBytes && !read.bytes.empty() && allOneByte(read.bytes.data(), got, read.bytes[0]) &&
        before.st_size > static_cast<off_t>(kHeadBytes)) {
        std::array<unsigned char, kLeadBytes> tail;
        size_t tailGot = 0;
        const off_t tailAt = std::max<off_t>(before.st_size - static_cast<off_t>(kLeadBytes), 0);
        read.tailIsHeadByte =
            readFully(fd, tail.data(), tail.size(), tailAt, tailGot) && allOneByte(tail.data(), tailGot, read.bytes[0]);
    }
    struct stat after;
    if (::fstat(fd, &after) != 0) return std::nullopt;
    read.stamp = stampOf(after);
    return read;
}

std::optional<Head> readHead(const char* path)
{
    // Only a plain file is opened: opening a device put in a bait's place
    // may do something of its own. Non-blocking, so a pipe put there between
    // the two looks cannot hold the reader.
    struct stat first;
    if (::stat(path, &first) != 0 || !S_ISREG(first.st_mode)) return std::nullopt;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<Head> head = readHeadOf(fd);
    ::close(fd);
    return head;
}

uint64_t hashOf(const Head& head)
{
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(head.bytes.data()), head.bytes.size()));
}

ContentLook lookAt(const Head& head)
{
    ContentLook look;
    const unsigned char* bytes = head.bytes.data();
    const size_t length = head.bytes.size();
    look.size = head.stamp.size;
    look.headHash = hashOf(head);
    look.type = fileType(bytes, length);
    look.entropy = std::max(shannonEntropy(bytes, length), shannonEntropy(bytes, std::min(length, kLeadBytes)));
    look.oneByte = length > 0 && allOneByte(bytes, length, bytes[0]) && head.tailIsHeadByte;
    return look;
}

}  // namespace

FileStamp stampOf(const struct stat& info)
{
    FileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtimeNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

double shannonEntropy(const unsigned char* bytes, size_t length)
{
    if (length == 0) return 0;
    std::array<size_t, 256> counts{};
    for (size_t i = 0; i < length; ++i) ++counts[bytes[i]];
    double entropy = 0;
    for (const size_t count : counts) {
        if (count == 0) continue;
        const double p = double(count) / double(length);
        entropy -= p * std::log2(p);
    }
    return entropy;
}

std::string fileType(const unsigned char* head, size_t length)
{
    thread_local MagicHandle magic;
    if (!magic.get()) return std::string();  // no database: no type is known, so rule (a) never applies
    const char* type = magic_buffer(magic.get(), head, length);
    return type ? std::string(type) : std::string();
}

bool warmUp()
{
    // Bytes of no type, drawn the same way every time (xorshift).
    std::vector<unsigned char> dense(kHeadBytes);
    uint32_t state = 2463534242u;
    for (unsigned char& byte : dense) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return !fileType(dense.data(), dense.size()).empty();
}

namespace {

std::optional<Fingerprint> fingerprintOf(const std::optional<Head>& head)
{
    if (!head) return std::nullopt;
    return Fingerprint{head->stamp, lookAt(*head)};
}

Judgement judgeHead(const std::optional<Head>& head, const Fingerprint& before)
{
    if (!head) return {};
    // Touched, or written with the same bytes: only the stamp is new.
    if (head->stamp.size == before.look.size && hashOf(*head) == before.look.headHash)
        return {Verdict::Unchanged, Fingerprint{head->stamp, before.look}};
    Fingerprint now{head->stamp, lookAt(*head)};
    const Verdict verdict = judge(before.look, now.look);
    return {verdict, std::move(now)};
}

}  // namespace

std::optional<Fingerprint> takeFingerprint(const char* path) { return fingerprintOf(readHead(path)); }

std::optional<Fingerprint> takeFingerprintOf(int fd) { return fingerprintOf(readHeadOf(fd)); }

Verdict judge(const ContentLook& before, const ContentLook& after)
{
    // (b) A bait that held something is empty, or one byte over and over.
    // One that was so already has nothing left to lose.
    if (!before.empty() && !before.oneByte && (after.empty() || after.oneByte)) return Verdict::Wiped;
    // (a) A known type turned into bytes of no type, as dense as ciphertext.
    // Text stays text, an office file stays a zip or OLE file, a picture a
    // picture; another document copied over it has a type of its own.
    if (before.recognised() && after.type == kUnrecognisedType && after.entropy >= kEncryptedEntropy)
        return Verdict::Encrypted;
    return Verdict::Edited;
}

Judgement judgeChanged(const char* path, const Fingerprint& before) { return judgeHead(readHead(path), before); }

Judgement judgeOpenFile(int fd, const Fingerprint& before)
{
    struct stat info;
    if (::fstat(fd, &info) != 0) return {};
    if (stampOf(info) == before.stamp) return {Verdict::Unchanged, before};
    return judgeHead(readHeadOf(fd), before);
}

Judgement judgeFile(const char* path, const Fingerprint& before)
{
    struct stat info;
    if (::stat(path, &info) != 0) return {};
    if (stampOf(info) == before.stamp) return {Verdict::Unchanged, before};
    return judgeChanged(path, before);
}

}  // namespace content
