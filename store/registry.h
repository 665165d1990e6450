#pragma once
// The machine-wide typed key/value store (the "hive"), kept in one SQLite
// file. Keys are backslash paths compared without case; values are typed.
// Every write is committed durably before it returns, so a value written
// just before a power-off is on disk. A new store is private to its owner, or
// to the group of a shared (setgid) folder; the journal files get its rights.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <stdexcept>
#include <vector>

#include "platform/native_text.h"

struct sqlite3;

namespace store {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueType : int {
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    Dword = 4,         // REG_DWORD
    MultiString = 7,   // REG_MULTI_SZ
    Qword = 11,        // REG_QWORD
};

QString valueTypeName(ValueType type);
std::optional<ValueType> valueTypeFromName(const QString& name);

struct RegistryValue {
    QString name;
    ValueType type = ValueType::String;
    QByteArray data;  // UTF-8 text for string types, decimal text for numbers

    // Bytes that are not UTF-8 (a file name of another encoding) come back
    // unchanged when the text is written again (platform/native_text.h).
    QString text() const { return platform::textFromNative(data); }
};

// The hive file in use: QUENVARD_STORE, else the machine-wide store where it
// is set up, else the user's own state folder. platform::SettingError for a refused
// QUENVARD_STORE.
QString defaultStorePath();
// Which of the three the default store is, for the one start-up note.
QString storeDescription();
// The machine-wide store's folder.
QString machineStoreFolder();
// This user's own store, in the user's state folder.
QString userStorePath();
// The machine-wide store is set up on this machine but this user may not
// use it (not a member of its group), and QUENVARD_STORE names no other:
// the user's own store (userStorePath) is in use, and the machine's
// infected flag is out of this user's sight.
bool machineStoreWithheld();

// Why a process of this user must not open the store at path, or the empty
// text. Root opens only a store that root owns and that is not a symbolic
// link; others are bound by the file's rights alone.
QString storeRefusal(const QString& path, uid_t user);

// One registry object as the program uses it: open one key (creating it when
// asked), read and write its values, close. Opening never throws: a store that
// cannot be opened, created or read counts as a key that cannot be opened.
class Registry {
public:
    // The default store; a refused QUENVARD_STORE leaves it without one, so
    // that every openKey fails with the setting's error.
    Registry();
    explicit Registry(QString storePath);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens (or creates) the store file itself; false with lastError() when
    // it cannot. openKey does this on its own.
    bool openStore() { return ensureDatabase(); }
    bool openKey(const QString& keyPath, bool canCreate);
    void closeKey();
    bool hasOpenKey() const { return !currentKey_.isEmpty(); }
    const QString& storePath() const { return storePath_; }
    QString currentKey() const { return currentKey_; }
    // Why the last openKey failed, for notes and the outside editor.
    QString lastError() const { return lastError_; }

    // Creates or replaces the value as a string; throws RegistryError naming
    // the value when the store refuses.
    void writeString(const QString& name, const QString& value);
    void writeDword(const QString& name, quint32 value);
    // The text of a string (or expandable string) value; the empty text when
    // the value does not exist; RegistryError naming the value when it holds
    // another type.
    QString readString(const QString& name);

    std::optional<RegistryValue> readValue(const QString& name);
    std::vector<RegistryValue> values();
    bool deleteValue(const QString& name);
    bool keyExists(const QString& keyPath);

private:
    bool ensureDatabase();
    void writeValue(const QString& name, ValueType type, const QByteArray& data);

    QString storePath_;
    sqlite3* db_ = nullptr;
    QString currentKey_;  // canonical spelling of the open key
    QString lastError_;
};

}  // namespace store
