#include "data/BrowserImport.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/ImportReaders.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace BrowserImporter {

namespace {

platform::Error fileError(const std::filesystem::path& file, const char* action, int code) {
    return platform::Error(platform::filesDomain, "The file “" + file.filename().string() + "” couldn’t be " +
                                                      action + ": " + g_strerror(code));
}

bool isAscii(std::string_view text) {
    // Eight bytes at a time: titles and addresses are nearly always ASCII.
    const char* p = text.data();
    const char* end = p + text.size();
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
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

bool isAsciiGraphic(unsigned char c) {
    return c > 0x20 && c < 0x7F;
}

// The title cleaned: a view into `title` where it is used as it stands or only trimmed,
// else into `made`.
// Nothing to trim at either end and too few bytes to need cutting: the common title is
// taken as it stands, without the round trip through UTF-16.
bool usableAsItStands(std::string_view title, TitleScan scanned) {
    return !title.empty() && isAsciiGraphic(title.front()) && isAsciiGraphic(title.back()) &&
           title.size() <= maximumTitleCharacters &&
           (scanned == TitleScan::wellFormed || isAscii(title) || platform::isValidUTF8(title));
}

std::string_view cleanTitle(std::string_view title, std::string& made, TitleScan scanned) {
    if (usableAsItStands(title, scanned))
        return title;
    std::string_view trimmed;
    if (isAscii(title)) {
        std::size_t start = 0, end = title.size();
        while (start < end && isAsciiSpace(title[start]))
            ++start;
        while (end > start && isAsciiSpace(title[end - 1]))
            --end;
        trimmed = title.substr(start, end - start);
    } else {
        made = platform::trimmedWhitespaceAndNewlines(title);
        trimmed = made;
    }
    // A text of at most that many code points cannot hold more user-perceived characters,
    // so the costly segmentation only runs on long titles.
    if (codePointCount(trimmed) > maximumTitleCharacters) {
        made = platform::graphemePrefix(trimmed, maximumTitleCharacters);
        trimmed = made;
    }
    return trimmed;
}

// Which bytes may stand in a plain host, and which after it.
struct AddressBytes {
    bool host[256] = {};
    bool rest[256] = {};

    constexpr AddressBytes() {
        for (int c = 0x21; c < 0x7F; ++c) {
            rest[c] = true;
            host[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
        }
    }
};
constexpr AddressBytes addressBytes;

// The host of an address that the URL parser is known to take as it stands: printable
// ASCII only, the scheme http or https in any case, then "//" and a host of letters,
// digits, dots, hyphens and underscores ending the address or followed by '/', '?' or
// '#', and after it nothing but printable ASCII with every '%' starting an escape. Such a
// host needs no decoding and carries no user, password or port, and the parser refuses
// nothing after it. Anything else (escapes in the host, a stray '%', IPv6 literals,
// ports, user information, a ';' in the authority, other bytes) is left to the parser.
// An address `scanned` as plain has nothing after the host left to decide.
std::optional<std::string_view> plainWebHost(std::string_view address, AddressScan scanned) {
    // "http://" and a host's first byte, or "https://": the first eight bytes as one word,
    // the letters of the scheme lowered.
    static_assert(std::endian::native == std::endian::little, "the byte order of the word tricks");
    if (address.size() < 8)
        return std::nullopt;
    constexpr auto word = [](const char(&bytes)[9]) {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    constexpr uint64_t https = word("https://"), httpsLetters = word("\x20\x20\x20\x20\x20\0\0\0");
    constexpr uint64_t http = word("http://\0"), httpLetters = word("\x20\x20\x20\x20\0\0\0\0");
    uint64_t first;
    std::memcpy(&first, address.data(), 8);
    std::size_t at;
    if ((first | httpsLetters) == https)
        at = 8;
    else if (((first | httpLetters) & 0x00FFFFFFFFFFFFFFULL) == http)
        at = 7;
    else
        return std::nullopt;
    std::size_t hostEnd = at;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(address[i]); };
#if defined(__SSE2__)
    // Sixteen bytes at a time: letters (either case), digits, '.', '-' and '_'.
    auto hostBytes = [&](std::size_t from) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(address.data() + from));
        // A range test as one signed comparison: the range is moved to start at -128, so
        // that everything outside it, the bytes of 0x80 and more included, compares above.
        auto within = [](__m128i bytes, char first, int count) {
            __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - first)));
            return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
        };
        __m128i letter = within(_mm_or_si128(block, _mm_set1_epi8(0x20)), 'a', 26);
        // '-', '.' and the digits, less the '/' between them.
        __m128i digitOrMark =
            _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('/')), within(block, '-', 13));
        __m128i host =
            _mm_or_si128(_mm_or_si128(letter, digitOrMark), _mm_cmpeq_epi8(block, _mm_set1_epi8('_')));
        return static_cast<unsigned>(_mm_movemask_epi8(host));
    };
    bool hostFound = false;
    for (; hostEnd + 16 <= address.size(); hostEnd += 16) {
        unsigned host = hostBytes(hostEnd);
        if (host != 0xFFFF) {
            hostEnd += static_cast<std::size_t>(std::countr_one(host));
            hostFound = true;
            break;
        }
    }
    // The bytes left after whole blocks of host bytes, in a block that ends with the address.
    if (!hostFound && hostEnd < address.size() && address.size() >= 16) {
        std::size_t last = address.size() - 16;
        // Shifted to start at hostEnd, with zeros past the end of the address.
        unsigned host = hostBytes(last) >> (hostEnd - last);
        hostEnd += static_cast<std::size_t>(std::countr_one(host));
    }
