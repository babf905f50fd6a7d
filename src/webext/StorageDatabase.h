#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;

namespace webext {

// The profile's extension storage: one SQLite file with every extension's stored items
// (by entry id and area) and the version each extension last started with. Every
// statement is prepared once with bound parameters. Main thread only; each write is one
// transaction, so a failed one changes nothing.
class StorageDatabase {
public:
    // Key to the JSON text of the value.
    using Items = std::map<std::string, std::string>;
    // Key to the new JSON text, or nullopt to remove the key.
    using Changes = std::map<std::string, std::optional<std::string>>;
    // What an area holds: its items and their bytes (key plus JSON text).
    struct Usage {
        std::size_t bytes = 0;
        std::size_t items = 0;
        bool operator==(const Usage&) const = default;
    };

    // Opens or creates the file (and its folder). Throws platform::Error.
    explicit StorageDatabase(const std::filesystem::path& file);
    ~StorageDatabase();
    StorageDatabase(const StorageDatabase&) = delete;
    StorageDatabase& operator=(const StorageDatabase&) = delete;

    // Throw platform::Error when SQLite fails.
    Items items(const std::string& extension, const std::string& area);
    // The JSON text of the keys that are stored (the others left out).
    Items items(const std::string& extension, const std::string& area, const std::vector<std::string>& keys);
    // Counted once per area from the file, then kept up to date by every write.
    Usage usage(const std::string& extension, const std::string& area);
    void apply(const std::string& extension, const std::string& area, const Changes& changes);
    void clear(const std::string& extension, const std::string& area);
    // Every item and the started version of the extension.
    void removeExtension(const std::string& extension);

    std::optional<std::string> startedVersion(const std::string& extension);
    void setStartedVersion(const std::string& extension, const std::string& version);

private:
    struct Statement;
    Statement& statement(const char* sql);
    void execute(const char* sql);
    void run(Statement& statement);
    // The bytes of a stored item, or nullopt when the key is not stored.
    std::optional<std::size_t> itemBytes(const std::string& extension, const std::string& area,
                                         const std::string& key);

    sqlite3* database_ = nullptr;
    std::map<const char*, std::unique_ptr<Statement>> statements_;
    std::map<std::pair<std::string, std::string>, Usage> usage_; // by extension and area
};

} // namespace webext
