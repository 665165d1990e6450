// The content rule on real files in a temp folder: real documents changed
// the way people and encryptors change them, judged against the fingerprint
// taken before.

#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "support/bait_documents.h"
#include "support/temp_world.h"
#include "watch/bait_content.h"
#include "watch/content_fingerprint.h"

namespace {

using testing_support::BaitKind;
using testing_support::TempFolder;

content::Fingerprint fingerprintOf(const QString& path)
{
    const auto print = content::takeFingerprint(QFile::encodeName(path).constData());
    EXPECT_TRUE(print.has_value()) << path.toStdString();
    return print.value_or(content::Fingerprint{});
}

content::Judgement judged(const QString& path, const content::Fingerprint& before)
{
    return content::judgeFile(QFile::encodeName(path).constData(), before);
}

// Every change of a table on a bait document of its own: the fingerprint
// taken before, and the file judged against it after.
struct Judged {
    std::string what;
    content::Fingerprint before;
    content::Judgement after;
    std::string seen() const
    {
        return what + ": " + before.look.type + " -> " + (after.now ? after.now->look.type : "(unreadable)") +
               ", entropy " + std::to_string(after.now ? after.now->look.entropy : 0);
    }
};

std::vector<Judged> judgedTable(const TempFolder& folder, const std::vector<testing_support::ContentChange>& table)
{
    std::vector<Judged> judgedChanges;
    for (const auto& change : table) {
        const QString path = folder.file(QStringLiteral("bait-%1").arg(judgedChanges.size()));
        EXPECT_TRUE(testing_support::writeBaitDocument(change.bait, path)) << change.what;
        Judged one{change.what, fingerprintOf(path), {}};
        EXPECT_TRUE(one.before.look.recognised()) << change.what << ": " << one.before.look.type;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a new mtime even on a coarse clock
        EXPECT_TRUE(change.apply(path)) << change.what;
        one.after = judged(path, one.before);
        EXPECT_TRUE(one.after.now.has_value()) << change.what;
        // Judged again without another change: the same verdict.
        EXPECT_EQ(judged(path, one.before).verdict, one.after.verdict) << change.what;
        judgedChanges.push_back(std::move(one));
    }
    return judgedChanges;
}

TEST(ContentFingerprint, OrdinaryEditsAreNeverADestruction)
{
    TempFolder folder;
    for (const Judged& edit : judgedTable(folder, testing_support::ordinaryEdits())) {
        EXPECT_FALSE(content::destroyed(edit.after.verdict)) << edit.seen();
        // The fingerprint follows the file.
        EXPECT_TRUE(edit.after.now && !(edit.after.now->stamp == edit.before.stamp)) << edit.seen();
    }
}

TEST(ContentFingerprint, AttacksInPlaceAreADestruction)
{
    TempFolder folder;
    for (const Judged& attack : judgedTable(folder, testing_support::inPlaceAttacks()))
        EXPECT_TRUE(content::destroyed(attack.after.verdict)) << attack.seen();
}

TEST(ContentFingerprint, TheRuleTellsEncryptedFromWiped)
{
    content::ContentLook text{"ASCII text", 4.4, 1, 3000, false};
    const content::ContentLook cipher{"data", 7.95, 2, 3000, false};
    const content::ContentLook thinData{"data", 6.1, 3, 3000, false};  // a binary blob of no type, not ciphertext
    const content::ContentLook zeros{"data", 0, 4, 3000, true};
    const content::ContentLook empty{"empty", 0, 5, 0, false};
    const content::ContentLook zip{"Zip archive data, at least v2.0 to extract", 7.9, 6, 3100, false};
    struct Row {
        const char* what;
        content::ContentLook before, after;
        content::Verdict verdict;
    };
    const Row rows[] = {
        {"text to ciphertext", text, cipher, content::Verdict::Encrypted},
        {"text to dense bytes just under the bound", text, {"data", 7.49, 7, 3000, false}, content::Verdict::Edited},
        {"text to a blob of no type", text, thinData, content::Verdict::Edited},
        {"text to another document", text, zip, content::Verdict::Edited},
        // The rule's known gap: ciphertext whose first bytes libmagic takes
        // for a weak type keeps a type. Several baits make up for it.
        {"text to ciphertext taken for a weak type", text, {"OpenPGP Public Key", 7.95, 8, 3000, false},
         content::Verdict::Edited},
        {"text emptied", text, empty, content::Verdict::Wiped},
        {"text zeroed", text, zeros, content::Verdict::Wiped},
        // Random or encrypted data chosen as a bait: only a wipe counts.
        {"ciphertext to other ciphertext", cipher, cipher, content::Verdict::Edited},
        {"ciphertext emptied", cipher, empty, content::Verdict::Wiped},
        {"an empty bait written", empty, cipher, content::Verdict::Edited},
        {"zeros to more zeros", zeros, zeros, content::Verdict::Edited},
    };
    for (const Row& row : rows) EXPECT_EQ(content::judge(row.before, row.after), row.verdict) << row.what;
}

TEST(ContentFingerprint, NothingIsReadWhileTheStampStays)
{
    TempFolder folder;
    const QString path = folder.file("report.txt");
    ASSERT_TRUE(testing_support::writeBaitDocument(BaitKind::Text, path));
    content::Fingerprint before = fingerprintOf(path);
    // A fingerprint whose look the file does not have: read, it would be
    // replaced; with the stamp as it is, it is handed back untouched.
    before.look.type = "a type the file never had";
    const content::Judgement same = judged(path, before);
    EXPECT_EQ(same.verdict, content::Verdict::Unchanged);
    ASSERT_TRUE(same.now.has_value());
    EXPECT_EQ(same.now->look.type, "a type the file never had");

    // Touched: read, its head as before, so only the stamp is new.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(testing_support::contentChange("touched").apply(path));
    const content::Judgement touched = judged(path, before);
    EXPECT_EQ(touched.verdict, content::Verdict::Unchanged);
    ASSERT_TRUE(touched.now.has_value());
    EXPECT_FALSE(touched.now->stamp == before.stamp);
}

TEST(ContentFingerprint, TheHeadsEntropyAndType)
{
    const std::vector<unsigned char> all(256 * 16, 0);
    std::vector<unsigned char> every(256 * 16);
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<unsigned char>(i);
    EXPECT_DOUBLE_EQ(content::shannonEntropy(all.data(), all.size()), 0.0);
    EXPECT_DOUBLE_EQ(content::shannonEntropy(every.data(), every.size()), 8.0);
    EXPECT_DOUBLE_EQ(content::shannonEntropy(every.data(), 2), 1.0);
    const QByteArray cipher = testing_support::cipherBytes(4096, 14);
    EXPECT_EQ(content::fileType(reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size()),
              content::kUnrecognisedType);

    // A long file whose head is zeros but whose end is not is no wipe.
    TempFolder folder;
    QByteArray image(content::kHeadBytes * 2, '\0');
    image.replace(image.size() - 5, 5, "Data.");
    const QString path = folder.write("disk.img", image);
    const auto print = content::takeFingerprint(QFile::encodeName(path).constData());
    ASSERT_TRUE(print.has_value());
    EXPECT_FALSE(print->look.oneByte);
    EXPECT_EQ(print->look.size, image.size());
}

TEST(ContentFingerprint, AFileThatCannotBeReadHasNone)
{
    TempFolder folder;
    EXPECT_FALSE(content::takeFingerprint(QFile::encodeName(folder.file("gone.txt")).constData()).has_value());
    EXPECT_FALSE(content::takeFingerprint(QFile::encodeName(folder.mkdir("a-folder")).constData()).has_value());
    const content::Judgement gone = judged(folder.file("gone.txt"), content::Fingerprint{});
    EXPECT_FALSE(gone.now.has_value());
    EXPECT_FALSE(content::destroyed(gone.verdict));
}

// Threads judging at once each use a libmagic handle of their own.
TEST(ContentFingerprint, ThreadsJudgeAtOnce)
{
    TempFolder folder;
    const QString path = folder.file("report.docx");
    ASSERT_TRUE(testing_support::writeBaitDocument(BaitKind::Docx, path));
    const std::string type = fingerprintOf(path).look.type;
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (const auto print = content::takeFingerprint(QFile::encodeName(path).constData());
                    print && print->look.type == type)
                    ++same;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(same.load(), 80);
}

// Settles a rebuild's whole print pass here, as the taker's thread would.
void settleAll(watch::BaitContent& baits, const std::vector<watch::WatchEntry>& entries)
{
    const watch::PrintPass pass = baits.reset(entries);
    std::vector<watch::TakenPrint> taken;
    for (size_t row = 0; row < pass.kept.size(); ++row) taken.push_back(watch::settleRow(pass, row));
    EXPECT_TRUE(baits.apply(pass.list, std::move(taken)));
    EXPECT_TRUE(baits.complete());
}

// The list's baits: fingerprints taken by the pass, an ordinary change
// refreshing one, a destroyed one kept so a later look finds the same loss.
TEST(BaitContent, FollowsOrdinaryChangesAndKeepsALoss)
{
    TempFolder folder;
    std::vector<watch::WatchEntry> entries;
    for (const char* name : {"a.txt", "b.txt", "c.bin"}) {
        const QString path = folder.file(name);
        entries.push_back({path, QFile::encodeName(path), -1});
    }
    ASSERT_TRUE(testing_support::writeBaitDocument(BaitKind::Text, entries[0].path));
    ASSERT_TRUE(testing_support::writeBaitDocument(BaitKind::Text, entries[1].path));
    folder.write("c.bin", testing_support::cipherBytes(8192, 21));  // random data as a bait
    watch::BaitContent baits;
    settleAll(baits, entries);
    ASSERT_TRUE(baits.prints()[0] && baits.prints()[1] && baits.prints()[2]);
    EXPECT_EQ(baits.unrecognised(), std::vector<size_t>{2});

    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(testing_support::contentChange("a text appended to").apply(entries[0].path));
    EXPECT_FALSE(baits.judge(0, entries[0].nativePath).has_value());
    const content::FileStamp refreshed = baits.prints()[0]->stamp;
    EXPECT_TRUE(watch::checkEntries(entries, &baits.prints()).changed.empty());

    const auto& overwrite = testing_support::contentChange("random bytes over the whole file");
    ASSERT_TRUE(overwrite.apply(entries[1].path));
    ASSERT_TRUE(overwrite.apply(entries[2].path));  // the random bait: no type to lose
    EXPECT_EQ(watch::checkEntries(entries, &baits.prints()).changed, (std::vector<size_t>{1, 2}));
    const std::optional<content::Loss> loss = baits.judge(1, entries[1].nativePath);
    ASSERT_TRUE(loss.has_value());
    EXPECT_EQ(loss->verdict, content::Verdict::Encrypted);
    EXPECT_EQ(loss->typeAfter, "data");
    EXPECT_GE(loss->entropy, content::kEncryptedEntropy);
    EXPECT_TRUE(baits.judge(1, entries[1].nativePath).has_value());  // kept: found again
    EXPECT_FALSE(baits.judge(2, entries[2].nativePath).has_value());
    EXPECT_TRUE(baits.prints()[0]->stamp == refreshed);

    // A rebuild takes the files as they are now: the encrypted one is the
    // bait from then on, the others keep theirs.
    settleAll(baits, entries);
    EXPECT_FALSE(baits.judge(1, entries[1].nativePath).has_value());
    EXPECT_EQ(baits.prints()[1]->look.type, "data");
    EXPECT_TRUE(baits.prints()[0]->stamp == refreshed);

    EXPECT_EQ(watch::contentLossText(*loss),
              QStringLiteral("內容被加密！（類型 ") + QString::fromStdString(loss->typeBefore) +
                  QStringLiteral(" → data，熵 ") + QString::number(loss->entropy, 'f', 2) + QStringLiteral(" 位元/位元組）"));
}

// A rebuild keeps the fingerprint of a bait whose stamp is as it was (the
// pass only stat()s it, and it counts before the pass) and takes a changed
// one anew, also when the list's rows moved; a changed one is not judged
// against its old fingerprint while its row is pending.
TEST(BaitContent, ARebuildKeepsAnUnchangedPrintAndRetakesAChangedOne)
{
    TempFolder folder;
    std::vector<watch::WatchEntry> entries;
    for (const char* name : {"kept.txt", "changed.txt", "moved.txt"}) {
        const QString path = folder.file(name);
        ASSERT_TRUE(testing_support::writeBaitDocument(BaitKind::Text, path));
        entries.push_back({path, QFile::encodeName(path), -1});
    }
    watch::BaitContent baits;
    settleAll(baits, entries);
    const std::string textType = baits.prints()[0]->look.type;
    const content::FileStamp keptStamp = baits.prints()[0]->stamp;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(testing_support::contentChange("random bytes over the whole file").apply(entries[1].path));

    // The rows reordered: the moved bait keeps its print in its new row.
    std::vector<watch::WatchEntry> rebuilt{entries[0], entries[1], {folder.file("new.txt"), {}, -1}, entries[2]};
    rebuilt[2].nativePath = QFile::encodeName(rebuilt[2].path);
    ASSERT_TRUE(testing_support::writeBaitDocument(BaitKind::Text, rebuilt[2].path));
    const watch::PrintPass pass = baits.reset(rebuilt);
    EXPECT_FALSE(baits.complete());
    ASSERT_EQ(pass.kept.size(), 4u);
    EXPECT_TRUE(pass.kept[0] && pass.kept[1] && pass.kept[3]);
    EXPECT_FALSE(pass.kept[2]);  // a new bait has none yet
    ASSERT_TRUE(baits.prints()[0] && baits.prints()[3]);  // they count before the pass
    EXPECT_TRUE(baits.prints()[0]->stamp == keptStamp);
    EXPECT_FALSE(baits.prints()[2].has_value());
    // Changed before the rebuild: pending, so not judged against the old look.
    EXPECT_EQ(watch::checkEntries(rebuilt, &baits.prints()).changed, std::vector<size_t>{1});
    EXPECT_FALSE(baits.judge(1, rebuilt[1].nativePath).has_value());

    std::vector<watch::TakenPrint> taken;
    for (size_t row = 0; row < pass.kept.size(); ++row) taken.push_back(watch::settleRow(pass, row));
    EXPECT_TRUE(taken[0].keep);
    EXPECT_FALSE(taken[1].keep);
    EXPECT_TRUE(taken[3].keep);
    EXPECT_FALSE(baits.apply(pass.list + 1, taken));  // another list's pass changes nothing
    EXPECT_FALSE(baits.complete());
    EXPECT_FALSE(taken[0].print.has_value());  // kept: nothing read
    EXPECT_TRUE(baits.apply(pass.list, std::move(taken)));
    EXPECT_TRUE(baits.complete());
    EXPECT_TRUE(baits.prints()[0]->stamp == keptStamp);
    EXPECT_EQ(baits.prints()[3]->look.type, textType);
    EXPECT_EQ(baits.prints()[1]->look.type, content::kUnrecognisedType);  // what it holds now
    ASSERT_TRUE(baits.prints()[2].has_value());
    EXPECT_EQ(baits.prints()[2]->look.type, textType);
    EXPECT_TRUE(watch::checkEntries(rebuilt, &baits.prints()).changed.empty());
}

// A bait whose print is pending is watched by its name: renamed away, the
// check finds it missing.
TEST(BaitContent, ABaitWhosePrintIsPendingIsMissedByName)
{
    TempFolder folder;
    const QString path = folder.file("report.txt");
    ASSERT_TRUE(testing_support::writeBaitDocument(BaitKind::Text, path));
    const std::vector<watch::WatchEntry> entries{{path, QFile::encodeName(path), -1}};
    watch::BaitContent baits;
    baits.reset(entries);
    ASSERT_FALSE(baits.complete());
    ASSERT_TRUE(QFile::rename(path, path + ".locked"));
    EXPECT_EQ(watch::checkEntries(entries, &baits.prints()).missing, std::vector<size_t>{0});
}

}  // namespace
