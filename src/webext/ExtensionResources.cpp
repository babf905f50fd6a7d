/*
 * Loads an extension package into an in-memory map from normalised path to bytes. The map is held
 * through a shared_ptr, so copies of ExtensionResources share one snapshot until addGeneratedFile
 * copies it. fromFolder walks a directory and fromArchiveBytes reads a ZIP; both pass every name
 * through normalizedEntryName, refuse symbolic links and apply checkLimits as files are counted.
 * normalizedRequestPath turns a URL path into the same key form for lookups through file().
 * Failures throw platform::Error in the extension error domain with a sentence meant for the user.
 */
#include "webext/ExtensionResources.h"

#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <zip.h>

#include "platform/Error.h"
#include "platform/Url.h"
#include "webext/ErrorDomain.h"

namespace webext {

namespace fs = std::filesystem;

namespace {

platform::Error resourcesError(const std::string& message) {
    return platform::Error(errorDomain, message);
}

using FileMap = std::map<std::string, std::string, std::less<>>;

// Called with the running count and byte total as each file is counted, so the first file that
// crosses either limit throws; reaching exactly a maximum is still allowed.
void checkLimits(std::size_t count, std::size_t total) {
    if (count > ExtensionResources::maximumFileCount)
        throw resourcesError("The extension has too many files.");
    if (total > ExtensionResources::maximumTotalSize)
        throw resourcesError("The extension is too large.");
}

// Guard that discards the archive on every exit path, including the throws in fromArchiveBytes;
// nothing is written back to the source.
struct ZipArchive {
    zip_t* archive = nullptr;
    ~ZipArchive() {
        if (archive)
            zip_discard(archive);
    }
};

// Guard that closes an opened entry when its loop iteration ends or throws.
struct ZipFile {
    zip_file_t* file = nullptr;
    ~ZipFile() {
        if (file)
            zip_fclose(file);
    }
};

} // namespace

// Works segment by segment after setting aside one trailing slash. For "a/b" the loop reads "a"
// (start 0, end 1), then "b" (start 2, no slash, end 3), and start 4 ends it. The <= condition
// makes sure the last segment is read. "a/b/" gives "a/b/", while "a//b", "./a" or "a/../b" are
// refused.
std::optional<std::string> normalizedEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    bool folder = name.back() == '/';
    std::string_view body = folder ? name.substr(0, name.size() - 1) : name;
    if (body.empty())
        return std::nullopt;
    std::string result;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('/', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view segment = body.substr(start, end - start);
        // An empty segment comes from a doubled slash, or from a name like "a//", whose body "a/"
        // leaves an empty last segment.
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        for (char c : segment)
            if (c == '\\' || c == '\0')
                return std::nullopt;
        if (!result.empty())
            result += '/';
        result += segment;
        start = end + 1;
    }
    if (folder)
        result += '/';
    return result;
}

// Mirrors normalizedEntryName for URL paths, but decodes each segment only after splitting. A
// segment whose decoded text holds a slash is refused rather than read as two, and one that
// decodes to ".." is refused like a literal one. "/a%20b/c.js" gives "a b/c.js".
std::optional<std::string> normalizedRequestPath(std::string_view urlPath) {
    if (urlPath.empty() || urlPath.front() != '/')
        return std::nullopt;
    std::string_view body = urlPath.substr(1);
    // An empty body comes from "/" alone. A trailing slash would name a folder, and no folder is
    // ever stored as a file.
    if (body.empty() || body.back() == '/')
        return std::nullopt;
    std::string result;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('/', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string segment = platform::percentDecode(body.substr(start, end - start));
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        for (char c : segment)
            if (c == '\\' || c == '\0' || c == '/')
                return std::nullopt;
        if (!result.empty())
            result += '/';
        result += segment;
        start = end + 1;
    }
    return result;
}

// Keys are stored exactly as given, with no normalisation or limit check, and totalSize_ counts
// the bytes of every file.
ExtensionResources ExtensionResources::fromFiles(std::map<std::string, std::string> files) {
    ExtensionResources resources;
    resources.files_ = std::make_shared<FileMap>();
    for (auto& [name, bytes] : files) {
        resources.totalSize_ += bytes.size();
        resources.files_->emplace(name, std::move(bytes));
    }
    return resources;
}