#endif
    while (hostEnd < address.size() && addressBytes.host[byte(hostEnd)])
        ++hostEnd;
    if (hostEnd == at)
        return std::nullopt;
    if (hostEnd < address.size() && address[hostEnd] != '/' && address[hostEnd] != '?' &&
        address[hostEnd] != '#')
        return std::nullopt;
    if (scanned == AddressScan::plain)
        return address.substr(at, hostEnd - at);
    std::size_t i = hostEnd;
#if defined(__SSE2__)
    // Sixteen bytes at a time while none is outside the printable range or a '%'.
    auto plainBlock = [&](std::size_t from) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(address.data() + from));
        __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x20)),
                                          _mm_cmplt_epi8(block, _mm_set1_epi8(0x7F)));
        __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('%')), printable);
        return _mm_movemask_epi8(plain) == 0xFFFF;
    };
    for (; i + 16 <= address.size(); i += 16)
        if (!plainBlock(i))
            break;
    // Every block so far plain: the last bytes in one that overlaps them.
    if (i + 16 > address.size() && address.size() >= hostEnd + 16 && plainBlock(address.size() - 16))
        return address.substr(at, hostEnd - at);
#endif
    // Eight bytes at a time while none is outside the printable range or a '%'.
    static_assert(std::endian::native == std::endian::little, "the byte order of the word tricks");
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    for (; i + 8 <= address.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, address.data() + i, 8);
        uint64_t percent = word ^ (ones * '%'), erased = word ^ (ones * 0x7F);
        uint64_t odd = word | ((word - ones * 0x21) & ~word) | ((percent - ones) & ~percent) |
                       ((erased - ones) & ~erased);
        if (odd & highs)
            break;
    }
    for (; i < address.size(); ++i) {
        if (!addressBytes.rest[byte(i)])
            return std::nullopt;
        if (address[i] == '%') {
            if (i + 2 >= address.size() || platform::hexDigitValue(address[i + 1]) < 0 ||
                platform::hexDigitValue(address[i + 2]) < 0)
                return std::nullopt;
            i += 2;
        }
    }
    return address.substr(at, hostEnd - at);
}

// A valid entry's title and address: views into those it was given where they are used
// as they stand, else into `madeTitle` and `madeURL`.
struct Entry {
    std::string_view title;
    std::string_view url;
};

