// Where a download goes: safe names, free places and the folder decision. No engine or
// toolkit state, so all of it tests without a display.
#include "shell/DownloadDestination.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace downloads {

namespace {

constexpr std::string_view partialSuffix = ".wkdownload";
// The most bytes one name in a folder may have on the usual file systems is 255: a longer
// one cannot be created at all. The partial file's name is the longest a download uses.
constexpr std::size_t nameLimit = 255 - partialSuffix.size();
// A longer "extension" is no extension: it is shortened with the rest of the name.
constexpr std::size_t extensionLimit = 64;

// The name's stem and its extension with its dot (from the last dot that does not start
// the name): "report.pdf" is "report" and ".pdf"; a trailing dot is an empty extension,
// "end." is "end" and ".".
std::pair<std::string, std::string> splitName(const std::string& whole) {
    auto dot = whole.rfind('.');
    if (dot == std::string::npos || dot == 0 || whole.size() - dot - 1 > extensionLimit)
        return {whole, std::string()};
    return {whole.substr(0, dot), whole.substr(dot)};
}

// `stem` followed by `tail`, the stem shortened, never inside a character, so that the
// whole fits in one name.
std::string fittedName(std::string_view stem, const std::string& tail) {
    std::size_t room = nameLimit - std::min(tail.size(), nameLimit);
    if (stem.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(stem[room]) & 0xC0) == 0x80)
            --room;
        stem = stem.substr(0, room);
    }
    return std::string(stem) + tail;
}

} // namespace

std::string safeFilename(std::string_view suggestedFilename) {
    std::string text = platform::validUTF8(suggestedFilename);
    for (char& c : text)
        if (c == '\\')
            c = '/';

    // The last non-empty piece between separators: a name never climbs out of its folder.
    std::string_view last;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        if (!piece.empty())
            last = piece;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }

    // Control characters could end a line in a listing; format characters (zero-width
    // marks, bidirectional overrides) could disguise the real extension.
    std::string name;
    for (int32_t i = 0, length = static_cast<int32_t>(last.size()); i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(last.data(), i, length, c);
        auto category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
            continue;
        name.append(last.data() + start, static_cast<std::size_t>(i - start));
    }

    // A leading dot would hide the file (and "." or ".." would name a folder).
    name.erase(0, name.find_first_not_of('.'));
    if (name.empty())
        return "Download";
    // A name too long to create is shortened, its extension kept.
    auto [stem, extension] = splitName(name);
    return fittedName(stem, extension);
}

std::string withServersTrailingDots(std::string_view engineName, std::string_view serverName) {
    std::string_view stem = serverName;
    while (!stem.empty() && stem.back() == '.')
        stem.remove_suffix(1);
    if (stem.size() == serverName.size() || stem.empty() || stem != engineName)
        return std::string(engineName);
    return std::string(serverName);
}

namespace {

fs::path normalFolder(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename())
        normal = normal.parent_path();
    return normal;
}

} // namespace

fs::path availablePath(std::string_view name, const fs::path& folder, const std::set<fs::path>& reserved) {
    const fs::path base = normalFolder(folder);
    // The extension follows the last dot; a dot that starts the name begins no extension.
    // The name itself comes first, a trailing dot and all; a numbered name keeps the
    // extension, and a trailing dot (an empty extension) ends none: "end." gives "end 2".
    // Every candidate fits in one name: a long stem is shortened to make room for its number.
    const auto [stem, extension] = splitName(std::string(name));
    const std::string numberedTail = extension == "." ? std::string() : extension;

    fs::path candidate = base / fittedName(stem, extension);
    for (unsigned long long counter = 2; isTaken(candidate, reserved); ++counter)
        candidate = base / fittedName(stem, " " + std::to_string(counter) + numberedTail);
    return candidate;
}

fs::path userDownloadsFolder() {
    if (const char* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); named && *named)
        return fs::path(named);
    return platform::homeDirectory() / "Downloads";
}

Plan planDestination(const BrowserPreferences& preferences, std::string_view suggestedFilename,
                     const std::set<fs::path>& reserved) {
    const bool chosenFolder = preferences.downloadsFolder.has_value();
    const fs::path folder =
        normalFolder(chosenFolder ? fs::path(*preferences.downloadsFolder) : userDownloadsFolder());
    std::string name = safeFilename(suggestedFilename);

    if (preferences.askWhereToSave)
        return AskWhereToSave{folder, std::move(name)};

    // Only the user's own downloads folder is made on demand: a folder the user chose and
    // that has gone (an unmounted disk, say) must not come back as an empty folder.
    if (!chosenFolder) {
        try {
            platform::createDirectories(folder);
        } catch (const platform::Error& error) {
            return Refuse{error.message()};
        }
    }
    // A relative folder would depend on where the browser happened to be started.
    std::error_code error;
    if (!folder.is_absolute() || !fs::is_directory(folder, error))
        return Refuse{"The download folder is unavailable. Choose a folder in Settings → Downloads."};
    return SaveTo{availablePath(name, folder, reserved)};
}

fs::path partialFile(const fs::path& destination) {
    fs::path partial = destination;
    partial += partialSuffix;
    return partial;
}

bool isTaken(const fs::path& file, const std::set<fs::path>& reserved) {
    const fs::path partial = partialFile(file);
    // A running download holds its partial file's place as well as its destination.
    for (const fs::path& other : reserved)
        if (other == file || other == partial || partialFile(other) == file)
            return true;
    return isOccupied(file) || isOccupied(partial);
}

bool isOccupied(const fs::path& file) {
    std::error_code error;
    return fs::exists(fs::symlink_status(file, error));
}

} // namespace downloads
