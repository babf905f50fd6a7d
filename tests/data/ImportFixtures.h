#pragma once

// Small source files for the importer's tests, written by the tests themselves.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <zip.h>

namespace fixtures {

// Creates (or opens) a SQLite database and runs the statements in it.
inline void sql(const std::filesystem::path& database, const std::string& statements) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + database.string());
    char* message = nullptr;
    int code = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message);
    std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (code != SQLITE_OK)
        throw std::runtime_error("SQL failed: " + error);
}

// Holds a database locked for as long as it lives, as a running browser would.
class LockedDatabase {
public:
    explicit LockedDatabase(const std::filesystem::path& database) {
        sqlite3_open(database.c_str(), &db_);
        if (sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot lock " + database.string());
    }
    ~LockedDatabase() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    LockedDatabase(const LockedDatabase&) = delete;
    LockedDatabase& operator=(const LockedDatabase&) = delete;

private:
    sqlite3* db_ = nullptr;
};

struct ZipEntry {
    std::string name; // stored as given, flagged as UTF-8 when it is
    std::string bytes;
};

// Writes a ZIP archive with deflated entries.
inline void zipArchive(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot create " + archive.string());
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0);
        if (!source || zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_GUESS) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + entry.name);
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write " + archive.string());
    }
}

} // namespace fixtures
