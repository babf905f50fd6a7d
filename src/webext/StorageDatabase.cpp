/*
 * Keeps every extension's stored items and the version each extension last started with in one
 * SQLite file, using prepared statements cached by the address of their SQL text. The constructor
 * opens the file in WAL mode and creates both tables. Each query then goes through statement(),
 * which prepares on first use and keeps the statement until destruction, and through a Reset guard
 * that returns it to a clean state however the scope ends. A write either runs a single statement
 * or wraps several in an immediate transaction that is rolled back on any throw. Per-area usage
 * totals are counted from the file once, then adjusted in memory by apply, clear and
 * removeExtension, so writes made to the file by other means are not reflected in them.
 */
#include "webext/StorageDatabase.h"

#include <sqlite3.h>

#include "platform/Error.h"
#include "platform/Files.h"
#include "webext/ErrorDomain.h"

namespace webext {

namespace {

// statements_ is keyed by these pointers, not by their text, so each query must always be passed
// as its constant to reuse its prepared statement.
constexpr const char* selectItems = "SELECT key, value FROM items WHERE extension = ?1 AND area = ?2";
constexpr const char* selectItem = "SELECT value FROM items WHERE extension = ?1 AND area = ?2 AND key = ?3";
// Sizes are byte lengths of key and value (CAST AS BLOB counts bytes, not characters), matching
// the key.size() + value->size() that apply adds for a written item.
constexpr const char* selectItemBytes =
    "SELECT length(CAST(key AS BLOB)) + length(CAST(value AS BLOB)) FROM items "
    "WHERE extension = ?1 AND area = ?2 AND key = ?3";
// count(*) always yields one row, and total() gives 0.0 rather than NULL on an empty area, which
// is why the sum is read as a double.
constexpr const char* selectUsage =
    "SELECT count(*), total(length(CAST(key AS BLOB)) + length(CAST(value AS BLOB))) "
    "FROM items WHERE extension = ?1 AND area = ?2";
// Writing a key that is already stored replaces only its value, keyed on the table's primary key.
constexpr const char* upsertItem = "INSERT INTO items (extension, area, key, value) VALUES (?1, ?2, ?3, ?4) "
                                   "ON CONFLICT (extension, area, key) DO UPDATE SET value = excluded.value";
constexpr const char* deleteItem = "DELETE FROM items WHERE extension = ?1 AND area = ?2 AND key = ?3";
constexpr const char* deleteArea = "DELETE FROM items WHERE extension = ?1 AND area = ?2";
constexpr const char* deleteExtensionItems = "DELETE FROM items WHERE extension = ?1";
constexpr const char* deleteStarted = "DELETE FROM started WHERE extension = ?1";
constexpr const char* selectStarted = "SELECT version FROM started WHERE extension = ?1";
constexpr const char* upsertStarted = "INSERT INTO started (extension, version) VALUES (?1, ?2) "
                                      "ON CONFLICT (extension) DO UPDATE SET version = excluded.version";

// Every SQLite failure becomes this one error; the SQLite code and message are not passed on.
platform::Error storageError() {
    return platform::Error(errorDomain, "The extension storage could not be used.");
}

} // namespace

// Owns one prepared statement; when preparing fails the handle stays null, and finalizing a null
// handle does nothing.
struct StorageDatabase::Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }

    void bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the step;
        // the explicit length keeps embedded NUL bytes.
        if (sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            throw storageError();
    }
    // Binds the first three parameters: the extension, its storage area and the item's key.
    void bindItem(const std::string& extension, const std::string& area, const std::string& key) {
        bind(1, extension);
        bind(2, area);
        bind(3, key);
    }
    std::string column(int index) const {
        // The explicit byte count keeps embedded NULs; a NULL column reads as an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle, index));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle, index)))
                    : std::string();
    }
};

namespace {

// Resets a statement however the scope ends, so the next use starts clean.
struct Reset {
    // Bindings are cleared too, so a parameter left from an earlier call cannot leak into the next
    // use.
    sqlite3_stmt* handle;
    ~Reset() {
        sqlite3_reset(handle);
        sqlite3_clear_bindings(handle);
    }
};

} // namespace