ExtensionResources ExtensionResources::fromFolder(const fs::path& folder) {
    std::error_code error;
    auto status = fs::symlink_status(folder, error);
    // The folder itself is checked with symlink_status, so a link to a directory is refused before
    // any walk.
    if (error || !fs::is_directory(status))
        throw resourcesError("The extension folder could not be read.");
    FileMap files;
    std::size_t total = 0;
    try {
        // Symbolic links are refused rather than followed: a link could reach any file of
        // the user's, and the folder's digest would not cover what it points at.
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            // The entry's own status, not its target's, so a link shows up as a link.
            auto entryStatus = it->symlink_status();
            if (fs::is_symlink(entryStatus))
                throw resourcesError("Extension folders containing symbolic links aren't supported.");
            if (fs::is_directory(entryStatus))
                continue;
            if (!fs::is_regular_file(entryStatus))
                throw resourcesError("The extension folder contains an item that is not a file.");
            // The path is made relative to the folder, with '/' separators, before it is
            // normalised, so folder/sub/x.js is stored as "sub/x.js".
            auto relative = it->path().lexically_relative(folder).generic_string();
            auto name = normalizedEntryName(relative);
            // A name ending in '/' could only be a folder key, so a file that yields one is
            // refused along with any other unusable name.
            if (!name || name->back() == '/')
                throw resourcesError("The extension folder contains a file with an unusable name.");
            // The size is counted and checked before the bytes are read, so the limits stop the
            // walk before an oversized file is loaded.
            auto size = it->file_size();
            total += size;
            checkLimits(files.size() + 1, total);
            std::ifstream input(it->path(), std::ios::binary);
            std::string bytes;
            bytes.resize(size);
            if (!input || !input.read(bytes.data(), static_cast<std::streamsize>(size)))
                throw resourcesError("A file of the extension could not be read.");
            files.emplace(std::move(*name), std::move(bytes));
        }
    } catch (const fs::filesystem_error&) {
        throw resourcesError("The extension folder could not be read.");
    }
    ExtensionResources resources;
    resources.files_ = std::make_shared<FileMap>(std::move(files));
    resources.totalSize_ = total;
    return resources;
}

ExtensionResources ExtensionResources::fromArchive(const fs::path& zipFile) {
    std::ifstream input(zipFile, std::ios::binary);
    if (!input)
        throw resourcesError("The extension archive could not be read.");
    std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (input.bad())
        throw resourcesError("The extension archive could not be read.");
    return fromArchiveBytes(bytes);
}

