#pragma once
// Real documents for baits (a text, an office file, a picture), and what
// people and encryptors do to them in place: ordinary edits that must never
// count as a destruction, and attacks that must. Each change keeps the name.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace testing_support {

enum class BaitKind { Text, LongText, Docx, Xlsx, Png };

// Writes a bait of that kind at path; true when it was written.
bool writeBaitDocument(BaitKind kind, const QString& path);
// The name ending of that kind: ".txt", ".docx", ".xlsx", ".png".
QString baitSuffix(BaitKind kind);

// A zip archive of stored entries (name, bytes), as office files are.
QByteArray zipArchive(const std::vector<std::pair<QByteArray, QByteArray>>& entries);

// Bytes that look like ciphertext: the same for the same seed. About one
// head of random bytes in twenty starts with bytes libmagic takes for some
// weak type (an OpenPGP key, a DOS program) and so keeps a type; the seeds
// the tables use give heads it calls "data".
QByteArray cipherBytes(qint64 count, unsigned seed);

struct ContentChange {
    const char* what;
    BaitKind bait;
    // Applies the change to the file at path; false when it could not.
    std::function<bool(const QString& path)> apply;
};

// Ordinary edits: a text appended to, an office file rewritten as a valid
// zip (by Python's zipfile where python3 is installed), a picture re-saved,
// another text copied over, touched, truncated to a larger size.
const std::vector<ContentChange>& ordinaryEdits();
// Attacks: random bytes over the whole file, only its first 4 KiB, the
// whole file XORed with a key stream, truncated to 0, filled with zeros.
const std::vector<ContentChange>& inPlaceAttacks();
// The change of either table by its name.
const ContentChange& contentChange(const char* what);

}  // namespace testing_support
