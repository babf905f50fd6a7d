#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/BrowserPreferences.h"
#include "settings/SettingsExtension.h"

// The fixed rows of the panes' pickers and the texts of their display rows, as plain
// values so that they test without a display.

// One row of an integer picker: the stored value and the text shown for it.
struct IntegerPickerRow {
    std::int64_t value;
    std::string text;

    bool operator==(const IntegerPickerRow&) const = default;
};

// "15 pt" … "30 pt".
std::vector<IntegerPickerRow> readerTextSizeRows();
// "50%" … "200%", the shared zoom levels.
std::vector<IntegerPickerRow> pageZoomRows();
// "Website default" (0), then "9 px" … "24 px".
std::vector<IntegerPickerRow> minimumFontSizeRows();

// The row standing for `value`; nullopt when the list lacks it (an edited document), so
// that the picker shows no row rather than inventing one.
std::optional<std::size_t> rowIndex(const std::vector<IntegerPickerRow>& rows, std::int64_t value);

// The titles of an option enumeration's cases, in declaration order.
template <typename Option> std::vector<std::string> optionTitles() {
    std::vector<std::string> titles;
    for (Option option : Option::allCases())
        titles.emplace_back(option.title());
    return titles;
}

// The homepage a draft stands for: the absolute text of the web address it gives, or
// nullopt when it gives none or one that carries a user name or a password.
std::optional<std::string> homepageFromDraft(std::string_view draft);

inline constexpr const char* homepageRejected = "Enter an HTTP or HTTPS homepage URL.";

// The Tabs pane's shortcut rows: label and the shortcut as the toolkit writes it.
struct ShortcutRow {
    std::string label;
    std::string shortcut;
};
std::vector<ShortcutRow> tabShortcutRows();

// "Include history" and "Include bookmarks" can be flipped only while local suggestions are
// on; their stored values stay as they are either way.
bool suggestionSourcesEnabled(const BrowserPreferences& values);

// The rows of a permission picker: `fallback` for inherited, then "Allow" and "Block".
std::vector<std::string> permissionRows(std::string_view fallback);
// "Use default" for an absent zoom, then the shared zoom levels.
std::vector<std::string> websiteZoomRows();
// The row of a website's zoom: 0 for absent, else its level's row; none for a level the
// list lacks (an edited document).
std::optional<std::size_t> websiteZoomRow(const std::optional<std::int64_t>& zoom);
// The zoom a row stands for.
std::optional<std::int64_t> websiteZoom(std::size_t row);

// The host key of typed text: the host of the web address it gives, lower-cased the
// locale-independent way; none when it gives no address or one without a host.
std::optional<std::string> websiteKey(std::string_view typed);
inline constexpr const char* websiteRejected = "Enter a website hostname or URL.";
inline constexpr const char* websiteSample = "www.example.com";

// The folder the Downloads pane shows and opens: the stored path as it stands (even when
// the folder is gone), else the user's downloads folder.
std::filesystem::path shownDownloadsFolder(const std::optional<std::string>& stored,
                                           const std::filesystem::path& userDownloads);
// The desktop's downloads folder, else "Downloads" in the home folder: the same place
// downloads go to without a folder preference.
std::filesystem::path userDownloadsFolder();

// The public store identifier of the password extension.
inline constexpr std::string_view passwordsExtensionID = "pejdijmoenmkgeppbflobdenhhabjlaj";
// The install button stays usable until the password extension is listed, loaded or not.
bool passwordsInstallEnabled(const std::vector<SettingsExtension>& extensions);

// The About pane's version: the build's version text, or "Development" without one.
std::string versionText(std::optional<std::string_view> buildVersion);
// The About pane's engine: "WebKitGTK " and the running engine's version.
std::string engineText(unsigned major, unsigned minor, unsigned micro);
// The build's version, when the build gave one.
std::optional<std::string_view> buildVersion();
inline constexpr const char* officialWebsite = "https://www.vannicostrel.com/";

// Texts that say what the browser does on this system: the file manager shows finished
// downloads, suggestions come from this computer, the Web Inspector opens from a page's
// context menu, Handoff has no counterpart and iPhone tabs need a cache Linux lacks.
inline constexpr const char* revealDownloadsLabel = "Show completed downloads in the file manager";
inline constexpr const char* suggestionsNote =
    "Suggestions come from this computer. Queries go to your search engine when you submit them.";
inline constexpr const char* webInspectorLabel = "Allow Web Inspector";
inline constexpr const char* webInspectorNote =
    "Inspect Vannic Ostrel pages with Inspect Element in a page\u2019s context menu.";
inline constexpr const char* handoffNote =
    "Handoff is not available on Linux, so pages are not passed to or from your other devices.";
inline constexpr const char* iPhoneTabsNote =
    "iPhone tabs come from Safari\u2019s iCloud Tabs cache, which Linux does not sync, so the iPhone Tabs "
    "menu usually has none to show.";

// The accessible label of a profile row's Switch button: the name as the row shows it.
std::string profileSwitchLabel(std::string_view name);
// The accessible label of an extension row's Remove… button: the name as the manifest gives it.
std::string extensionRemoveLabel(std::string_view name);
// Whether typed text (a profile name, a host) is worth submitting: something is left
// after trimming white space and line breaks.
bool textEntered(std::string_view name);
