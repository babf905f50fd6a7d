#include "settings/SettingsPaneRows.h"

#include "data/AddressParser.h"
#include "data/BrowserPreferences.h"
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
    for (auto [label, glyphs] :
         {std::pair{"New tab", "⌘T"}, std::pair{"Close tab", "⌘W"}, std::pair{"Reopen closed tab", "⌘⇧T"}})
        rows.push_back({label, platform::shortcuts::label(glyphs).value_or(glyphs)});
    return rows;
}
