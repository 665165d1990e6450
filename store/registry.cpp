#include "store/registry.h"

#include "platform/environment_settings.h"
#include "platform/native_text.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

const char* const kMachineStoreDir = "/var/lib/quenvard-monitor";

// Key paths and value names are compared without case, like the Windows
// registry; the spelling first used is kept for display.
QString fold(const QString& text) { return text.toCaseFolded(); }

QString canonicalKeyPath(const QString& path)
{
    QString p = path.trimmed();
    while (p.startsWith('\\')) p.remove(0, 1);
    while (p.endsWith('\\')) p.chop(1);
    return p;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    bool ok() const { return ok_; }
    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    }
    void bind(int index, const QByteArray& blob) { sqlite3_bind_blob(stmt_, index, blob.constData(), blob.size(), SQLITE_TRANSIENT); }
    void bind(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    QString text(int column) const { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column))); }
    QByteArray blob(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return QByteArray(data, sqlite3_column_bytes(stmt_, column));
    }
    int integer(int column) const { return sqlite3_column_int(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

// How long a write waits for another process that holds the store for
// writing. Readers never hold a write up (write-ahead log); a writer that
// does must not hold the infected flag back for long before it is given up.
constexpr int kBusyWaitMs = 1000;

bool machineStoreUsable()
{
    return geteuid() == 0 || access(kMachineStoreDir, W_OK) == 0;
}

// The store's folder, made private when this process makes it: only the
// user (or, for the machine-wide folder, root until make install hands it
// to the group) may reach the store.
bool ensureStoreFolder(const QString& folder, QString& error)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info{};
    if (::stat(path.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        error = "cannot create the store folder " + folder;
        return false;
    }
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)) {
        error = "cannot create the store folder " + folder;
        return false;
    }
    return true;
}

// A new store gets its rights from its folder: shared with the folder's
// group where the folder hands its group on (setgid, the machine-wide store),
// private to its owner everywhere else. The umask does not weaken or widen
// that. SQLite gives the journal files the store's rights. Returns the
// system's error number when the file is not there and cannot be made.
int createStoreFile(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat folder{};
    const bool shared = ::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &folder) == 0 &&
                        (folder.st_mode & S_ISGID);
    const mode_t mode = shared ? 0660 : 0600;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno == EEXIST ? 0 : errno;
    ::fchmod(fd, mode);
    ::close(fd);
    return 0;
}

// The user's own store, from before it was made private: closed to others.
void tightenUserStore(const QString& file)
{
    const uid_t user = geteuid();
    struct stat info{};
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    if (::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
        (info.st_mode & 077))
        ::chmod(folder.constData(), info.st_mode & 07700);
    const QByteArray path = QFile::encodeName(file);
    if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == user && (info.st_mode & 077))
        ::chmod(path.constData(), info.st_mode & 0700);
}

}  // namespace

QString valueTypeName(ValueType type)
{
    switch (type) {
    case ValueType::String: return "REG_SZ";
    case ValueType::ExpandString: return "REG_EXPAND_SZ";
    case ValueType::Binary: return "REG_BINARY";
    case ValueType::Dword: return "REG_DWORD";
    case ValueType::MultiString: return "REG_MULTI_SZ";
    case ValueType::Qword: return "REG_QWORD";
    }
    return "REG_NONE";
}

std::optional<ValueType> valueTypeFromName(const QString& name)
{
    for (ValueType t : {ValueType::String, ValueType::ExpandString, ValueType::Binary, ValueType::Dword,
                        ValueType::MultiString, ValueType::Qword}) {
        if (valueTypeName(t).compare(name, Qt::CaseInsensitive) == 0) return t;
    }
    return std::nullopt;
}

QString defaultStorePath()
{
    if (const auto configured = platform::readSetting(platform::kStoreSetting)) return *configured;
    if (machineStoreUsable()) return machineStoreFolder() + "/registry.db";
    return userStorePath();
}

QString storeDescription()
{
    QString path;
    try {
        path = defaultStorePath();
    } catch (const platform::SettingError& error) {
        return "no store: " + QString::fromUtf8(error.what());
    }
    if (qEnvironmentVariableIsSet(platform::kStoreSetting.name)) return "store (QUENVARD_STORE): " + path;
    if (machineStoreUsable()) return "machine-wide store: " + path;
    // The same reason the activity log gives (a user outside the group), or
    // that there is no machine-wide store at all.
    if (machineStoreWithheld())
        return "this user's own store: " + path + "; this user is not in the group quenvard, so the machine-wide store " +
               machineStoreFolder() + " and its infected flag are out of reach";
    return "this user's own store: " + path + "; no machine-wide store is installed (" + machineStoreFolder() +
           " does not exist)";
}