// Reads the archive straight from the caller's bytes, which must stay alive until this returns;
// the stored files are copies. The entries are walked twice: first for the sizes they declare,
// then to check, inflate and store them.
ExtensionResources ExtensionResources::fromArchiveBytes(std::string_view bytes) {
    // The archive library takes no bytes at all for an empty archive.
    if (bytes.empty())
        throw resourcesError("The extension archive is damaged.");
    zip_error_t zipError;
    zip_error_init(&zipError);
    // With freep 0 the source reads the caller's buffer and never frees it.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    if (!source) {
        zip_error_fini(&zipError);
        throw resourcesError("The extension archive could not be read.");
    }
    ZipArchive archive;
    // ZIP_CHECKCONS makes the open also check the archive's consistency, so a damaged central
    // directory fails here.
    archive.archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!archive.archive) {
        // After a failed open the source still belongs to this code, so it is freed here; after a
        // successful one the archive holds it.
        zip_source_free(source);
        zip_error_fini(&zipError);
        throw resourcesError("The extension archive is damaged.");
    }
    zip_error_fini(&zipError);

    zip_int64_t count = zip_get_num_entries(archive.archive, 0);
    // What the entries declare is checked before any is inflated: a small archive of huge
    // files is refused without the time and memory its first files would take.
    std::size_t declaredFiles = 0;
    std::size_t declaredTotal = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            throw resourcesError("The extension archive is damaged.");
        // Without the check the archive library's refusal to open the entry reads as damage.
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            throw resourcesError("The extension archive contains an encrypted file.");
        std::string_view name = stat.name;
        if (!name.empty() && name.back() == '/')
            continue;
        // Testing each size against the limit on its own keeps a huge declared size from
        // overflowing the size_t sum.
        if (stat.size > maximumTotalSize)
            throw resourcesError("The extension is too large.");
        declaredTotal += static_cast<std::size_t>(stat.size);
        // Throws as soon as the declared total passes the limit: for example, two entries of 200
        // MB fail at the second.
        checkLimits(++declaredFiles, declaredTotal);
    }
    FileMap files;
    std::size_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            throw resourcesError("The extension archive is damaged.");
        // Folder entries are normalised too, so a bad folder name refuses the archive even though
        // nothing is stored for it.
        auto name = normalizedEntryName(stat.name);
        if (!name)
            throw resourcesError("The extension archive contains an entry with an unusable name.");
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // Entries made on Unix keep their file mode in the upper 16 bits of the external
        // attributes, and a mode that marks a link refuses the archive.
        if (zip_file_get_external_attributes(archive.archive, index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && S_ISLNK((attributes >> 16) & 0xFFFF))
            throw resourcesError("The extension archive contains a symbolic link.");
        if (name->back() == '/')
            continue;
        // Two entries that normalise to the same name refuse the archive rather than letting one
        // replace the other.
        if (files.contains(*name) || files.contains(*name + "/"))
            throw resourcesError("The extension archive contains an entry twice.");
        if (!(stat.valid & ZIP_STAT_SIZE))
            throw resourcesError("The extension archive is damaged.");
        if (stat.size > maximumTotalSize)
            throw resourcesError("The extension is too large.");
        total += static_cast<std::size_t>(stat.size);
        checkLimits(files.size() + 1, total);
        ZipFile file;
        file.file = zip_fopen_index(archive.archive, index, 0);
        if (!file.file)
            throw resourcesError("The extension archive is damaged.");
        // The buffer is exactly the declared size, and zip_fread is skipped for an empty file.
        std::string content(static_cast<std::size_t>(stat.size), '\0');
        zip_int64_t read = content.empty() ? 0 : zip_fread(file.file, content.data(), content.size());
        char extra;
        // The extra one-byte read must return 0. An entry whose data stops short of its declared
        // size, or runs past it, counts as damaged, so the stored bytes are exactly what the
        // limits were checked against.
        if (read != static_cast<zip_int64_t>(content.size()) || zip_fread(file.file, &extra, 1) != 0)
            throw resourcesError("The extension archive is damaged.");
        files.emplace(std::move(*name), std::move(content));
    }
    // Folder entries and files of the same name would make two different packages.
    for (const auto& [name, bytes] : files)
        for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            if (files.contains(name.substr(0, slash)))
                throw resourcesError("The extension archive contains an entry twice.");
    ExtensionResources resources;
    resources.files_ = std::make_shared<FileMap>(std::move(files));
    resources.totalSize_ = total;
    return resources;
}

const std::string* ExtensionResources::file(std::string_view path) const {
    if (!files_)
        return nullptr;
    auto found = files_->find(path);
    // The pointer points into the map this object holds. addGeneratedFile swaps in a new map and
    // may free the old one, so a result from file() or text() is valid only until then.
    return found == files_->end() ? nullptr : &found->second;
}

std::optional<std::string_view> ExtensionResources::text(std::string_view path) const {
    const std::string* bytes = file(path);
    if (!bytes)
        return std::nullopt;
    std::string_view text = *bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

std::vector<std::string> ExtensionResources::paths() const {
    std::vector<std::string> result;
    if (files_)
        for (const auto& entry : *files_)
            result.push_back(entry.first);
    return result;
}

void ExtensionResources::addGeneratedFile(const std::string& path, std::string bytes) {
    // Copy on write: a snapshot is shared by every copy of the resources.
    auto files = files_ ? std::make_shared<FileMap>(*files_) : std::make_shared<FileMap>();
    // A replaced file's old size is taken off first: a 10-byte file replaced by 4 bytes lowers
    // totalSize_ by 6.
    if (auto existing = files->find(path); existing != files->end())
        totalSize_ -= existing->second.size();
    totalSize_ += bytes.size();
    (*files)[path] = std::move(bytes);
    // Other copies keep the old map, so their files and totals are unchanged.
    files_ = std::move(files);
}

} // namespace webext
