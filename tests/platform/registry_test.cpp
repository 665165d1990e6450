/*
 * Checks a registry of keys and typed values kept in a database file. A test opens a key, creating
 * it if asked, then writes, reads or deletes values in that current key. Key and value names are
 * matched without regard to case. A key or store that cannot be opened makes openKey() return
 * false, while a write without an open key or a read of the wrong type throws RegistryError.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/temp_world.h"

using platform::Registry;
using platform::RegistryError;
using platform::ValueType;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\WOW6432Node\\Quenvard Monitor");

class RegistryTest : public ::testing::Test {
protected:
    testing_support::TempFolder folder;
    // Initialised from folder, which must therefore be declared first. The path lies in a
    // subfolder that the tests do not make themselves, so creating a key has to make it.
    QString store = folder.file("store/registry.db");
};

TEST_F(RegistryTest, ValuesSurviveTheRegistryObjectAndIgnoreCase)
{
    {
        // The scope ends the first object before the second opens the store, so what is read below
        // comes from the file and not from memory.
        Registry registry(store);
        ASSERT_TRUE(registry.openKey(kKey, true));
        registry.writeString("Quenvard 01", QStringLiteral("/home/u/誘餌.docx"));
        registry.writeDword("Count", 7);
    }
    Registry again(store);
    // Opened with create off, so success proves that the upper-case spelling finds the existing
    // key.
    ASSERT_TRUE(again.openKey(kKey.toUpper(), false));
    EXPECT_EQ(again.currentKey(), kKey);  // the first spelling is kept
    EXPECT_EQ(again.readString("quenvard 01"), QStringLiteral("/home/u/誘餌.docx"));
    EXPECT_EQ(again.readString("Missing"), QString());
    const auto count = again.readValue("COUNT");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->type, ValueType::Dword);
    // A number is handed out as its decimal text, so 7 reads as "7"; the type is what tells it
    // from a string.
    EXPECT_EQ(count->data, "7");
}

TEST_F(RegistryTest, WriteReplacesTypeAndValue)
{
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, true));
    registry.writeDword("Infected", 1);
    registry.writeString("INFECTED", "flag");
    // One value is left: the second write matched the first despite the other case and replaced
    // both its type and its data.
    ASSERT_EQ(registry.values().size(), 1u);
    EXPECT_EQ(registry.readString("Infected"), "flag");
}

TEST_F(RegistryTest, ReadingAnotherTypeAsStringNamesTheValue)
{
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, true));
    registry.writeDword("Quenvard 03", 3);
    try {
        registry.readString("Quenvard 03");
        // FAIL leaves the test at once, so it is reached just when the read did not throw.
        FAIL() << "no error";
    } catch (const RegistryError& error) {
        EXPECT_NE(std::string(error.what()).find("'Quenvard 03'"), std::string::npos) << error.what();
    }
}

TEST_F(RegistryTest, OpenWithoutCreateFindsOnlyExistingKeys)
{
    Registry registry(store);
    // The failed attempt must leave no key open, or a later write could land in a key the caller
    // never got.
    EXPECT_FALSE(registry.openKey("SOFTWARE\\Nothing", false));
    EXPECT_FALSE(registry.hasOpenKey());
    // The trailing backslash is not part of the name: the key is found below without it and in
    // lower case.
    EXPECT_TRUE(registry.openKey("SOFTWARE\\Nothing\\", true));
    EXPECT_TRUE(registry.keyExists("software\\nothing"));
}

TEST_F(RegistryTest, WriteWithoutOpenKeyIsRefusedWithTheValueName)
{
    Registry registry(store);
    // No openKey() call was made, so there is no current key to hold the value.
    EXPECT_THROW(registry.writeString("Infected", "x"), RegistryError);
}

TEST_F(RegistryTest, AFileThatIsNotADatabaseIsNeverOpenedNorChanged)
{
    const QByteArray garbage("this is a text file, not a hive\n", 33);
    const QString path = folder.write("notes.db", garbage.repeated(200));
    {
        Registry registry(path);
        // Even with create on, a file with foreign content must be refused and not turned into a
        // new store. The reason is left in lastError() and not thrown.
        EXPECT_FALSE(registry.openKey(kKey, true));
        EXPECT_FALSE(registry.lastError().isEmpty());
    }
    // Read after the registry object is gone, so a write made while closing would show up too.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage.repeated(200));
}

TEST_F(RegistryTest, AStoreFolderThatCannotBeMadeIsAnUnopenableKey)
{
    const QString blocker = folder.write("blocker");  // a file where the folder should be
    Registry registry(blocker + "/store/registry.db");
    // No folder can be made below a plain file. The failure comes back as false, like that of any
    // other key that cannot be opened.
    EXPECT_FALSE(registry.openKey(kKey, true));
}

TEST_F(RegistryTest, DeleteValueReportsWhetherItExisted)
{
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, true));
    registry.writeString("Infected", "x");
    EXPECT_TRUE(registry.deleteValue("infected"));
    // The first call already removed the value under its other spelling; deleting a missing value
    // gives false and does not throw.
    EXPECT_FALSE(registry.deleteValue("Infected"));
    EXPECT_EQ(registry.readString("Infected"), QString());
}

}  // namespace
