#include "data/BrowserImport.h"

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "data/ImportReaders.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace BrowserImporter {

namespace {

constexpr const char* filesDomain = "VannicOstrel.Files";

platform::Error fileError(const std::filesystem::path& file, const char* action, int code) {
    return platform::Error(filesDomain, "The file “" + file.filename().string() + "” couldn’t be " + action +
                                            ": " + g_strerror(code));
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string cleanTitle(std::string_view title) {
    std::string trimmed;
    if (isAscii(title)) {
        std::size_t start = 0, end = title.size();
        while (start < end && isAsciiSpace(title[start]))
            ++start;
        while (end > start && isAsciiSpace(title[end - 1]))
            --end;
        trimmed.assign(title.substr(start, end - start));
    } else {
        trimmed = platform::trimmedWhitespaceAndNewlines(title);
    }
    // A text of at most that many code points cannot hold more user-perceived characters,
    // so the costly segmentation only runs on long titles.
    if (codePointCount(trimmed) > maximumTitleCharacters)
        trimmed = platform::graphemePrefix(trimmed, maximumTitleCharacters);
    return trimmed;
}

bool isPresent(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

platform::Error failure(const std::string& message) {
    return platform::Error(errorDomain, message);
}

std::string read(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(file, "opened", errno);
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), maximumFileSize + 1));
    // One byte past the cap tells an oversized file apart from one of exactly the cap.
    constexpr std::size_t chunk = 1 << 16;
    while (bytes.size() <= maximumFileSize) {
        std::size_t want = std::min(chunk, maximumFileSize + 1 - bytes.size());
        std::size_t before = bytes.size();
        bytes.resize(before + want);
        ssize_t got = ::read(fd, bytes.data() + before, want);
        if (got < 0) {
            if (errno == EINTR) {
                bytes.resize(before);
                continue;
            }
            int code = errno;
            ::close(fd);
            throw fileError(file, "read", code);
        }
        bytes.resize(before + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    ::close(fd);
    if (bytes.size() > maximumFileSize)
        throw failure("This export file exceeds 32 MB.");
    return bytes;
}

std::optional<PageRecord> record(std::string_view address, const std::optional<std::string>& title,
                                 platform::Date time) {
    if (address.size() > maximumAddressBytes || !std::isfinite(time))
        return std::nullopt;
    auto url = platform::Url::parse(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return std::nullopt;
    if (!url->host() || url->host()->empty() || url->hasCredentials())
        return std::nullopt;
    std::string name = title ? cleanTitle(*title) : std::string();
    if (name.empty())
        name = *url->host();
    return PageRecord{std::move(name), url->string(), time};
}

ImportResult readFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension = platform::lowercased(extension.substr(1));
    if (extension == "zip")
        return safariArchive(file);
    if (extension == "html" || extension == "htm")
        return ImportResult{bookmarksHTML(read(file)), {}};
    if (extension == "json")
        return parseJSON(read(file));
    throw failure("Choose a Safari export ZIP, a bookmarks HTML file, or a history JSON export.");
}

ImportResult chromeProfile(const std::filesystem::path& folder) {
    std::filesystem::path bookmarksFile = folder / "Bookmarks";
    std::filesystem::path historyFile = folder / "History";
    bool hasBookmarks = isPresent(bookmarksFile);
    bool hasHistory = isPresent(historyFile);
    if (!hasBookmarks && !hasHistory)
        throw failure("Choose a Chrome profile such as Default or Profile 1. The profile must contain a "
                      "Bookmarks or History file.");
    ImportResult result;
    if (hasBookmarks)
        result.bookmarks = parseJSON(read(bookmarksFile)).bookmarks;
    if (hasHistory)
        result.history = chromeHistory(historyFile);
    return result;
}

} // namespace BrowserImporter
