/*
 * Builds the plain values behind the settings panes: the row lists of the integer pickers and the
 * mapping from a stored integer to its row, the parsing of the homepage and website drafts into
 * the text that gets stored, the downloads folder the pane shows, and the texts of the About pane.
 * The website zoom rows sit one place below the shared zoom rows, because row 0 stands for an
 * absent zoom; websiteZoomRow and websiteZoom convert across that offset. Nothing here keeps
 * state, and each call builds its list anew.
 */
#include "settings/SettingsPaneRows.h"

#include <algorithm>

#include <glib.h>

#include "data/AddressParser.h"
#include "data/BrowserPreferences.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/toolkit/Shortcuts.h"

std::vector<IntegerPickerRow> readerTextSizeRows() {
    std::vector<IntegerPickerRow> rows;
    for (std::int64_t size : {15, 17, 19, 21, 24, 28, 30})
        rows.push_back({size, std::to_string(size) + " pt"});
    return rows;
}

std::vector<IntegerPickerRow> pageZoomRows() {
    std::vector<IntegerPickerRow> rows;
    for (std::int64_t zoom : BrowserPreferences::zoomLevels)
        rows.push_back({zoom, std::to_string(zoom) + "%"});
    return rows;
}

std::vector<IntegerPickerRow> minimumFontSizeRows() {
    std::vector<IntegerPickerRow> rows{{0, "Website default"}};
    for (std::int64_t size : {9, 10, 11, 12, 14, 16, 18, 20, 24})
        rows.push_back({size, std::to_string(size) + " px"});
    return rows;
}

// A linear scan where the first match wins. For example, minimumFontSizeRows() with value 12 gives
// index 4 (after 0, 9, 10 and 11), and a value of 13 gives nullopt.
std::optional<std::size_t> rowIndex(const std::vector<IntegerPickerRow>& rows, std::int64_t value) {
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (rows[index].value == value)
            return index;
    return std::nullopt;
}

std::optional<std::string> homepageFromDraft(std::string_view draft) {
    std::optional<platform::Url> url = AddressParser::webURL(draft);
    // The parser keeps credentials typed with an explicit scheme; a homepage never has them.
    if (!url || url->hasCredentials())
        return std::nullopt;
    return url->string();
}

std::vector<ShortcutRow> tabShortcutRows() {
    std::vector<ShortcutRow> rows;
    // When the toolkit cannot write a shortcut, the raw glyph string is shown as it stands.
    for (auto [label, glyphs] :
         {std::pair{"New tab", "⌘T"}, std::pair{"Close tab", "⌘W"}, std::pair{"Reopen closed tab", "⌘⇧T"}})
        rows.push_back({label, platform::shortcuts::label(glyphs).value_or(glyphs)});
    return rows;
}

std::filesystem::path shownDownloadsFolder(const std::optional<std::string>& stored,
                                           const std::filesystem::path& userDownloads) {
    return stored ? std::filesystem::path(*stored) : userDownloads;
}

std::filesystem::path userDownloadsFolder() {
    // GLib can return null or an empty string when the desktop names no downloads folder; both
    // cases fall back to the home folder.
    if (const char* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); named && *named)
        return std::filesystem::path(named);
    return platform::homeDirectory() / "Downloads";
}

bool passwordsInstallEnabled(const std::vector<SettingsExtension>& extensions) {
    return std::none_of(extensions.begin(), extensions.end(), [](const SettingsExtension& extension) {
        return extension.id == passwordsExtensionID;
    });
}

std::string versionText(std::optional<std::string_view> buildVersion) {
    // An empty version text counts as no version.
    if (!buildVersion || buildVersion->empty())
        return "Development";
    return std::string(*buildVersion);
}

std::string engineText(unsigned major, unsigned minor, unsigned micro) {
    return "WebKitGTK " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

std::optional<std::string_view> buildVersion() {
#ifdef MARROWGATE_VERSION
    return std::string_view(MARROWGATE_VERSION);
#else
    return std::nullopt;
#endif
}

bool textEntered(std::string_view name) {
    return !platform::trimmedWhitespaceAndNewlines(name).empty();
}

std::string profileSwitchLabel(std::string_view name) {
    return "Switch to " + std::string(name);
}

std::string extensionRemoveLabel(std::string_view name) {
    return "Remove " + std::string(name);
}

bool suggestionSourcesEnabled(const BrowserPreferences& values) {
    return values.addressSuggestions;
}

std::vector<std::string> permissionRows(std::string_view fallback) {
    return {std::string(fallback), "Allow", "Block"};
}

std::vector<std::string> websiteZoomRows() {
    std::vector<std::string> rows{"Use default"};
    for (const IntegerPickerRow& row : pageZoomRows())
        rows.push_back(row.text);
    return rows;
}

std::optional<std::size_t> websiteZoomRow(const std::optional<std::int64_t>& zoom) {
    // An absent zoom is row 0; a listed level n rows into pageZoomRows is row n + 1, so the first
    // shared level is row 1.
    if (!zoom)
        return 0;
    std::optional<std::size_t> index = rowIndex(pageZoomRows(), *zoom);
    if (!index)
        return std::nullopt;
    return *index + 1;
}

std::optional<std::int64_t> websiteZoom(std::size_t row) {
    // Row 0 and any row past the last level both give an absent zoom; row n gives zoomLevels[n -
    // 1], which undoes websiteZoomRow.
    if (row == 0 || row > BrowserPreferences::zoomLevels.size())
        return std::nullopt;
    return BrowserPreferences::zoomLevels[row - 1];
}

std::optional<std::string> websiteKey(std::string_view typed) {
    std::optional<platform::Url> url = AddressParser::webURL(typed);
    if (!url)
        return std::nullopt;
    std::optional<std::string> host = url->host();
    // An address whose host is missing or empty yields no key, so the website draft is rejected
    // instead of being stored under an empty entry.
    if (!host || host->empty())
        return std::nullopt;
    return platform::lowercased(*host);
}
