#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webext/ErrorDomain.h"

namespace webext {

// Every file of an extension package, read once into memory: a folder (regular files only)
// or a ZIP archive. Everything the runtime serves comes from here, so the package on disk
// may go or change after loading without changing the loaded extension.
class ExtensionResources {
public:
    static constexpr std::size_t maximumFileCount = 20000;
    static constexpr std::size_t maximumTotalSize = 256u * 1024 * 1024;

    // Throw platform::Error (domain `errorDomain`) with the sentence for the user.
    static ExtensionResources fromFolder(const std::filesystem::path& folder);
    static ExtensionResources fromArchive(const std::filesystem::path& zipFile);
    static ExtensionResources fromArchiveBytes(std::string_view bytes);
    // For tests and generated files: the map's keys must already be normalised names.
    static ExtensionResources fromFiles(std::map<std::string, std::string> files);

    // The bytes of a normalised path ("dir/file.js", no leading slash), or nullptr.
    const std::string* file(std::string_view path) const;
    bool contains(std::string_view path) const { return file(path) != nullptr; }
    // A file's bytes as the text a decoder makes of them: without a leading UTF-8
    // byte-order mark, which some editors write (left in a style sheet's text, it would
    // spoil the first rule). Nullopt when there is no such file.
    std::optional<std::string_view> text(std::string_view path) const;
    // Every path, in ascending byte order.
    std::vector<std::string> paths() const;
    std::size_t totalSize() const { return totalSize_; }

    // Adds a file made by the runtime (a generated page); replaces one of the same name.
    void addGeneratedFile(const std::string& path, std::string bytes);

private:
    std::shared_ptr<std::map<std::string, std::string, std::less<>>> files_;
    std::size_t totalSize_ = 0;
};

// The normalised form of a package entry name: forward slashes only, no empty, "." or ".."
// segment, not absolute, no backslash, no NUL. Nullopt refuses the name. A trailing slash
// (a folder entry of an archive) is kept so the caller can tell folders apart.
std::optional<std::string> normalizedEntryName(std::string_view name);

// The normalised package path of a path inside an extension address (percent escapes
// decoded, leading slash removed); nullopt for traversal, backslashes, empty segments or a
// path that ends in a slash. "/" gives nullopt too.
std::optional<std::string> normalizedRequestPath(std::string_view urlPath);

} // namespace webext