// The address checked by the URL parser; its length and the time are checked already.
std::optional<Entry> parsedEntry(std::string_view address, std::optional<std::string_view> title,
                                 std::string& madeTitle, std::string& madeURL) {
    auto url = platform::Url::parse(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return std::nullopt;
    if (!url->host() || url->host()->empty() || url->hasCredentials())
        return std::nullopt;
    std::string_view name = title ? cleanTitle(*title, madeTitle, TitleScan::unchecked) : std::string_view();
    if (name.empty()) {
        madeTitle = *url->host();
        name = madeTitle;
    }
    madeURL = url->string();
    return Entry{name, madeURL};
}

std::optional<Entry> checkedEntry(std::string_view address, const std::optional<std::string_view>& title,
                                  platform::Date time, std::string& madeTitle, std::string& madeURL) {
    if (address.size() > maximumAddressBytes || !std::isfinite(time))
        return std::nullopt;
    if (auto host = plainWebHost(address, AddressScan::unchecked)) {
        std::string_view name =
            title ? cleanTitle(*title, madeTitle, TitleScan::unchecked) : std::string_view();
        if (name.empty())
            name = *host;
        return Entry{name, address};
    }
    return parsedEntry(address, title, madeTitle, madeURL);
}

std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::optional<PageRecord> recordOf(const std::optional<Entry>& entry, platform::Date time) {
    if (!entry)
        return std::nullopt;
    return PageRecord{std::string(entry->title), std::string(entry->url), time};
}

bool isPresent(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

platform::Error failure(const std::string& message) {
    return platform::Error(errorDomain, message);
}

FileBytes readBytes(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(file, "opened", errno);
    // One byte past the cap tells an oversized file apart from one of exactly the cap.
    constexpr std::size_t limit = maximumFileSize + 1;
    struct stat info {};
    // Room for the whole file and one byte more, which tells the end of the file without a
    // further read; what is not a regular file of known size starts at 64 KiB and doubles.
    std::size_t capacity = 1 << 16;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        capacity = std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, limit);
    FileBytes bytes;
    // Not cleared first: every byte handed on is one the file gave.
    bytes.data.reset(new char[capacity]);
    while (bytes.size < limit) {
        if (bytes.size == capacity) {
            std::size_t grown = std::min(capacity * 2, limit);
            std::unique_ptr<char[]> larger(new char[grown]);
            std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(larger);
            capacity = grown;
        }
        ssize_t got = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int code = errno;
            ::close(fd);
            throw fileError(file, "read", code);
        }
        if (got == 0)
            break;
        bytes.size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (bytes.size > maximumFileSize)
        throw failure("This export file exceeds 32 MB.");
    return bytes;
}

std::string read(const std::filesystem::path& file) {
    FileBytes bytes = readBytes(file);
    return std::string(bytes.view());
}

std::optional<PageRecord> record(std::string_view address, const std::optional<std::string>& title,
                                 platform::Date time) {
    std::string madeTitle, madeURL;
    return recordOf(checkedEntry(address, viewOf(title), time, madeTitle, madeURL), time);
}

bool addRecord(ImportedPages& pages, std::string_view address, const std::optional<std::string_view>& title,
               platform::Date time) {
    std::string madeTitle, madeURL;
    auto entry = checkedEntry(address, title, time, madeTitle, madeURL);
    if (!entry)
        return false;
    pages.add(entry->title, entry->url, time);
    return true;
}

bool addRecord(ImportedPages& pages, std::string_view address, std::string_view title, platform::Date time,
               ScannedText scanned) {
    if (address.size() > maximumAddressBytes || !std::isfinite(time))
        return false;
    if (auto host = plainWebHost(address, scanned.address)) {
        // The common entry: added as it stands, without a string made for it.
        if (usableAsItStands(title, scanned.title)) {
            pages.add(title, address, time);
            return true;
        }
        std::string made;
        std::string_view name = cleanTitle(title, made, scanned.title);
        pages.add(name.empty() ? *host : name, address, time);
        return true;
    }
    std::string madeTitle, madeURL;
    auto entry = parsedEntry(address, title, madeTitle, madeURL);
    if (!entry)
        return false;
    pages.add(entry->title, entry->url, time);
    return true;
}

std::optional<PageRecord> recordByParsing(std::string_view address, const std::optional<std::string>& title,
                                          platform::Date time) {
    if (address.size() > maximumAddressBytes || !std::isfinite(time))
        return std::nullopt;
    std::string madeTitle, madeURL;
    return recordOf(parsedEntry(address, viewOf(title), madeTitle, madeURL), time);
}

ImportResult readFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension = platform::lowercased(extension.substr(1));
    if (extension == "zip")
        return safariArchive(file);
    if (extension == "html" || extension == "htm")
        return ImportResult{bookmarksHTML(readBytes(file)), {}};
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
