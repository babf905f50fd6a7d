// Where a download goes: safe names, free places and the folder decision. No engine or
// toolkit state, so all of it tests without a display.
#include "shell/DownloadDestination.h"

#include <system_error>

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace downloads {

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
    return name.empty() ? "Download" : name;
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
    const std::string whole(name);
    // The extension follows the last dot; a dot that starts the name begins no extension.
    auto dot = whole.rfind('.');
    bool hasDot = dot != std::string::npos && dot > 0;
    const std::string stem = hasDot ? whole.substr(0, dot) : whole;
    const std::string extension = hasDot ? whole.substr(dot + 1) : std::string();

    auto taken = [&](const fs::path& candidate) {
        return reserved.count(candidate) || isOccupied(candidate);
    };
    fs::path candidate = base / whole;
    for (unsigned long long counter = 2; taken(candidate); ++counter) {
        std::string numbered = stem + " " + std::to_string(counter);
        if (!extension.empty())
            numbered += "." + extension;
        candidate = base / numbered;
    }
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

bool isOccupied(const fs::path& file) {
    std::error_code error;
    return fs::exists(fs::symlink_status(file, error));
}

} // namespace downloads
