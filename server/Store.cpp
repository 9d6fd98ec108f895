/*
 * Keeps accounts, folders, files, versions, tokens, icons, broadcasts and settings in one SQLite
 * database over a single connection. Once the constructor is done, mutex_ guards that connection;
 * objects, readRows and checkParentFolder expect the caller to hold it. Queries go through a
 * Statement, which borrows a prepared statement from a cache and gives it back when it goes out of
 * scope. File contents are not kept here: rows carry a blob name, and removeFile and
 * replaceFileContent return the names they took out of use in the rows.
 */
#include "Store.h"

#include "Passwords.h"
#include "Util.h"

#include <openssl/crypto.h>

#include <sqlite3.h>

#include <filesystem>

namespace {
// Run at every open. IF NOT EXISTS leaves existing tables as they are, so a column added here also
// needs addColumnIfMissing for older data folders. NOCASE makes login ids compare without regard
// to ASCII case, and AUTOINCREMENT keeps the id of a deleted row from being given out again.
const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS accounts(login_id TEXT PRIMARY KEY COLLATE NOCASE,
  administrator INTEGER NOT NULL DEFAULT 0, salt TEXT NOT NULL DEFAULT '', hash TEXT NOT NULL DEFAULT '',
  iterations INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS folder_types(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS objects(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,
  name TEXT NOT NULL, parent_id INTEGER REFERENCES objects(id), type_id INTEGER REFERENCES folder_types(id),
  size INTEGER NOT NULL DEFAULT 0, sha256 TEXT NOT NULL DEFAULT '', blob TEXT NOT NULL DEFAULT '',
  key_check TEXT NOT NULL DEFAULT '', backup_root INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL,
  owner TEXT COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS objects_parent ON objects(parent_id);
CREATE TABLE IF NOT EXISTS versions(id INTEGER PRIMARY KEY AUTOINCREMENT, file_id INTEGER NOT NULL REFERENCES objects(id),
  name TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL, blob TEXT NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, login_id TEXT NOT NULL, created_ms INTEGER NOT NULL,
  file_id INTEGER);
CREATE TABLE IF NOT EXISTS icons(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, bytes BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS broadcasts(id INTEGER PRIMARY KEY AUTOINCREMENT, message TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

// readRows reads these columns by position, 0 to 11, so the two must change together.
const char kObjectColumns[] =
    "SELECT id, kind, name, parent_id, type_id, size, sha256, blob, key_check, backup_root, created_ms, owner FROM objects ";
} // namespace

// A statement of the store's cache (prepared once, reset after each use) or, when that one is in
// use by a query that runs inside another of the same text, one of its own.
class Store::Statement {
public:
    // The first use of a text prepares it and leaves it in the cache for later uses. While it is
    // busy, a second user gets a statement outside the cache, and cached_ stays null to tell the
    // destructor to finalize it.
    Statement(Store &store, const char *sql) : db_(store.db_)
    {
        auto [cached, fresh] = store.prepared_.try_emplace(sql);
        if (!fresh && !cached->second.busy) {
            stmt_ = cached->second.stmt;
        } else if (sqlite3_prepare_v3(db_, sql, -1, fresh ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr) != SQLITE_OK) {
            // Without this, the next use of the same text would find an entry that holds no
            // statement.
            if (fresh) store.prepared_.erase(cached);
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
        } else if (fresh) {
            cached->second.stmt = stmt_;
        } else {
            return; // its own
        }
        cached_ = &cached->second;
        cached_->busy = true;
    }
    ~Statement()
    {
        if (!cached_) {
            sqlite3_finalize(stmt_);
            return;
        }
        // sqlite3_reset ends the query but keeps the bound values, so these are cleared
        // separately; a parameter left unbound next time is then NULL and not an old value.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        cached_->busy = false;
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    // Each bind fills the next placeholder, counted from 1, so calls must follow the order of the
    // question marks. SQLITE_TRANSIENT makes SQLite copy the value, which lets callers pass
    // temporaries.
    Statement &bind(const std::string &v) { sqlite3_bind_text(stmt_, ++n_, v.data(), int(v.size()), SQLITE_TRANSIENT); return *this; }
    Statement &bindBlob(const std::string &v) { sqlite3_bind_blob(stmt_, ++n_, v.data(), int(v.size()), SQLITE_TRANSIENT); return *this; }
    Statement &bind(int64_t v) { sqlite3_bind_int64(stmt_, ++n_, v); return *this; }
    Statement &bind(std::optional<int64_t> v) { if (v) return bind(*v); sqlite3_bind_null(stmt_, ++n_); return *this; }
    Statement &bind(const std::optional<std::string> &v) { if (v) return bind(*v); sqlite3_bind_null(stmt_, ++n_); return *this; }
    // True while there is a row to read, false when the statement has finished. Other results
    // throw, including a broken constraint or a lock still held after the busy timeout.
    bool step()
    {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
    }
    int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    // sqlite3_column_int64 gives 0 for NULL, so the type is asked first.
    std::optional<int64_t> optional(int col)
    {
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
        return integer(col);
    }
    // Reads the raw bytes with their length, so zero bytes inside a value survive and BLOB columns
    // work too; NULL gives an empty string.
    std::string text(int col)
    {
        auto *p = static_cast<const char *>(sqlite3_column_blob(stmt_, col));
        return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    Prepared *cached_ = nullptr;
    int n_ = 0;
};

// IMMEDIATE takes the write lock at once, so what BODY reads cannot be changed by another
// connection before it writes. An exception from BODY rolls back and is rethrown. BODY has to
// return a value, which is why some end in return true, and must not start another transaction,
// since SQLite does not nest BEGIN.
template <typename Body> auto Store::transaction(Body body)
{
    exec("BEGIN IMMEDIATE");
    try {
        auto result = body();
        exec("COMMIT");
        return result;
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

bool Store::exists(const std::string &dataDir)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(dataDir) / kDatabaseName, ec);
}

// The order matters: connection settings, missing tables, missing columns, then the conversion of
// old digests. verifierKey_ is new for each Store, so the proofs remembered by checkLogin mean
// nothing outside it.
Store::Store(const std::string &dataDir, Open open) : verifierKey_(util::randomHex(32))
{
    std::string path = (std::filesystem::path(dataDir) / kDatabaseName).string();
    int flags = SQLITE_OPEN_READWRITE | (open == Open::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    sqlite3_busy_timeout(db_, 5000);
    // Deleted rows are overwritten, so a digest replaced by its hash leaves nothing behind.
    exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;");
    exec(kSchema);
    // Data folders made before objects had owners and tokens had files.
    addColumnIfMissing("objects", "owner", "TEXT COLLATE NOCASE");
    addColumnIfMissing("tokens", "file_id", "INTEGER");
    protectStoredDigests();
}

// TABLE is pasted into the SQL and only COLUMN is bound, so the table name has to be a constant of
// the program.
bool Store::hasColumn(const char *table, const char *column)
{
    Statement s(*this, (std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?").c_str());
    s.bind(std::string(column));
    return s.step();
}

void Store::protectStoredDigests()
{
    // Data folders made before accounts kept only a slow salted hash of the digest.
    if (!hasColumn("accounts", "digest")) return;
    addColumnIfMissing("accounts", "salt", "TEXT NOT NULL DEFAULT ''");
    addColumnIfMissing("accounts", "hash", "TEXT NOT NULL DEFAULT ''");
    addColumnIfMissing("accounts", "iterations", "INTEGER NOT NULL DEFAULT 0");
    // Hashing and dropping share one transaction: after an interruption the digest column is still
    // there, and the next open starts over.
    transaction([&] {
        // The rows are read before the first update, so this query is closed by the time the table
        // changes.
        std::vector<std::pair<std::string, std::string>> rows;
        {
            Statement s(*this, "SELECT login_id, digest FROM accounts");
            while (s.step()) rows.emplace_back(s.text(0), s.text(1));
        }
        for (const auto &[loginId, digest] : rows) {
            auto p = passwords::protect(digest);
            Statement u(*this, "UPDATE accounts SET salt = ?, hash = ?, iterations = ? WHERE login_id = ?");
            u.bind(p.salt).bind(p.hash).bind(int64_t(p.iterations)).bind(loginId).step();
        }
        exec("ALTER TABLE accounts DROP COLUMN digest");
        return true;
    });
    // Has to follow the commit, as a checkpoint cannot run inside a write transaction. It moves
    // the write-ahead log into the database and empties the log file, which may still hold pages
    // with old digests.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void Store::addColumnIfMissing(const char *table, const char *column, const char *definition)
{
    if (!hasColumn(table, column))
        exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition).c_str());
}

// An object without an owner is readable by everyone; the comparison ignores case, as the owner
// column does.
bool ObjectRow::readableBy(const std::string &loginId) const
{
    return !owner || util::iequals(*owner, loginId);
}

Store::~Store()
{
    // sqlite3_close refuses while prepared statements are left, so these go first.
    for (auto &[sql, prepared] : prepared_) sqlite3_finalize(prepared.stmt);
    sqlite3_close(db_);
}

void Store::exec(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "unknown";
        sqlite3_free(err);
        throw std::runtime_error("database: " + message);
    }
}

// Reads the account under mutex_, then compares outside it, first with the remembered proof and
// then with the slow hash. The account returned carries the login id as stored, which may differ
// in case from the one sent.
std::optional<Account> Store::checkLogin(const std::string &loginId, const std::string &digest)
{
    if (!passwords::isDigest(digest)) return std::nullopt;
    Account account;
    passwords::Protected stored;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        Statement s(*this, "SELECT login_id, administrator, salt, hash, iterations FROM accounts WHERE login_id = ?");
        s.bind(loginId);
        found = s.step();
        if (found) {
            account = Account{s.text(0), s.integer(1) != 0};
            stored = {s.text(2), s.text(3), int(s.integer(4))};
        }
    }
    // The hashing is done outside the lock: it must not hold up every other request.
    if (!found) {
        passwords::spendOneCheck(digest);
        return std::nullopt;
    }
    // Every request carries the login, so a pair checked once is remembered (as a keyed digest,
    // for as long as the account's stored hash stays the same) instead of being hashed again.
    const std::string key = util::lower(account.loginId);
    const std::string proof = util::sha256Hex(verifierKey_ + util::lower(digest));
    {
        std::lock_guard lock(verifiedMutex_);
        auto it = verified_.find(key);
        // A remembered proof holds only while the stored hash is the one it was checked against,
        // so a changed hash ends it without touching this map. CRYPTO_memcmp takes the same time
        // wherever the first difference lies; both proofs are SHA-256 hex of equal length.
        if (it != verified_.end() && it->second.hash == stored.hash
            && CRYPTO_memcmp(it->second.proof.data(), proof.data(), proof.size()) == 0)
            return account;
    }
    if (!passwords::matches(stored, digest)) return std::nullopt;
    std::lock_guard lock(verifiedMutex_);
    // Only a pair that matched gets here, so failed attempts are not remembered.
    verified_[key] = {stored.hash, proof};
    return account;
}

bool Store::hasAccount(const std::string &loginId)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT 1 FROM accounts WHERE login_id = ?");
    s.bind(loginId);
    return s.step();
}

// Also changes an existing account: OR REPLACE swaps the whole row, so the administrator flag is
// set anew as well. The digest is hashed before the lock is taken, to keep other requests running.
void Store::addAccount(const std::string &loginId, const std::string &digest, bool administrator)
{
    auto p = passwords::protect(digest);
    std::lock_guard lock(mutex_);
    Statement s(*this, "INSERT OR REPLACE INTO accounts(login_id, administrator, salt, hash, iterations) VALUES(?, ?, ?, ?, ?)");
    s.bind(loginId).bind(int64_t(administrator)).bind(p.salt).bind(p.hash).bind(int64_t(p.iterations));
    s.step();
}

// WHERE must have a placeholder exactly when ARG is given. Each different text becomes an entry of
// its own in the statement cache, so values belong in ARG and not in the text.
std::vector<ObjectRow> Store::objects(const char *where, std::optional<int64_t> arg)
{
    Statement s(*this, (std::string(kObjectColumns) + where).c_str());
    if (arg) s.bind(*arg);
    return readRows(s);
}

std::vector<ObjectRow> Store::readRows(Statement &s)
{
    std::vector<ObjectRow> out;
    while (s.step()) {
        ObjectRow r;
        r.id = s.integer(0);
        r.kind = s.text(1);
        r.name = s.text(2);
        r.parentId = s.optional(3);
        r.typeId = s.optional(4);
        r.size = s.integer(5);
        r.sha256 = s.text(6);
        r.blob = s.text(7);
        r.keyCheck = s.text(8);
        r.backupRoot = s.integer(9) != 0;
        r.createdMs = s.integer(10);
        // optional() serves here only to test for NULL; the owner itself is read as text.
        if (s.optional(11)) r.owner = s.text(11);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<ObjectRow> Store::backupFolders()
{
    std::lock_guard lock(mutex_);
    return objects("WHERE backup_root = 1 ORDER BY id", std::nullopt);
}

std::vector<ObjectRow> Store::children(std::optional<int64_t> parentId)
{
    std::lock_guard lock(mutex_);
    // In SQL, parent_id = NULL is never true, so the top level needs a query of its own.
    if (!parentId)
        return objects("WHERE parent_id IS NULL ORDER BY id", std::nullopt);
    return objects("WHERE parent_id = ? ORDER BY id", parentId);
}

std::optional<ObjectRow> Store::object(int64_t id)
{
    std::lock_guard lock(mutex_);
    auto rows = objects("WHERE id = ?", id);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<NamedRow> Store::idsAndNames(const char *sql)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, sql);
    std::vector<NamedRow> out;
    while (s.step()) out.push_back({s.integer(0), s.text(1), {}});
    return out;
}

std::vector<NamedRow> Store::folderTypes()
{
    return idsAndNames("SELECT id, name FROM folder_types ORDER BY id");
}

std::optional<NamedRow> Store::folderType(int64_t id)
{
    for (auto &t : folderTypes())
        if (t.id == id) return t;
    return std::nullopt;
}

int64_t Store::addFolderType(const std::string &name)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "INSERT INTO folder_types(name) VALUES(?)");
    s.bind(name).step();
    // Belongs to the connection, so it must be read before the lock is released and another insert
    // can change it.
    return sqlite3_last_insert_rowid(db_);
}

// A missing folder, a file, and a folder that OWNER may not read give the same message, so the
// caller cannot tell them apart. Without OWNER, access is not checked. Called inside the inserting
// transaction, so the parent cannot vanish in between.
void Store::checkParentFolder(int64_t folderId, const std::optional<std::string> &owner)
{
    auto parent = objects("WHERE id = ?", folderId);
    if (parent.empty() || parent.front().kind != "Folder" || (owner && !parent.front().readableBy(*owner)))
        throw ServerError("The folder " + std::to_string(folderId) + " could not be found.");
}

int64_t Store::createFolder(const std::string &name, std::optional<int64_t> parentId,
                            std::optional<int64_t> typeId, bool backupRoot, const std::optional<std::string> &owner)
{
    std::lock_guard lock(mutex_);
    return transaction([&] {
        if (parentId) checkParentFolder(*parentId, owner);
        // An unknown type id fails at this insert, because foreign keys are switched on.
        Statement s(*this, "INSERT INTO objects(kind, name, parent_id, type_id, backup_root, created_ms, owner) VALUES('Folder', ?, ?, ?, ?, ?, ?)");
        s.bind(name).bind(parentId).bind(typeId).bind(int64_t(backupRoot)).bind(util::nowMs()).bind(owner).step();
        return int64_t(sqlite3_last_insert_rowid(db_));
    });
}

// Takes only the name and the content fields from C; parent and owner come from the other
// arguments. The content must already be stored under c.blob, and on a throw it stays the caller's
// to remove.
int64_t Store::addFile(int64_t folderId, const ObjectRow &c, const std::optional<std::string> &owner)
{
    std::lock_guard lock(mutex_);
    return transaction([&] {
        checkParentFolder(folderId, owner);
        Statement s(*this, "INSERT INTO objects(kind, name, parent_id, size, sha256, blob, key_check, created_ms, owner) VALUES('File', ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(c.name).bind(folderId).bind(c.size).bind(c.sha256).bind(c.blob).bind(c.keyCheck).bind(util::nowMs()).bind(owner).step();
        return int64_t(sqlite3_last_insert_rowid(db_));
    });
}

// Returns the blob name the row held before, read under the same lock as the update. Owner, parent
// and creation time stay as they were, and no version is recorded.
std::string Store::replaceFileContent(int64_t fileId, const ObjectRow &c)
{
    std::lock_guard lock(mutex_);
    auto rows = objects("WHERE id = ? AND kind = 'File'", fileId);
    if (rows.empty())
        throw ServerError("The file " + std::to_string(fileId) + " could not be found.");
    Statement s(*this, "UPDATE objects SET name = ?, size = ?, sha256 = ?, blob = ?, key_check = ? WHERE id = ?");
    s.bind(c.name).bind(c.size).bind(c.sha256).bind(c.blob).bind(c.keyCheck).bind(fileId).step();
    return rows.front().blob;
}

// Records the content as a version and makes it the current content as well, so both rows name the
// same blob. The file keeps its own name; VERSIONNAME goes only into the versions table.
void Store::addVersion(int64_t fileId, const std::string &versionName, const ObjectRow &c)
{
    std::lock_guard lock(mutex_);
    transaction([&] {
        auto rows = objects("WHERE id = ? AND kind = 'File'", fileId);
        if (rows.empty())
            throw ServerError("The file " + std::to_string(fileId) + " could not be found.");
        Statement v(*this, "INSERT INTO versions(file_id, name, size, sha256, blob, created_ms) VALUES(?, ?, ?, ?, ?, ?)");
        v.bind(fileId).bind(versionName).bind(c.size).bind(c.sha256).bind(c.blob).bind(util::nowMs()).step();
        Statement s(*this, "UPDATE objects SET size = ?, sha256 = ?, blob = ?, key_check = ? WHERE id = ?");
        s.bind(c.size).bind(c.sha256).bind(c.blob).bind(c.keyCheck).bind(fileId).step();
        return true;
    });
}

// Finds or creates an ordinary folder at the top level. The inner block releases the lock before
// createFolder, which takes it itself.
int64_t Store::folderNamed(const std::string &name)
{
    {
        std::lock_guard lock(mutex_);
        Statement s(*this, "SELECT id FROM objects WHERE kind = 'Folder' AND parent_id IS NULL AND backup_root = 0 AND name = ?");
        s.bind(name);
        if (s.step()) return s.integer(0);
    }
    return createFolder(name, std::nullopt, std::nullopt, false);
}

std::vector<ObjectRow> Store::filesNamed(const std::string &name)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, (std::string(kObjectColumns) + "WHERE kind = 'File' AND name = ? ORDER BY id").c_str());
    s.bind(name);
    return readRows(s);
}

// Returns the blob names for the caller to deal with once the rows are gone; an id that is not a
// file gives an empty list. A current version shares its blob with the file, so a file with blob B
// and versions A and B gives B twice.
std::vector<std::string> Store::removeFile(int64_t fileId)
{
    std::lock_guard lock(mutex_);
    return transaction([&] {
        std::vector<std::string> blobs;
        auto rows = objects("WHERE id = ? AND kind = 'File'", fileId);
        if (rows.empty()) return blobs;
        blobs.push_back(rows.front().blob);
        Statement v(*this, "SELECT blob FROM versions WHERE file_id = ?");
        v.bind(fileId);
        while (v.step()) blobs.push_back(v.text(0));
        // versions refers to objects and foreign keys are enforced, so the object has to go last.
        for (const char *sql : {"DELETE FROM versions WHERE file_id = ?", "DELETE FROM tokens WHERE file_id = ?",
                                "DELETE FROM objects WHERE id = ?"}) {
            Statement d(*this, sql);
            d.bind(fileId).step();
        }
        return blobs;
    });
}

std::string Store::issueToken(const std::string &loginId, std::optional<int64_t> fileId)
{
    std::string token = util::randomHex(16);
    std::lock_guard lock(mutex_);
    Statement s(*this, "INSERT INTO tokens(token, login_id, created_ms, file_id) VALUES(?, ?, ?, ?)");
    s.bind(token).bind(loginId).bind(util::nowMs()).bind(fileId).step();
    return token;
}

std::optional<TokenGrant> Store::consumeToken(const std::string &token, int64_t maxAgeMs)
{
    std::lock_guard lock(mutex_);
    // Looking up and deleting in one statement means a token works once; an expired one is deleted
    // as well.
    Statement s(*this, "DELETE FROM tokens WHERE token = ? RETURNING created_ms, login_id, file_id");
    s.bind(token);
    if (!s.step()) return std::nullopt;
    // A token created at 1000 with a maximum age of 60000 is accepted until 60999 and refused from
    // 61000.
    bool fresh = util::nowMs() - s.integer(0) < maxAgeMs;
    // Copied out before the next step(), which invalidates the row; the loop then runs the DELETE
    // to its end.
    TokenGrant grant{s.text(1), s.optional(2)};
    while (s.step()) {}
    if (!fresh) return std::nullopt;
    return grant;
}

std::vector<NamedRow> Store::icons()
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT id, name, bytes FROM icons ORDER BY id");
    std::vector<NamedRow> out;
    while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2)});
    return out;
}

