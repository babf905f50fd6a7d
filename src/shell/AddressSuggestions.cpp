#include "shell/AddressSuggestions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Text.h"

namespace {

bool isASCII(std::string_view text) {
    const char* p = text.data();
    std::size_t size = text.size();
    std::uint64_t bits = 0;
    // Eight bytes at a time; bytes outside ASCII are those with the high bit set.
    for (; size >= 8; p += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        bits |= word;
    }
    for (; size > 0; ++p, --size)
        bits |= static_cast<unsigned char>(*p);
    return (bits & 0x8080808080808080ull) == 0;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool restMatches(const char* at, std::string_view query) {
    for (std::size_t i = 0; i < query.size(); ++i)
        if (asciiLower(at[i]) != query[i])
            return false;
    return true;
}

// `query` is lower-case ASCII; `text` may hold anything, of which only its ASCII letters
// are folded. Every place where the first two characters of the query could start is
// found sixteen places at a time; only those are compared in full.
bool containsASCIIInsensitive(std::string_view text, std::string_view query) {
    if (query.empty())
        return true;
    if (query.size() > text.size())
        return false;
    const char* t = text.data();
    const std::size_t last = text.size() - query.size(); // the last place a match can start
    std::size_t i = 0;
#ifdef __SSE2__
    if (query.size() >= 2) {
        // A lower-case letter has the bit 0x20 set; a byte OR 0x20 equals it exactly
        // when the byte is that letter in either case. Other characters compare as is.
        auto fold = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? 0x20 : 0); };
        const __m128i fold0 = _mm_set1_epi8(fold(query[0])), first = _mm_set1_epi8(query[0]);
        const __m128i fold1 = _mm_set1_epi8(fold(query[1])), second = _mm_set1_epi8(query[1]);
        // Blocks of sixteen starts, reading one byte past each block.
        for (; i + 17 <= text.size() && i <= last; i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 1));
            __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold0), first),
                                         _mm_cmpeq_epi8(_mm_or_si128(b, fold1), second));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            while (mask) {
                std::size_t start = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (start > last)
                    return false;
                if (restMatches(t + start, query))
                    return true;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i <= last; ++i)
        if (asciiLower(t[i]) == query[0] && restMatches(t + i, query))
            return true;
    return false;
}

// The only characters whose lower case holds ASCII letters: "İ" (to "i" and a combining
// dot) and the Kelvin sign (to "k"). Text with either is lower-cased in full.
bool hasASCIILowercasingLetters(std::string_view text) {
    return text.find("\xC4\xB0") != std::string_view::npos ||
           text.find("\xE2\x84\xAA") != std::string_view::npos;
}

// `text` lower-cased one character at a time into `out`, which is what full lower-casing
// gives for every character but two: "İ" (lower-cased to two characters) and "Σ" (whose
// lower case depends on its place in the word). For those, and for bytes that are no
// UTF-8 (replaced in full lower-casing), it gives up and returns false.
bool lowercaseByCharacter(std::string_view text, std::string& out) {
    out.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < size) {
        if (bytes[i] < 0x80) {
            out.push_back(asciiLower(static_cast<char>(bytes[i++])));
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        if (c < 0 || c == 0x0130 || c == 0x03A3)
            return false;
        c = u_tolower(c);
        char encoded[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(encoded, length, c);
        out.append(encoded, static_cast<std::size_t>(length));
    }
    return true;
}

} // namespace

std::string suggestionQuery(std::string_view fieldText) {
    return platform::lowercased(platform::trimmedWhitespaceAndNewlines(fieldText));
}

bool matchesSuggestionQuery(std::string_view text, std::string_view query) {
    return SuggestionMatcher(query).matches(text);
}

SuggestionMatcher::SuggestionMatcher(std::string_view query) : query_(query), asciiQuery_(isASCII(query)) {}

bool SuggestionMatcher::matches(std::string_view text) const {
    std::string_view query = query_;
    if (asciiQuery_) {
        // Any other character lower-cases to characters outside ASCII (and bytes that are
        // no UTF-8 to a replacement character), so an ASCII query can only match a run of
        // the text's own ASCII characters.
        if (isASCII(text) || !hasASCIILowercasingLetters(text))
            return containsASCIIInsensitive(text, query);
    } else if (isASCII(text)) {
        return false; // ASCII lower-cases to ASCII
    }
    // Reused between calls, so that a scan allocates only while its longest text grows.
    thread_local std::string lowered;
    if (!lowercaseByCharacter(text, lowered))
        lowered = platform::lowercased(text);
    return lowered.find(query) != std::string::npos;
}

std::vector<chrome::Suggestion> addressSuggestions(std::string_view fieldText, const BrowserState& state,
                                                   const BrowserPreferences& values, TabPrivacy privacy,
                                                   SuggestionsHeld held) {
    std::vector<chrome::Suggestion> taken;
    if (!values.addressSuggestions || privacy == TabPrivacy::privateBrowsing || held == SuggestionsHeld::yes)
        return taken;
    std::string query = suggestionQuery(fieldText);
    if (query.size() < 2 || platform::graphemeCount(query) < 2)
        return taken;
    SuggestionMatcher matcher(query);
    auto consider = [&](const std::vector<PageRecord>& records, bool isBookmark) {
        for (const PageRecord& record : records) {
            if (taken.size() == maximumSuggestions)
                return; // later matches could only be cut off
            if (!matcher.matches(record.url) && !matcher.matches(record.title))
                continue;
            bool listed = std::any_of(taken.begin(), taken.end(), [&](const chrome::Suggestion& s) {
                return s.record.url == record.url;
            });
            if (!listed)
                taken.push_back({record, isBookmark});
        }
    };
    if (values.bookmarkSuggestions)
        consider(state.bookmarks, true);
    if (values.historySuggestions)
        consider(state.history, false);
    return taken;
}