QString machineStoreFolder() { return QString::fromLatin1(kMachineStoreDir); }

QString userStorePath()
{
    QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty()) state = QDir::homePath() + "/.local/state";
    return state + "/quenvard-monitor/registry.db";
}

bool machineStoreWithheld()
{
    struct stat info{};
    return !qEnvironmentVariableIsSet(platform::kStoreSetting.name) && ::stat(kMachineStoreDir, &info) == 0 &&
           S_ISDIR(info.st_mode) && !machineStoreUsable();
}

QString storeRefusal(const QString& path, uid_t user)
{
    // Only root is at risk: it would follow a link planted by a member of the
    // group, or write into a file that someone else owns and can change.
    if (user != 0) return QString();
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return QString();
    if (S_ISLNK(info.st_mode)) return "refusing the store " + path + ": it is a symbolic link";
    if (info.st_uid != user)
        return QString("refusing the store %1: it belongs to user %2, not root").arg(path).arg(info.st_uid);
    return QString();
}

Registry::Registry()
{
    try {
        storePath_ = defaultStorePath();
    } catch (const platform::SettingError& error) {
        lastError_ = QString::fromUtf8(error.what());
    }
}

Registry::Registry(QString storePath) : storePath_(std::move(storePath)) {}

namespace {

bool storeHoldsCode(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type NOT IN ('table', 'index')", -1,
                           &statement, nullptr) != SQLITE_OK)
        return true;
    const bool holds = sqlite3_step(statement) != SQLITE_ROW || sqlite3_column_int(statement, 0) != 0;
    sqlite3_finalize(statement);
    return holds;
}

}  // namespace

Registry::~Registry()
{
    closeKey();
    if (db_) sqlite3_close_v2(db_);
}

bool Registry::ensureDatabase()
{
    if (db_) return true;
    if (storePath_.isEmpty()) return false;  // lastError_ says why
    const uid_t user = geteuid();
    lastError_ = storeRefusal(storePath_, user);
    if (!lastError_.isEmpty()) return false;
    if (!ensureStoreFolder(QFileInfo(storePath_).absolutePath(), lastError_)) return false;
    if (storePath_ == userStorePath()) tightenUserStore(storePath_);
    if (const int error = createStoreFile(storePath_)) {
        lastError_ = "cannot create the store " + storePath_ + ": " + QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (user == 0) flags |= SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(QFile::encodeName(storePath_).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        lastError_ = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyWaitMs);
    // Durable before a write returns: the infected flag has to survive a
    // power-off that follows it at once. A file that is not a database fails
    // here and is left exactly as it is.
    // The machine-wide store is writable by every member of the group, and
    // root's tools open it too: a trigger or a view a member slipped in
    // would run with the opener's rights, or make a write of the flag
    // report success while undoing it. The store holds two plain tables
    // and nothing else; schema code is never trusted.
    const char* setup =
        "PRAGMA trusted_schema=OFF;"
        "PRAGMA synchronous=FULL;"
        "SELECT count(*) FROM sqlite_master;";
    char* message = nullptr;
    if (sqlite3_exec(db, setup, nullptr, nullptr, &message) != SQLITE_OK) {
        lastError_ = QString::fromUtf8(message ? message : "unreadable store");
        sqlite3_free(message);
        sqlite3_close_v2(db);
        return false;
    }
    if (storeHoldsCode(db)) {
        lastError_ = "the store " + storePath_ + " holds triggers or views; it is left as it is";
        sqlite3_close_v2(db);
        return false;
    }
    // Write-ahead log: a reader (another user's monitor, quenvard-reg, any
    // program holding a read transaction) never holds the flag write up, and
    // a commit costs one sync instead of three. A store from before is
    // switched over in place, its content kept. The log files stay between
    // runs: in the machine-wide folder (sticky) a member cannot remove the
    // files another member made, and install sets their rights once; emptied
    // once written back, so they never hold values the store itself lacks. A
    // store that cannot be written keeps its mode and is still read.
    int keepLog = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keepLog);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA journal_size_limit=0;", nullptr, nullptr, nullptr);
    const char* schema =
        "CREATE TABLE IF NOT EXISTS keys(fold TEXT PRIMARY KEY, path TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS vals(key_fold TEXT NOT NULL, name_fold TEXT NOT NULL, name TEXT NOT NULL,"
        " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key_fold, name_fold));";
    if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        // A read-only store that already holds the tables is still readable.
        const bool readOnlyButReady = sqlite3_exec(db, "SELECT 1 FROM keys LIMIT 1; SELECT 1 FROM vals LIMIT 1;",
                                                   nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!readOnlyButReady) {
            lastError_ = QString::fromUtf8(message ? message : "cannot set up the store");
            sqlite3_free(message);
            sqlite3_close_v2(db);
            return false;
        }
    }
    sqlite3_free(message);
    db_ = db;
    return true;
}