std::vector<NamedRow> Store::iconNames()
{
    return idsAndNames("SELECT id, name FROM icons ORDER BY id");
}

int64_t Store::addIcon(const std::string &name, const std::string &bytes)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "INSERT INTO icons(name, bytes) VALUES(?, ?)");
    s.bind(name).bindBlob(bytes).step();
    return sqlite3_last_insert_rowid(db_);
}

// The message goes into the third field, where icons() puts the bytes; the second stays empty.
std::vector<NamedRow> Store::broadcasts()
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT id, message FROM broadcasts ORDER BY id");
    std::vector<NamedRow> out;
    while (s.step()) out.push_back({s.integer(0), {}, s.text(1)});
    return out;
}

int64_t Store::addBroadcast(const std::string &message)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "INSERT INTO broadcasts(message) VALUES(?)");
    s.bind(message).step();
    return sqlite3_last_insert_rowid(db_);
}

int64_t Store::storedBytes(const std::string &owner)
{
    std::lock_guard lock(mutex_);
    // A version shares its blob with the file while it is the current content: each blob counts once.
    Statement s(*this, "SELECT COALESCE(SUM(size), 0) FROM (SELECT blob, size FROM objects WHERE kind = 'File' AND owner = ?1"
                     " UNION SELECT v.blob, v.size FROM versions v JOIN objects o ON o.id = v.file_id WHERE o.owner = ?1)");
    // Placeholder ?1 stands in both halves, so one bind is enough. With a current blob B of 10
    // bytes that is also a version, and an older version A of 7, UNION merges the two B rows and
    // the sum is 17. Files without an owner count for nobody.
    s.bind(owner);
    return s.step() ? s.integer(0) : 0;
}

// FALLBACK is only for a key without a row; a value stored as empty comes back empty.
std::string Store::setting(const std::string &key, const std::string &fallback)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT value FROM settings WHERE key = ?");
    s.bind(key);
    return s.step() ? s.text(0) : fallback;
}

void Store::setSetting(const std::string &key, const std::string &value)
{
    std::lock_guard lock(mutex_);
    Statement s(*this, "INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)");
    s.bind(key).bind(value).step();
}
