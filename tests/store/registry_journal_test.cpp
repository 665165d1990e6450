// The store's journal: other processes reading or writing the same file, and
// stores made before the write-ahead log.

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/registry.h"
#include "support/temp_world.h"

using store::Registry;
using store::RegistryError;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\WOW6432Node\\Quenvard Monitor");

// Another process's connection to the same file, as sqlite3 or a second
// monitor holds it.
class OtherConnection {
public:
    explicit OtherConnection(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    ~OtherConnection() { sqlite3_close(db_); }
    bool run(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    QString text(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        QString result;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* db_ = nullptr;
};

class StoreJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registry registry(store);
        ASSERT_TRUE(registry.openKey(kKey, true));
        registry.writeString("Quenvard 01", "before");
    }
    QString read(const QString& name)
    {
        Registry registry(store);
        return registry.openKey(kKey, false) ? registry.readString(name) : QStringLiteral("(no key)");
    }

    testing_support::TempFolder folder;
    QString store = folder.file("store/registry.db");
};

TEST_F(StoreJournal, AReaderHoldingATransactionNeverHoldsTheWriteUp)
{
    OtherConnection reader(store);
    ASSERT_TRUE(reader.run("BEGIN; SELECT count(*) FROM vals;"));
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, true));
    registry.writeString("Infected", "flag");
    EXPECT_EQ(read("Infected"), "flag");
    // The reader still sees the store as its transaction began.
    EXPECT_EQ(reader.text("SELECT count(*) FROM vals WHERE name_fold = 'infected'"), "0");
    EXPECT_EQ(reader.text("PRAGMA journal_mode"), "wal");
}

TEST_F(StoreJournal, AWriterHoldingTheStoreDelaysAWriteBrieflyThenItIsRefused)
{
    OtherConnection writer(store);
    ASSERT_TRUE(writer.run("BEGIN IMMEDIATE; DELETE FROM vals;"));
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, true));
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(registry.writeString("Infected", "flag"), RegistryError);
    // Bounded (about a second), not the several seconds a busy store took.
    EXPECT_LT(waited.elapsed(), 3000);
    ASSERT_TRUE(writer.run("ROLLBACK;"));
    // The same connection writes once the other writer is gone.
    registry.writeString("Infected", "flag");
    EXPECT_EQ(read("Infected"), "flag");
    EXPECT_EQ(read("Quenvard 01"), "before");
}

TEST_F(StoreJournal, AStoreWithTheOldJournalIsSwitchedInPlaceAndKeepsItsValues)
{
    {
        OtherConnection old(store);
        ASSERT_TRUE(old.run("PRAGMA journal_mode=DELETE;"));
        ASSERT_EQ(old.text("PRAGMA journal_mode"), "delete");
    }
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kKey, false));
    EXPECT_EQ(registry.readString("Quenvard 01"), "before");
    registry.writeString("Quenvard 02", "after");
    OtherConnection check(store);
    EXPECT_EQ(check.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(read("Quenvard 01"), "before");
    EXPECT_EQ(read("Quenvard 02"), "after");
}

TEST_F(StoreJournal, OneConnectionServesManyWritesEachVisibleAtOnceToOthers)
{
    Registry kept(store);
    ASSERT_TRUE(kept.openKey(kKey, true));
    for (int i = 0; i < 3; ++i) {
        const QString value = QString::number(i);
        kept.writeString("Infected", value);
        EXPECT_EQ(read("Infected"), value);
    }
}

TEST_F(StoreJournal, TheLogFileKeptBesideAClosedStoreHoldsNothing)
{
    {
        Registry registry(store);
        ASSERT_TRUE(registry.openKey(kKey, true));
        registry.writeString("Infected", "flag");
        EXPECT_GT(QFileInfo(store + "-wal").size(), 0);
    }
    // Everything is in the store itself: a store removed to start afresh
    // does not come back from its log.
    EXPECT_EQ(QFileInfo(store + "-wal").size(), 0);
    ASSERT_TRUE(QFile::remove(store));
    EXPECT_EQ(read("Infected"), "(no key)");
}

}  // namespace
