/*
 * Supplies each settings section's sidebar symbol and search keywords, and picks the sections a
 * sidebar filter matches. The table is indexed by the section's enum value, so its rows follow the
 * order of SettingsSection::Value. Matching splits the filter into words at Unicode white space
 * and case-folds them. A section is kept only when every word is a substring of its case-folded
 * title and keywords.
 */
#include "settings/SettingsSection.h"

#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Text.h"

namespace {
struct SectionText {
    std::string_view symbol;
    std::string_view keywords;
};

// Row i belongs to the section whose Value is i; the 14 entries pair with the 14 titles.
constexpr std::array<SectionText, 14> sectionTexts{{
    {"gearshape", "homepage startup default browser handoff iCloud iPhone Safari restore"},
    {"rectangle.on.rectangle", "private shortcuts position swipe focus reopen"},
    {"circle.lefthalf.filled", "dark light zoom font toolbar bookmarks accessibility reader article text"},
    {"magnifyingglass", "Google Bing DuckDuckGo Brave Ecosia autocomplete suggestions address"},
    {"lock.shield", "cookies cache history browsing data clear secure HTTPS"},
    {"globe", "exceptions JavaScript popups camera microphone location permissions autoplay"},
    {"arrow.down.circle", "folder save location Finder file manager"},
    {"key", "Apple Passwords iCloud Keychain autofill"},
    {"puzzlepiece.extension", "Chrome Web Store install add-ons"},
    {"person.crop.circle", "people work personal browsing isolation switch cookies"},
    {"gauge.with.dots.needle.bottom.50percent", "memory restore background tabs lazy startup"},
    {"square.and.arrow.down", "Chrome Safari bookmarks history migration export"},
    {"slider.horizontal.3", "inspector developer reset"},
    {"info.circle", "version WebKit official website"},
}};

// Words of the filter, split at Unicode white space and line breaks.
std::vector<std::string> filterWords(std::string_view filter) {
    std::string text = platform::validUTF8(filter);
    std::vector<std::string> words;
    std::string word;
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        int32_t start = offset;
        UChar32 c;
        // U8_NEXT reads one code point and moves offset past its bytes, so the slice from start to
        // offset is exactly that character's UTF-8 encoding.
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
        // Runs of white space yield no empty words: "dark   mode" gives "dark" and "mode".
        if (u_isUWhiteSpace(c)) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}
} // namespace

std::string_view SettingsSection::symbol() const {
    return sectionTexts[static_cast<std::size_t>(value_)].symbol;
}

std::string_view SettingsSection::keywords() const {
    return sectionTexts[static_cast<std::size_t>(value_)].keywords;
}

std::vector<SettingsSection> sectionsMatching(std::string_view filter) {
    std::vector<std::string> words;
    for (const std::string& word : filterWords(filter))
        words.push_back(platform::caseFolded(word));
    std::vector<SettingsSection> sections;
    for (SettingsSection section : SettingsSection::allCases()) {
        std::string haystack =
            platform::caseFolded(std::string(section.title()) + " " + std::string(section.keywords()));
        bool all = true;
        // Substring matching: "priv" finds Privacy & Security, and "clear cache" needs both words,
        // which the privacy keywords hold. With no words, all stays true and every section is
        // listed.
        for (const std::string& word : words)
            all = all && haystack.find(word) != std::string::npos;
        if (all)
            sections.push_back(section);
    }
    return sections;
}