StorageDatabase::StorageDatabase(const std::filesystem::path& file) {
    // Readable by its owner only, as every folder of the browser's data.
    if (file != ":memory:") {
        try {
            platform::createDirectories(file.parent_path());
        } catch (const platform::Error&) {
            // Opening the database below fails too, with the storage's own error.
        }
    }
    // NOMUTEX drops SQLite's per-connection locking, so the connection must stay on one thread. A
    // failed open may still return a handle, which is closed here.
    if (sqlite3_open_v2(file.c_str(), &database_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(database_);
        database_ = nullptr;
        throw storageError();
    }
    try {
        // Another connection's lock is waited on for up to 2000 ms before a statement fails as
        // busy.
        sqlite3_busy_timeout(database_, 2000);
        // With WAL, synchronous NORMAL syncs at checkpoints rather than at every commit: a power
        // loss may drop the latest commits but does not corrupt the file.
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        execute("CREATE TABLE IF NOT EXISTS items (extension TEXT, area TEXT, key TEXT, value TEXT NOT NULL, "
                "PRIMARY KEY (extension, area, key)) WITHOUT ROWID");
        execute("CREATE TABLE IF NOT EXISTS started (extension TEXT PRIMARY KEY, version TEXT NOT NULL)");
    } catch (...) {
        sqlite3_close(database_);
        database_ = nullptr;
        throw;
    }
}

StorageDatabase::~StorageDatabase() {
    // Statements go first: sqlite3_close refuses to close while statements remain unfinalized.
    statements_.clear();
    sqlite3_close(database_);
}

void StorageDatabase::execute(const char* sql) {
    if (sqlite3_exec(database_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw storageError();
}

StorageDatabase::Statement& StorageDatabase::statement(const char* sql) {
    // operator[] inserts an empty entry first; when preparing fails it is erased, so the next call
    // prepares again instead of finding a null statement.
    auto& held = statements_[sql];
    if (!held) {
        auto made = std::make_unique<Statement>();
        if (sqlite3_prepare_v2(database_, sql, -1, &made->handle, nullptr) != SQLITE_OK) {
            statements_.erase(sql);
            throw storageError();
        }
        held = std::move(made);
    }
    return *held;
}

// For statements that return no rows; anything but SQLITE_DONE throws, and the guard resets either
// way.
void StorageDatabase::run(Statement& statement) {
    Reset reset{statement.handle};
    if (sqlite3_step(statement.handle) != SQLITE_DONE)
        throw storageError();
}

// The primary key makes each key appear once, so no row overwrites another.
StorageDatabase::Items StorageDatabase::items(const std::string& extension, const std::string& area) {
    Statement& select = statement(selectItems);
    Reset reset{select.handle};
    select.bind(1, extension);
    select.bind(2, area);
    Items items;
    int code;
    while ((code = sqlite3_step(select.handle)) == SQLITE_ROW)
        items[select.column(0)] = select.column(1);
    if (code != SQLITE_DONE)
        throw storageError();
    return items;
}

// One lookup per key on the same statement, reset at the end of each turn; keys not stored are
// left out, and a repeated key is looked up again.
StorageDatabase::Items StorageDatabase::items(const std::string& extension, const std::string& area,
                                              const std::vector<std::string>& keys) {
    Items items;
    Statement& select = statement(selectItem);
    for (const auto& key : keys) {
        Reset reset{select.handle};
        select.bindItem(extension, area, key);
        int code = sqlite3_step(select.handle);
        if (code == SQLITE_ROW)
            items[key] = select.column(0);
        else if (code != SQLITE_DONE)
            throw storageError();
    }
    return items;
}

std::optional<std::size_t> StorageDatabase::itemBytes(const std::string& extension, const std::string& area,
                                                      const std::string& key) {
    Statement& select = statement(selectItemBytes);
    Reset reset{select.handle};
    select.bindItem(extension, area, key);
    int code = sqlite3_step(select.handle);
    if (code == SQLITE_ROW)
        return static_cast<std::size_t>(sqlite3_column_int64(select.handle, 0));
    if (code != SQLITE_DONE)
        throw storageError();
    return std::nullopt;
}

// Cached after the first count. For example, keys "a" holding "1" and "bc" holding "\"x\"" count
// as 1+1 + 2+3 = 7 bytes and 2 items; column 1 is the bytes, column 0 the items.
StorageDatabase::Usage StorageDatabase::usage(const std::string& extension, const std::string& area) {
    auto found = usage_.find({extension, area});
    if (found != usage_.end())
        return found->second;
    Statement& select = statement(selectUsage);
    Reset reset{select.handle};
    select.bind(1, extension);
    select.bind(2, area);
    if (sqlite3_step(select.handle) != SQLITE_ROW)
        throw storageError();
    Usage counted{static_cast<std::size_t>(sqlite3_column_double(select.handle, 1)),
                  static_cast<std::size_t>(sqlite3_column_int64(select.handle, 0))};
    usage_[{extension, area}] = counted;
    return counted;
}

// Trace from a cached {7 bytes, 2 items}: setting "a" to "22" first drops the stored 2 bytes and 1
// item, giving {5, 1}, then adds 1 + 2, giving {8, 2}; removing a key that is not stored changes
// nothing. The usage is read before the transaction, so a failure there throws before anything is
// written.
void StorageDatabase::apply(const std::string& extension, const std::string& area, const Changes& changes) {
    Usage after = usage(extension, area);
    // IMMEDIATE takes the write lock at once, so the old sizes read below and the writes see the
    // same rows.
    execute("BEGIN IMMEDIATE");
    try {
        for (const auto& [key, value] : changes) {
            if (auto old = itemBytes(extension, area, key)) {
                after.bytes -= *old;
                --after.items;
            }
            // Both statements take the extension, area and key as parameters 1 to 3; only the
            // upsert has a fourth.
            Statement& write = statement(value ? upsertItem : deleteItem);
            write.bindItem(extension, area, key);
            if (value) {
                write.bind(4, *value);
                after.bytes += key.size() + value->size();
                ++after.items;
            }
            run(write);
        }
        execute("COMMIT");
    } catch (...) {
        // The rollback's own result is ignored; the first exception is rethrown, and the cached
        // usage keeps its value from before the call.
        sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    usage_[{extension, area}] = after;
}

void StorageDatabase::clear(const std::string& extension, const std::string& area) {
    // A single statement is atomic by itself, so no explicit transaction is opened.
    Statement& remove = statement(deleteArea);
    remove.bind(1, extension);
    remove.bind(2, area);
    run(remove);
    // Set to zero rather than erased, so the next usage() need not count.
    usage_[{extension, area}] = Usage{};
}

void StorageDatabase::removeExtension(const std::string& extension) {
    execute("BEGIN IMMEDIATE");
    try {
        for (const char* sql : {deleteExtensionItems, deleteStarted}) {
            Statement& remove = statement(sql);
            remove.bind(1, extension);
            run(remove);
        }
        execute("COMMIT");
        // The cached totals of every area of the extension are dropped only after the commit, so
        // the next usage() counts again from the file.
        std::erase_if(usage_, [&](const auto& entry) { return entry.first.first == extension; });
    } catch (...) {
        sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// nullopt when the extension has never recorded a start.
std::optional<std::string> StorageDatabase::startedVersion(const std::string& extension) {
    Statement& select = statement(selectStarted);
    Reset reset{select.handle};
    select.bind(1, extension);
    int code = sqlite3_step(select.handle);
    if (code == SQLITE_ROW)
        return select.column(0);
    if (code != SQLITE_DONE)
        throw storageError();
    return std::nullopt;
}

void StorageDatabase::setStartedVersion(const std::string& extension, const std::string& version) {
    Statement& write = statement(upsertStarted);
    write.bind(1, extension);
    write.bind(2, version);
    run(write);
}

} // namespace webext
