// Extension packages as ZIP bytes, and the names inside them and inside extension
// addresses: a snapshot holds only normalised file names, its total is the sum of its
// files and within the limits, and a failure is the runtime's error. Normalising a name
// twice changes nothing. The same input as a list of entries, written into a well-formed
// archive: such a package is refused exactly for an unusable name, a link, or a name
// given twice, and a package taken holds every file entry with its bytes.
#include <algorithm>
#include <set>

#include "platform/Error.h"
#include "targets/Check.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"
#include "webext/PackageFixtures.h"

namespace {

using webext::ExtensionResources;

void checkName(std::string_view text) {
    if (auto name = webext::normalizedEntryName(text)) {
        fuzz::require(webext::normalizedEntryName(*name) == name, "an entry name is normalised once");
        fuzz::require(*name == text, "a usable entry name is kept as it is");
    }
    if (auto path = webext::normalizedRequestPath(text)) {
        fuzz::require(webext::normalizedEntryName(*path) == path && path->back() != '/',
                      "a request path is a file name of the package");
    }
}

// One entry a line: a kind letter (f file, d folder, l link, anything else no mode), then
// "name=bytes".
std::vector<fixtures::ZipEntry> entriesOf(std::string_view text) {
    std::vector<fixtures::ZipEntry> entries;
    for (std::size_t start = 0; start < text.size() && entries.size() < 64;) {
        auto end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        std::uint32_t mode = line[0] == 'f'   ? 0100644
                             : line[0] == 'd' ? 040755
                             : line[0] == 'l' ? 0120777
                                              : 0;
        line.remove_prefix(1);
        auto equals = std::min(line.find('='), line.size());
        entries.push_back({std::string(line.substr(0, equals)),
                           std::string(line.substr(std::min(equals + 1, line.size()))), mode});
    }
    return entries;
}

void checkWrittenPackage(const std::vector<fixtures::ZipEntry>& entries) {
    bool ascii = true;
    bool unusable = false, link = false, twice = false;
    std::set<std::string> names, files;
    for (const auto& entry : entries) {
        for (unsigned char c : entry.name)
            ascii = ascii && c >= 0x20 && c < 0x7F;
        auto name = webext::normalizedEntryName(entry.name);
        unusable = unusable || !name;
        link = link || entry.unixMode == 0120777;
        // The archive library refuses a name given twice, folders' too.
        twice = !names.insert(entry.name).second || twice;
        if (name && name->back() != '/')
            files.insert(*name);
    }
    // A file that is also another file's folder.
    for (const auto& name : files)
        for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            twice = twice || files.contains(name.substr(0, slash));
    // The archive library reads names that are not UTF-8 as code page 437, so only ASCII
    // names are compared byte for byte.
    if (!ascii)
        return;
    try {
        ExtensionResources resources = ExtensionResources::fromArchiveBytes(fixtures::zipBytes(entries));
        fuzz::require(!unusable && !link && !twice, "a package with a bad entry is refused");
        fuzz::require(resources.paths().size() == files.size(), "every file entry is taken, once");
        for (const auto& entry : entries)
            if (auto name = webext::normalizedEntryName(entry.name); name && name->back() != '/')
                fuzz::require(resources.file(*name) && *resources.file(*name) == entry.bytes,
                              "a file keeps its bytes");
    } catch (const platform::Error& error) {
        fuzz::require(error.domain() == webext::errorDomain, "failures are the runtime's");
        fuzz::require(unusable || link || twice, "a good package is taken");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = fuzz::text(data, size);
    try {
        ExtensionResources resources = ExtensionResources::fromArchiveBytes(bytes);
        std::vector<std::string> paths = resources.paths();
        fuzz::require(paths.size() <= ExtensionResources::maximumFileCount, "within the file limit");
        std::size_t total = 0;
        for (const std::string& path : paths) {
            fuzz::require(webext::normalizedEntryName(path) == path && path.back() != '/',
                          "a snapshot holds normalised file names only");
            const std::string* file = resources.file(path);
            fuzz::require(file != nullptr, "every listed path has its bytes");
            total += file->size();
            for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
                fuzz::require(!resources.contains(path.substr(0, slash)), "no file is also a folder");
        }
        fuzz::require(total == resources.totalSize() && total <= ExtensionResources::maximumTotalSize,
                      "the total is the files' sizes, within the limit");
    } catch (const platform::Error& error) {
        fuzz::require(error.domain() == webext::errorDomain, "failures are the runtime's");
    }

    if (size <= 4096)
        checkWrittenPackage(entriesOf(bytes));

    // The same bytes as names: one whole, and each line of them.
    if (size <= 4096) {
        checkName(bytes);
        for (std::size_t start = 0; start <= bytes.size();) {
            auto end = std::min(bytes.find('\n', start), bytes.size());
            checkName(bytes.substr(start, end - start));
            start = end + 1;
        }
    }
    return 0;
}
