#include "data/SqliteReader.h"

#include <cstdint>
#include <cstring>

#include "platform/Text.h"

namespace sqlite {

namespace {

// Bytes 0x01 to 0x7F only, eight at a time.
bool isPlainAscii(std::string_view text) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if ((word | ((word - ones) & ~word)) & highs)
            return false;
    }
    for (; i < text.size(); ++i)
        if (text[i] == 0 || static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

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
    std::string out;
    if (!textInto(column, out))
        return std::nullopt;
    return out;
}

bool Statement::textInto(int column, std::string& out) const {
    if (isNull(column))
        return false;
    const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    int length = sqlite3_column_bytes(handle_, column);
    if (!bytes) {
        out.clear();
        return true;
    }
    std::string_view view(bytes, static_cast<std::size_t>(length));
    // Another program's file: its text is not trusted to be UTF-8. Plain ASCII without
    // NUL bytes is valid as it stands and is copied without the full check.
    if (isPlainAscii(view))
        out.assign(view);
    else
        out = platform::validUTF8(view);
    return true;
}

} // namespace sqlite
