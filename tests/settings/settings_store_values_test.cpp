// Values edited outside the program (quenvard-reg, sqlite3): one table of
// type × value × slot against what is restored and what is then watched,
// and the infected flag of any type.

#include <gtest/gtest.h>

#include <QFile>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/native_text.h"
#include "settings/settings_store.h"
#include "store/registry.h"
#include "support/temp_world.h"
#include "watch/watch_list.h"

namespace {

using store::ValueType;
using namespace settings;

// Writes a value of any type with any bytes, as an outside editor can.
void putRaw(const QString& name, ValueType type, const QByteArray& data)
{
    {
        // Opening the key through Registry first makes sure the store and the key exist before the
        // row is inserted by hand. The block ends so that this connection is closed before the
        // second one opens.
        store::Registry registry;
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(qgetenv("QUENVARD_STORE").constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // Replacing lets a test write the same name again and again, as the infected flag test does.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT OR REPLACE INTO vals(key_fold, name_fold, name, type, data) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5)",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    // Rows are found by the case-folded key and name, while the name as typed is kept in a column
    // of its own. A row written without folding would not be found by a lookup.
    const QByteArray key = kSettingsKey.toCaseFolded().toUtf8();
    const QByteArray folded = name.toCaseFolded().toUtf8();
    const QByteArray shown = name.toUtf8();
    sqlite3_bind_text(statement, 1, key.constData(), key.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, folded.constData(), folded.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 3, shown.constData(), shown.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 4, static_cast<int>(type));
    // Bound as a blob with its length, so zero bytes and bytes that are not UTF-8 arrive
    // unchanged. An empty array becomes an empty blob, not NULL, because constData() does not
    // return a null pointer.
    sqlite3_bind_blob(statement, 5, data.constData(), data.size(), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

void clearStore()
{
    // The store outlives a single test, so values left by an earlier one have to be removed.
    store::Registry registry;
    ASSERT_TRUE(registry.openKey(kSettingsKey, true));
    for (const auto& value : registry.values()) registry.deleteValue(value.name);
}

class StoreValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qgetenv("QUENVARD_STORE").isEmpty()) << "tests run in their own world";
        clearStore();
    }
};

TEST_F(StoreValues, EachValueIsReadOnItsOwnCutToItsLengthAndKeptAsBytes)
{
    testing_support::TempFolder bait;
    const QString file1 = bait.write("one.docx");
    const QString folderFile = bait.write("folder/in.xlsx");
    const QByteArray oddName = QFile::encodeName(bait.path()) + "/\xff\xfe-caf\xe9.doc";  // Latin-1, not UTF-8
    // Made with the system call so that the name on disk is exactly these bytes. If open fails,
    // close(-1) fails too, and the one ASSERT covers both.
    ASSERT_EQ(::close(::open(oddName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
    const QString longPath = "/" + QString(40000, 'p');
    const QString longBody = QString(100000, 'b');

    struct Case {
        const char* what;
        QString name;
        ValueType type;
        QByteArray data;
        // What the field holds after the restore.
        QString restored;
    };
    // Marks fields the restore leaves alone. A slot holding a value of the wrong type is emptied,
    // but a mail text of the wrong type keeps what it had.
    const QString before = QStringLiteral("before");
    const std::vector<Case> cases{
        {"a plain slot", "Quenvard 02", ValueType::String, file1.toUtf8(), file1},
        {"an expandable slot", "Quenvard 03", ValueType::ExpandString, file1.toUtf8(), file1},
        {"a number in slot 1", "Quenvard 01", ValueType::Dword, "1", QString()},
        {"bytes in a folder slot", "Quenvard Folder02", ValueType::Binary, "\x01\x02", QString()},
        {"a folder slot", "Quenvard Folder01", ValueType::String, bait.file("folder").toUtf8(), bait.file("folder")},
        {"a name that is not UTF-8", "Quenvard 04", ValueType::String, oddName, platform::textFromNative(oddName)},
        {"an overlong path", "Quenvard 05", ValueType::String, longPath.toUtf8(), longPath.left(kMaxPathLength)},
        {"an overlong body", "Mail-Body", ValueType::String, longBody.toUtf8(), longBody.left(kMaxTextLength)},
        {"a number for the subject", "Mail-Subject", ValueType::Dword, "7", before},
        {"a host", "Mail-Host", ValueType::String, "smtp.example.net", "smtp.example.net"},
    };
    for (const Case& c : cases) putRaw(c.name, c.type, c.data);

    SettingsFields fields;
    fields.fileSlots.fill(before);
    fields.folderSlots.fill(before);
    fields.mail.subject = before;
    fields.mail.body = before;
    QStringList cut;
    // The restore throws only after it has worked through the values: the error names all three of
    // the wrong type, and the checks below still find the good values in the fields and the cut
    // ones in the list.
    try {
        restoreSettings(fields, &cut);
        ADD_FAILURE() << "values of another type were not reported";
    } catch (const store::RegistryError& error) {
        const std::string text = error.what();
        for (const char* name : {"Quenvard 01", "Quenvard Folder02", "Mail-Subject"})
            EXPECT_NE(text.find(name), std::string::npos) << text;
        EXPECT_EQ(text.find("Quenvard 02"), std::string::npos) << text;
    }
    // Only the two values over their limit are listed, the slot before the mail text.
    EXPECT_EQ(cut, QStringList({"Quenvard 05", "Mail-Body"}));
    EXPECT_TRUE(cutValuesLine(cut).contains("Quenvard 05、Mail-Body")) << cutValuesLine(cut).toStdString();

    // Finds the field that belongs to a value name. Slot names count from 1 and the arrays from 0,
    // and the question mark makes a name matching no field fail its comparison.
    const auto field = [&fields](const QString& name) -> QString {
        for (int i = 0; i < kFileSlots; ++i)
            if (fileSlotValueName(i + 1) == name) return fields.fileSlots[i];
        for (int i = 0; i < kFolderSlots; ++i)
            if (folderSlotValueName(i + 1) == name) return fields.folderSlots[i];
        if (name == "Mail-Body") return fields.mail.body;
        if (name == "Mail-Subject") return fields.mail.subject;
        if (name == "Mail-Host") return fields.mail.host;
        return "?";
    };
    for (const Case& c : cases) EXPECT_EQ(field(c.name), c.restored) << c.what;
    // Index 5 is slot 06, which the table gives no value, so the text it was filled with must be
    // gone.
    EXPECT_EQ(fields.fileSlots[5], QString()) << "a slot without a value is emptied";

    // What the restored slots put on the watch list: every readable slot,
    // the odd name as its very bytes.
    watch::FolderSlots folders;
    watch::FileSlots files;
    // The settings and the watch list have slot types of their own, so the texts are copied across
    // one by one.
    std::copy(fields.folderSlots.begin(), fields.folderSlots.end(), folders.begin());
    std::copy(fields.fileSlots.begin(), fields.fileSlots.end(), files.begin());
    std::vector<QByteArray> watched;
    for (const watch::WatchEntry& entry : watch::buildWatchList(folders, files)) watched.push_back(entry.nativePath);
    // Folder files come before file slots. Slots 02 and 03 name the same file and both stay, so
    // duplicates are not merged. The cut path is listed although no such file was made.
    const std::vector<QByteArray> expected{QFile::encodeName(folderFile), QFile::encodeName(file1),
                                           QFile::encodeName(file1), oddName,
                                           platform::nativeFromText(longPath.left(kMaxPathLength))};
    EXPECT_EQ(watched, expected);
}

TEST_F(StoreValues, AnInfectedValueOfAnyTypeIsTheFlag)
{
    struct Case {
        ValueType type;
        QByteArray data;
        std::optional<QString> flag;
    };
    // A text value is the flag as it stands, while other types are described by name, type and
    // data, with binary data in hex. Presence decides, not the number, so a REG_DWORD of 0 still
    // counts, as does an empty binary value. Only an empty string gives no flag. The explicit
    // length 2 is needed because the first byte is zero.
    const std::vector<Case> cases{
        {ValueType::String, "/bait/a.docx 中毒 Not Found! 2026/3/5", QStringLiteral("/bait/a.docx 中毒 Not Found! 2026/3/5")},
        {ValueType::ExpandString, "%TEMP%", QStringLiteral("%TEMP%")},
        {ValueType::Dword, "1", QStringLiteral("Infected REG_DWORD 1")},
        {ValueType::Dword, "0", QStringLiteral("Infected REG_DWORD 0")},
        {ValueType::Qword, "5", QStringLiteral("Infected REG_QWORD 5")},
        {ValueType::Binary, QByteArray("\x00\xff", 2), QStringLiteral("Infected REG_BINARY 00ff")},
        {ValueType::Binary, QByteArray(), QStringLiteral("Infected REG_BINARY ")},
        {ValueType::MultiString, "a", QStringLiteral("Infected REG_MULTI_SZ a")},
        {ValueType::String, QByteArray(), std::nullopt},  // the empty string is no flag
        {ValueType::String, QByteArray(200000, 'x'), QString(kMaxTextLength, 'x')},
    };
    for (const Case& c : cases) {
        // Only the first 40 bytes go into the trace, which keeps the 200000-byte case readable.
        SCOPED_TRACE(store::valueTypeName(c.type).toStdString() + " " + c.data.left(40).toStdString());
        putRaw(kInfectedValue, c.type, c.data);
        EXPECT_EQ(readInfectedFlag(), c.flag);
    }
    clearStore();
    EXPECT_EQ(readInfectedFlag(), std::nullopt);
}

TEST(NativeText, BytesThatAreNotUtf8ComeBackUnchanged)
{
    // Each sequence must survive the way to text and back byte for byte, since a changed byte
    // would name another file. The last one puts an invalid byte right after a valid four-byte
    // character.
    for (const QByteArray& bytes :
         {QByteArray("plain"), QByteArray("中文.docx"), QByteArray("\xff\xfe"), QByteArray("caf\xe9"),
          QByteArray("\xc0\xaf"),            // an overlong slash
          QByteArray("\xed\xb2\x80"),        // an encoded lone surrogate
          QByteArray("\xf4\x90\x80\x80"),    // past U+10FFFF
          QByteArray("\xe4\xb8"),            // cut short
          QByteArray("a\xf0\x9f\x98\x80z"),  // a character outside the first plane
          QByteArray("\xf0\x9f\x98\x80\xff")}) {
        const QString text = platform::textFromNative(bytes);
        EXPECT_EQ(platform::nativeFromText(text), bytes) << bytes.toHex().toStdString();
        // Holds only for valid UTF-8, where the text must be the ordinary decoding. For caf\xe9
        // the plain decoder puts in a replacement character, which encodes to other bytes, so this
        // check is skipped.
        if (QString::fromUtf8(bytes).toUtf8() == bytes) EXPECT_EQ(text, QString::fromUtf8(bytes)) << bytes.toStdString();
    }
}

}  // namespace
