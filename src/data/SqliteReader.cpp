#include "data/SqliteReader.h"

#include "platform/Text.h"

namespace sqlite {

Database::~Database() {
    if (handle_)
        sqlite3_close(handle_);
}

bool Database::open(const std::string& path) {
    int code = sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK || !handle_) {
        if (handle_)
            sqlite3_close(handle_);
        handle_ = nullptr;
        return false;
    }
    return true;
}

Statement::~Statement() {
    if (handle_)
        sqlite3_finalize(handle_);
}

int Statement::prepare(sqlite3* database, const char* sql) {
    if (handle_) {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
    }
    int code = sqlite3_prepare_v2(database, sql, -1, &handle_, nullptr);
    if (code == SQLITE_OK && !handle_)
        code = SQLITE_MISUSE; // only white space or a comment: nothing to run
    return code;
}

std::optional<std::string> Statement::text(int column) const {
    if (isNull(column))
        return std::nullopt;
    const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    int length = sqlite3_column_bytes(handle_, column);
    if (!bytes)
        return std::string();
    // Another program's file: its text is not trusted to be UTF-8.
    return platform::validUTF8(std::string_view(bytes, static_cast<std::size_t>(length)));
}

} // namespace sqlite
