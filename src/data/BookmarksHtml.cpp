// Bookmarks HTML exports (the Netscape bookmark file format) and character references.
// The links are found with regular expressions on the decoded text, not with an HTML
// parser: exports are flat lists of links and the expressions tolerate broken markup.
#include <memory>
#include <new>

#include <glib.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "data/ImportReaders.h"

namespace BrowserImporter {

namespace {

// ICU's matcher keeps its backtracking state on the heap, so a link of many megabytes
// cannot exhaust the thread's stack.
struct Patterns {
    icu::RegexPattern* htmlLinks =
        compile(u"<a\\b([^>]*)>(.*?)</a\\s*>", UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL);
    icu::RegexPattern* htmlURL =
        compile(u"\\bhref\\s*=\\s*[\"']([^\"'\\r\\n]+)[\"']", UREGEX_CASE_INSENSITIVE);
    icu::RegexPattern* entities = compile(u"&(#x[0-9a-fA-F]+|#[0-9]+|[A-Za-z]+);", 0);
    icu::RegexPattern* tags = compile(u"<[^>]+>", 0);

    static icu::RegexPattern* compile(const char16_t* pattern, uint32_t flags) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        icu::RegexPattern* compiled =
            icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, where, status);
        if (U_FAILURE(status))
            g_error("import: a built-in regular expression does not compile: %s", u_errorName(status));
        return compiled;
    }
};

// Compiled on first use from whichever thread comes first, then shared for the life of
// the process (a compiled pattern is safe to use from several threads).
const Patterns& patterns() {
    static const Patterns* shared = new Patterns();
    return *shared;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Strict UTF-8 to UTF-16: false for any ill-formed sequence.
bool decodeUTF8(std::string_view bytes, icu::UnicodeString& out) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return false;
    int32_t capacity = static_cast<int32_t>(bytes.size()) + 1;
    char16_t* buffer = out.getBuffer(capacity);
    if (!buffer)
        return false;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buffer, capacity, &length, bytes.data(), static_cast<int32_t>(bytes.size()),
                         U_SENTINEL, nullptr, &status);
    out.releaseBuffer(U_SUCCESS(status) ? length : 0);
    return U_SUCCESS(status);
}

bool containsMarker(std::string_view bytes) {
    static constexpr std::string_view marker = "netscape-bookmark-file-1";
    if (bytes.size() < marker.size())
        return false;
    for (std::size_t i = 0; i + marker.size() <= bytes.size(); ++i) {
        if ((bytes[i] | 0x20) != 'n')
            continue;
        std::size_t k = 1;
        while (k < marker.size() && g_ascii_tolower(bytes[i + k]) == marker[k])
            ++k;
        if (k == marker.size())
            return true;
    }
    return false;
}

