#pragma once

// The importer's building blocks, shared by its source files and open to the tests.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/BrowserImport.h"
#include "platform/Error.h"

namespace BrowserImporter {

// Largest export file read into memory.
inline constexpr std::size_t maximumFileSize = 32u * 1024 * 1024;
// Most entries a history export or Chrome's history yields.
inline constexpr std::size_t maximumHistoryEntries = 25000;
inline constexpr std::size_t maximumAddressBytes = 16384;
inline constexpr std::size_t maximumTitleCharacters = 512;

// Safari export archive limits.
inline constexpr std::uintmax_t maximumArchiveSize = 128u * 1024 * 1024;
inline constexpr std::size_t maximumListingSize = 1024 * 1024;
inline constexpr std::size_t maximumEntrySize = 32u * 1024 * 1024;
inline constexpr std::size_t archiveOutputBudget = 48u * 1024 * 1024;
inline constexpr std::size_t maximumArchiveEntries = 25;

// An error of the importer's own domain.
platform::Error failure(const std::string& message);

// A file's bytes in a buffer of their own, which is never cleared before the file fills it.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;

    std::string_view view() const { return {data.get(), size}; }
};

// The whole file, refusing more than `maximumFileSize` bytes.
FileBytes readBytes(const std::filesystem::path& file);
std::string read(const std::filesystem::path& file);

// A validated page record, or nullopt when the entry is refused: an address over
// `maximumAddressBytes`, a time that is not finite, a scheme other than http(s), no host,
// or credentials. A blank or missing title becomes the host; long titles are cut to
// `maximumTitleCharacters` user-perceived characters.
std::optional<PageRecord> record(std::string_view address, const std::optional<std::string>& title,
                                 platform::Date time);
// The same record added to `pages`, false when it is refused. Where the address and the
// title are used as they stand and lie in a source `pages` keeps, no copy is made.
bool addRecord(ImportedPages& pages, std::string_view address, const std::optional<std::string_view>& title,
               platform::Date time);

// What a reader's own pass over an entry's text has already established, so that the
// record's checks need not read that text again.
enum class AddressScan {
    unchecked,
    plain, // printable ASCII only (0x21 to 0x7E), without a '%'
};
enum class TitleScan {
    unchecked,
    wellFormed, // well-formed UTF-8
};
struct ScannedText {
    AddressScan address = AddressScan::unchecked;
    TitleScan title = TitleScan::unchecked;
};
// addRecord for text a reader's scan vouches for as `scanned` says: the same outcome.
bool addRecord(ImportedPages& pages, std::string_view address, std::string_view title, platform::Date time,
               ScannedText scanned);
// The same check done wholly by the URL parser: the reference that record's shortcut for
// plain addresses must agree with, and its path for every other address.
std::optional<PageRecord> recordByParsing(std::string_view address, const std::optional<std::string>& title,
                                          platform::Date time);

// Decodes the character references of an exported text: the named ones amp, quot, apos,
// lt, gt and nbsp (as a plain space), and decimal and hexadecimal references to Unicode
// scalar values. Anything else is kept as written.
std::string decode(std::string_view text);

// Readers of one exported document.
ImportResult parseJSON(std::string_view bytes);
// The pages point into the file's bytes, which they keep.
ImportedPages bookmarksHTML(FileBytes bytes);
ImportedPages bookmarksHTML(std::string_view bytes);
// The same reading done wholly with the regular expressions on the decoded text: the
// reference that bookmarksHTML's byte scan must agree with, and its fallback.
ImportedPages bookmarksHTMLByPatterns(std::string_view bytes);
ImportedPages chromeHistory(const std::filesystem::path& database);

// A Safari export archive, read entry by entry through /usr/bin/unzip.
ImportResult safariArchive(const std::filesystem::path& archive);
// The entries of an archive's listing (the tool's names, one a line) to extract: the
// import files, sorted, each once, without the names the tool could misread. Throws the
// importer's failure for a listing that is not UTF-8 or that names no import file or more
// than `maximumArchiveEntries`.
std::vector<std::string> archiveEntries(std::string_view listing);
// Runs /usr/bin/unzip with `arguments` and returns its standard output, stopping the tool
// once the output would exceed `limit` bytes. An open `archive` is handed to the tool as
// its descriptor 3, which the arguments name "/dev/fd/3".
std::string unzip(const std::vector<std::string>& arguments, std::size_t limit, int archive = -1);

} // namespace BrowserImporter
