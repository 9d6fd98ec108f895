// The server's metadata in SQLite (accounts, folders, folder types, files, versions, tokens,
// icons, broadcast messages, settings). Every public operation holds the one connection's lock
// and runs as one transaction; content bytes live in the BlobStore.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A failure that answers the client with its message (never contains a secret).
struct ServerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Account {
    std::string loginId;
    bool administrator = false;
};

struct ObjectRow {
    int64_t id = 0;
    std::string kind; // "Folder" or "File"
    std::string name;
    std::optional<int64_t> parentId;
    std::optional<int64_t> typeId;
    int64_t size = 0;
    std::string sha256;
    std::string blob;
    std::string keyCheck; // vxenc check block when the content is stored encrypted
    bool backupRoot = false;
    int64_t createdMs = 0;
    // The account that stored it; none for what the operator set up (the backup folders), which
    // every account reads.
    std::optional<std::string> owner;

    bool readableBy(const std::string &loginId) const;
};

// What a security token allows: one account's files, or only the one it was issued for.
struct TokenGrant {
    std::string loginId;
    std::optional<int64_t> fileId;
};

struct NamedRow {
    int64_t id = 0;
    std::string name;
    std::string data; // icon bytes or message text
};

class Store {
public:
    static constexpr const char *kDatabaseName = "refserver.sqlite";

    enum class Open { Existing, CreateIfMissing };
    // True when DATADIR holds a database (the folder was initialised).
    static bool exists(const std::string &dataDir);
    // Opens the database of DATADIR (creating it only when asked); throws when it cannot.
    explicit Store(const std::string &dataDir, Open open = Open::Existing);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // The account when DIGEST is its password digest. Slow on purpose the first time a pair
    // is checked (see Passwords.h); callers guard it against guessing (LoginGuard).
    std::optional<Account> checkLogin(const std::string &loginId, const std::string &digest);
    bool hasAccount(const std::string &loginId);
    void addAccount(const std::string &loginId, const std::string &digest, bool administrator);

    std::vector<ObjectRow> backupFolders();
    std::vector<ObjectRow> children(std::optional<int64_t> parentId);
    std::optional<ObjectRow> object(int64_t id);
    std::vector<NamedRow> folderTypes();
    std::optional<NamedRow> folderType(int64_t id);
    int64_t addFolderType(const std::string &name);

    // Both refuse a parent that is not a folder OWNER may read (any folder when OWNER is none).
    int64_t createFolder(const std::string &name, std::optional<int64_t> parentId,
                         std::optional<int64_t> typeId, bool backupRoot,
                         const std::optional<std::string> &owner = std::nullopt);
    int64_t addFile(int64_t folderId, const ObjectRow &content, const std::optional<std::string> &owner);
    // Points the file at new content; returns the blob it held before (for removal).
    std::string replaceFileContent(int64_t fileId, const ObjectRow &content);
    void addVersion(int64_t fileId, const std::string &versionName, const ObjectRow &content);
    int64_t folderNamed(const std::string &name); // a root folder, made on first use
    // The bytes of every file and version that OWNER stored.
    int64_t storedBytes(const std::string &owner);
    // The files named NAME, in id order.
    std::vector<ObjectRow> filesNamed(const std::string &name);
    // Forgets the file FILEID with its versions and tokens; returns the blobs it held, for
    // removal (nothing when there is no such file).
    std::vector<std::string> removeFile(int64_t fileId);

    std::string issueToken(const std::string &loginId, std::optional<int64_t> fileId);
    // What the token grants, once per token, while it is younger than MAXAGEMS.
    std::optional<TokenGrant> consumeToken(const std::string &token, int64_t maxAgeMs);

    std::vector<NamedRow> icons();
    std::vector<NamedRow> iconNames(); // ids and names, without the pictures
    int64_t addIcon(const std::string &name, const std::string &bytes);
    std::vector<NamedRow> broadcasts();
    int64_t addBroadcast(const std::string &message);

    std::string setting(const std::string &key, const std::string &fallback);
    void setSetting(const std::string &key, const std::string &value);

private:
    class Statement;
    void exec(const char *sql);
    bool hasColumn(const char *table, const char *column);
    void addColumnIfMissing(const char *table, const char *column, const char *definition);
    void protectStoredDigests();
    // The folder FOLDERID when OWNER may put things into it; throws ServerError otherwise.
    void checkParentFolder(int64_t folderId, const std::optional<std::string> &owner);
    // Runs BODY inside BEGIN IMMEDIATE ... COMMIT, rolling back when it throws.
    template <typename Body> auto transaction(Body body);
    std::vector<ObjectRow> objects(const char *where, std::optional<int64_t> arg);
    // The rows of a query of two columns, an id and a name.
    std::vector<NamedRow> idsAndNames(const char *sql);
    static std::vector<ObjectRow> readRows(Statement &statement);

    std::mutex mutex_;
    sqlite3 *db_ = nullptr;
    // The statements already prepared, by their text: every call runs the same few queries.
    struct Prepared {
        sqlite3_stmt *stmt = nullptr;
        bool busy = false;
    };
    std::unordered_map<std::string, Prepared> prepared_;

    struct Verified {
        std::string hash;  // the account's stored hash when the pair was checked
        std::string proof; // SHA-256 of verifierKey_ and the digest
    };
    const std::string verifierKey_; // random for each process
    std::mutex verifiedMutex_;
    std::map<std::string, Verified> verified_; // by lower-case login id
};