bool Registry::openKey(const QString& keyPath, bool canCreate)
{
    closeKey();
    if (!ensureDatabase()) return false;
    const QString path = canonicalKeyPath(keyPath);
    Statement find(db_, "SELECT path FROM keys WHERE fold = ?1");
    find.bind(1, fold(path));
    const int rc = find.step();
    if (rc == SQLITE_ROW) {
        currentKey_ = find.text(0);
        return true;
    }
    if (rc != SQLITE_DONE) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    }
    if (!canCreate) {
        lastError_ = "The system was unable to find the specified registry key or value.";
        return false;
    }
    Statement insert(db_, "INSERT INTO keys(fold, path) VALUES(?1, ?2)");
    insert.bind(1, fold(path));
    insert.bind(2, path);
    if (insert.step() != SQLITE_DONE) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    }
    currentKey_ = path;
    return true;
}

bool Registry::keyExists(const QString& keyPath)
{
    if (!ensureDatabase()) return false;
    Statement find(db_, "SELECT 1 FROM keys WHERE fold = ?1");
    find.bind(1, fold(canonicalKeyPath(keyPath)));
    return find.step() == SQLITE_ROW;
}

void Registry::closeKey() { currentKey_.clear(); }

void Registry::writeValue(const QString& name, ValueType type, const QByteArray& data)
{
    if (!hasOpenKey()) throw RegistryError(QString("Failed to set data for '%1'").arg(name).toStdString());
    Statement upsert(db_,
                     "INSERT INTO vals(key_fold, name_fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                     " ON CONFLICT(key_fold, name_fold) DO UPDATE SET name = ?3, type = ?4, data = ?5");
    upsert.bind(1, fold(currentKey_));
    upsert.bind(2, fold(name));
    upsert.bind(3, name);
    upsert.bind(4, static_cast<int>(type));
    upsert.bind(5, data);
    if (upsert.step() != SQLITE_DONE) throw RegistryError(QString("Failed to set data for '%1'").arg(name).toStdString());
}

void Registry::writeString(const QString& name, const QString& value)
{
    writeValue(name, ValueType::String, platform::nativeFromText(value));
}

void Registry::writeDword(const QString& name, quint32 value)
{
    writeValue(name, ValueType::Dword, QByteArray::number(value));
}

std::optional<RegistryValue> Registry::readValue(const QString& name)
{
    if (!hasOpenKey()) return std::nullopt;
    Statement find(db_, "SELECT name, type, data FROM vals WHERE key_fold = ?1 AND name_fold = ?2");
    find.bind(1, fold(currentKey_));
    find.bind(2, fold(name));
    const int rc = find.step();
    if (rc == SQLITE_ROW) return RegistryValue{find.text(0), static_cast<ValueType>(find.integer(1)), find.blob(2)};
    if (rc != SQLITE_DONE) throw RegistryError(QString("Failed to get data for '%1'").arg(name).toStdString());
    return std::nullopt;
}

QString Registry::readString(const QString& name)
{
    const auto value = readValue(name);
    if (!value) return QString();
    if (value->type != ValueType::String && value->type != ValueType::ExpandString)
        throw RegistryError(QString("Invalid data type for '%1'").arg(name).toStdString());
    return value->text();
}

std::vector<RegistryValue> Registry::values()
{
    std::vector<RegistryValue> result;
    if (!hasOpenKey()) return result;
    Statement all(db_, "SELECT name, type, data FROM vals WHERE key_fold = ?1 ORDER BY rowid");
    all.bind(1, fold(currentKey_));
    while (all.step() == SQLITE_ROW)
        result.push_back({all.text(0), static_cast<ValueType>(all.integer(1)), all.blob(2)});
    return result;
}

bool Registry::deleteValue(const QString& name)
{
    if (!hasOpenKey()) return false;
    Statement remove(db_, "DELETE FROM vals WHERE key_fold = ?1 AND name_fold = ?2");
    remove.bind(1, fold(currentKey_));
    remove.bind(2, fold(name));
    return remove.step() == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

}  // namespace store
