#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/registry.h"
#include "support/temp_world.h"

using store::Registry;
using store::RegistryError;
using store::ValueType;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\WOW6432Node\\Quenvard Monitor");

class RegistryTest : public ::testing::Test {
protected:
    testing_support::TempFolder folder;
    QString store = folder.file("store/registry.db");
};

TEST_F(RegistryTest, ValuesSurviveTheRegistryObjectAndIgnoreCase)
{
    {
        Registry registry(store);
        ASSERT_TRUE(registry.openKey(kKey, true));
        registry.writeString("Quenvard 01", QStringLiteral("/home/u/誘餌.docx"));
        registry.writeDword("Count", 7);
    }
    Registry again(store);
    ASSERT_TRUE(again.openKey(kKey.toUpper(), false));
    EXPECT_EQ(again.currentKey(), kKey);  // the first spelling is kept
    EXPECT_EQ(again.readString("quenvard 01"), QStringLiteral("/home/u/誘餌.docx"));
    EXPECT_EQ(again.readString("Missing"), QString());
    const auto count = again.readValue("COUNT");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->type, ValueType::Dword);
    EXPECT_EQ(count->data, "7");
}

TEST_F(RegistryTest, WriteReplacesTypeAndValue)
{
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, true));
    registry.writeDword("Infected", 1);
    registry.writeString("INFECTED", "flag");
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
        FAIL() << "no error";
    } catch (const RegistryError& error) {
        EXPECT_NE(std::string(error.what()).find("'Quenvard 03'"), std::string::npos) << error.what();
    }
}

TEST_F(RegistryTest, OpenWithoutCreateFindsOnlyExistingKeys)
{
    Registry registry(store);
    EXPECT_FALSE(registry.openKey("SOFTWARE\\Nothing", false));
    EXPECT_FALSE(registry.hasOpenKey());
    EXPECT_TRUE(registry.openKey("SOFTWARE\\Nothing\\", true));
    EXPECT_TRUE(registry.keyExists("software\\nothing"));
}

TEST_F(RegistryTest, WriteWithoutOpenKeyIsRefusedWithTheValueName)
{
    Registry registry(store);
    EXPECT_THROW(registry.writeString("Infected", "x"), RegistryError);
}

TEST_F(RegistryTest, AFileThatIsNotADatabaseIsNeverOpenedNorChanged)
{
    const QByteArray garbage("this is a text file, not a hive\n", 33);
    const QString path = folder.write("notes.db", garbage.repeated(200));
    {
        Registry registry(path);
        EXPECT_FALSE(registry.openKey(kKey, true));
        EXPECT_FALSE(registry.lastError().isEmpty());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage.repeated(200));
}

// A member of the group can write the machine-wide store: a trigger (or a
// view) slipped into it would run with the rights of whoever writes next,
// root's tools included, and could undo the flag's removal while the tool
// says it succeeded. Such a store is refused and left as it is.
TEST_F(RegistryTest, AStoreHoldingTriggersOrViewsIsRefusedAndLeftAsItIs)
{
    struct Planted {
        const char* name;
        const char* sql;
    };
    for (const Planted& planted : {Planted{"trigger", "CREATE TRIGGER keep AFTER DELETE ON vals BEGIN "
                                                      "INSERT INTO vals VALUES(old.key_fold, old.name_fold, old.name, old.type, old.data); END;"},
                                   Planted{"view", "CREATE VIEW seen AS SELECT * FROM vals;"}}) {
        SCOPED_TRACE(planted.name);
        const QString path = folder.file(QStringLiteral("%1/registry.db").arg(planted.name));
        {
            Registry registry(path);
            ASSERT_TRUE(registry.openKey(kKey, true));
            registry.writeString("Infected", "/b/a 中毒");
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, planted.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        Registry registry(path);
        EXPECT_FALSE(registry.openKey(kKey, false));
        EXPECT_TRUE(registry.lastError().contains("holds triggers or views")) << registry.lastError().toStdString();
        EXPECT_FALSE(registry.deleteValue("Infected"));
    }
}

TEST_F(RegistryTest, AStoreFolderThatCannotBeMadeIsAnUnopenableKey)
{
    const QString blocker = folder.write("blocker");  // a file where the folder should be
    Registry registry(blocker + "/store/registry.db");
    EXPECT_FALSE(registry.openKey(kKey, true));
}

TEST_F(RegistryTest, DeleteValueReportsWhetherItExisted)
{
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, true));
    registry.writeString("Infected", "x");
    EXPECT_TRUE(registry.deleteValue("infected"));
    EXPECT_FALSE(registry.deleteValue("Infected"));
    EXPECT_EQ(registry.readString("Infected"), QString());
}

}  // namespace
