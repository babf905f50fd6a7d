#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

// Read-only access to another program's SQLite database, in place. Both classes own their
// handle and release it on every path, so a reader can throw at any step.
namespace sqlite {

// Opens the file with read-only and full-mutex flags (never the URI form, so the name is
// only ever a path). `open` gives false when SQLite refused or gave no handle.
class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    bool open(const std::string& path);
    sqlite3* get() const { return handle_; }

private:
    sqlite3* handle_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // The SQLite result code of sqlite3_prepare_v2; SQLITE_OK leaves a statement ready.
    int prepare(sqlite3* database, const char* sql);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(handle_); }

    bool isNull(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }
    // The column as text, with any invalid UTF-8 repaired; absent when NULL.
    std::optional<std::string> text(int column) const;
    // The same text written into `out`, reusing its storage (for loops over many rows);
    // false, with `out` left as it was, when NULL.
    bool textInto(int column, std::string& out) const;
    sqlite3_int64 integer(int column) const { return sqlite3_column_int64(handle_, column); }

private:
    sqlite3_stmt* handle_ = nullptr;
};

// True for the result codes that mean another connection holds a lock.
inline bool isBusy(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

} // namespace sqlite