// An unsigned 32-bit reading of the digits; nullopt on overflow.
std::optional<uint32_t> number(const icu::UnicodeString& digits, int base) {
    uint64_t value = 0;
    for (int32_t i = 0; i < digits.length(); ++i) {
        char16_t c = digits[i];
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The replacement for one reference, or false to keep it as written.
bool replacement(const icu::UnicodeString& name, icu::UnicodeString& out) {
    if (name.startsWith(u"#")) {
        bool hex = name.startsWith(u"#x");
        auto value = number(name.tempSubString(hex ? 2 : 1), hex ? 16 : 10);
        // A NUL would cut the text short wherever it is handed on as a C string.
        if (!value || *value == 0 || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF))
            return false;
        out.append(static_cast<UChar32>(*value));
        return true;
    }
    static const struct {
        const char16_t* name;
        char16_t character;
    } named[] = {{u"amp", u'&'}, {u"quot", u'"'}, {u"apos", u'\''},
                 {u"lt", u'<'},  {u"gt", u'>'},   {u"nbsp", u' '}};
    for (const auto& entry : named)
        if (name == entry.name) {
            out.append(entry.character);
            return true;
        }
    return false;
}

// `matcher` is a matcher of `entities`, reused across calls.
icu::UnicodeString decodeReferences(const icu::UnicodeString& text, icu::RegexMatcher& matcher) {
    if (text.indexOf(u'&') < 0)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    matcher.reset(text);
    // Matches never overlap, so one forward pass gives what replacing from the last match
    // to the first would.
    icu::UnicodeString out;
    int32_t copied = 0;
    while (matcher.find(status) && U_SUCCESS(status)) {
        int32_t start = matcher.start(status);
        int32_t end = matcher.end(status);
        out.append(text, copied, start - copied);
        if (!replacement(matcher.group(1, status), out))
            out.append(text, start, end - start);
        copied = end;
    }
    out.append(text, copied, text.length() - copied);
    return out;
}

std::unique_ptr<icu::RegexMatcher> matcherOf(const icu::RegexPattern* pattern,
                                             const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        throw std::bad_alloc();
    return matcher;
}

// The text between `start` and `end` with every tag removed.
icu::UnicodeString withoutTags(const icu::UnicodeString& text, int32_t start, int32_t end,
                               icu::RegexMatcher& tags) {
    icu::UnicodeString out;
    int32_t lastClose = text.lastIndexOf(u'>', start, end - start);
    int32_t copied = start;
    if (lastClose >= 0 && text.indexOf(u'<', start, lastClose - start) >= 0) {
        // Ending the search after the last '>' means every attempt finds a closing '>',
        // so a run of unclosed '<' costs linear, not quadratic, time.
        UErrorCode status = U_ZERO_ERROR;
        tags.region(start, lastClose + 1, status);
        while (U_SUCCESS(status) && tags.find(status) && U_SUCCESS(status)) {
            int32_t tagStart = tags.start(status);
            out.append(text, copied, tagStart - copied);
            copied = tags.end(status);
        }
    }
    out.append(text, copied, end - copied);
    return out;
}

} // namespace

std::string decode(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    return utf8(decodeReferences(unicode, *matcherOf(patterns().entities, unicode)));
}

std::vector<PageRecord> bookmarksHTML(std::string_view bytes) {
    platform::Date readAt = platform::now();
    icu::UnicodeString text;
    if (!decodeUTF8(bytes, text) || !containsMarker(bytes))
        throw failure("This file is not a Chrome or Safari bookmarks HTML export.");

    const Patterns& shared = patterns();
    auto links = matcherOf(shared.htmlLinks, text);
    auto href = matcherOf(shared.htmlURL, text);
    auto tags = matcherOf(shared.tags, text);
    auto entities = matcherOf(shared.entities, text);
    UErrorCode status = U_ZERO_ERROR;

    std::vector<PageRecord> bookmarks;
    const char16_t* characters = text.getBuffer();
    const int32_t length = text.length();
    int32_t position = 0;
    // The matches are those of a plain search for `htmlLinks`, but the attempts are driven
    // here: a failed attempt that ran into the end of the text proves that no later link
    // can match either (no '>' or no closing tag is left), so the search stops there
    // instead of retrying from every later "<a" in quadratic time.
    while (position + 1 < length) {
        const char16_t* open = u_memchr(characters + position, u'<', length - position);
        if (!open)
            break;
        int32_t at = static_cast<int32_t>(open - characters);
        if (at + 1 >= length)
            break;
        if ((characters[at + 1] | 0x20) != u'a') {
            position = at + 1;
            continue;
        }
        links->region(at, length, status);
        bool found = links->lookingAt(status);
        if (U_FAILURE(status))
            break;
        if (!found) {
            if (links->hitEnd())
                break;
            position = at + 1;
            continue;
        }
        int32_t attributesStart = links->start(1, status);
        int32_t attributesEnd = links->end(1, status);
        int32_t contentStart = links->start(2, status);
        int32_t contentEnd = links->end(2, status);
        position = links->end(status);
        if (U_FAILURE(status))
            break;

        href->region(attributesStart, attributesEnd, status);
        if (!href->find(status) || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            continue;
        }
        int32_t urlStart = href->start(1, status);
        int32_t urlEnd = href->end(1, status);
        std::string address = utf8(decodeReferences(text.tempSubStringBetween(urlStart, urlEnd), *entities));
        std::string title =
            utf8(decodeReferences(withoutTags(text, contentStart, contentEnd, *tags), *entities));
        if (auto entry = record(address, title, readAt))
            bookmarks.push_back(std::move(*entry));
    }
    return bookmarks;
}

} // namespace BrowserImporter
