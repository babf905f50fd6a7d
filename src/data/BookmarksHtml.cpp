// Bookmarks HTML exports (the Netscape bookmark file format) and character references.
// The links are found with regular expressions on the decoded text, not with an HTML
// parser: exports are flat lists of links and the expressions tolerate broken markup.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <glib.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "data/ImportReaders.h"
#include "platform/Text.h"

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

ImportedPages linksByPatterns(const icu::UnicodeString& text, platform::Date readAt) {

    const Patterns& shared = patterns();
    auto links = matcherOf(shared.htmlLinks, text);
    auto href = matcherOf(shared.htmlURL, text);
    auto tags = matcherOf(shared.tags, text);
    auto entities = matcherOf(shared.entities, text);
    UErrorCode status = U_ZERO_ERROR;

    ImportedPages bookmarks;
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
        addRecord(bookmarks, address, title, readAt);
    }
    return bookmarks;
}

// The same reading done on the UTF-8 bytes without converting them: every delimiter the
// patterns look for is ASCII, so the matches can be found with byte searches and their
// groups cut out as they stand. Where a pattern's outcome hangs on how ICU classes a
// character outside ASCII (a word boundary next to one, or one where \s may match), the
// scan gives up and the caller reads the text with the patterns instead.
struct AsciiClasses {
    bool space[128] = {};
    bool word[128] = {};
    // The bytes that end an href value: the quotes and the line breaks.
    bool endsValue[256] = {};

    // Asked of ICU itself, so the tables cannot drift from what the patterns do.
    AsciiClasses() {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> spaces(
            icu::RegexPattern::compile(u"\\s", UREGEX_CASE_INSENSITIVE, where, status));
        std::unique_ptr<icu::RegexPattern> boundary(
            icu::RegexPattern::compile(u"a\\b", UREGEX_CASE_INSENSITIVE, where, status));
        if (U_FAILURE(status))
            g_error("import: a built-in regular expression does not compile: %s", u_errorName(status));
        for (char16_t c = 0; c < 128; ++c) {
            char16_t pair[] = {u'a', c};
            icu::UnicodeString one(c), two(pair, 2);
            std::unique_ptr<icu::RegexMatcher> s(spaces->matcher(one, status));
            std::unique_ptr<icu::RegexMatcher> b(boundary->matcher(two, status));
            if (U_FAILURE(status) || !s || !b)
                throw std::bad_alloc();
            space[c] = s->matches(status);
            word[c] = !b->lookingAt(status);
        }
        if (U_FAILURE(status))
            throw std::bad_alloc();
        for (unsigned char c : {'"', '\'', '\r', '\n'})
            endsValue[c] = true;
    }
};

const AsciiClasses& asciiClasses() {
    static const AsciiClasses* shared = new AsciiClasses();
    return *shared;
}

// Strict UTF-8, as the converter checks it: no overlong forms, surrogates or values above
// U+10FFFF, no cut-off sequences.
bool wellFormedUTF8(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return false;
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        // Runs of ASCII are skipped 64 bytes at a time, then 8.
        while (end - p >= 64) {
#if defined(__SSE2__)
            auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
            if (_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)))))
                break;
#else
            uint64_t any = 0;
            for (int k = 0; k < 8; ++k) {
                uint64_t word;
                std::memcpy(&word, p + 8 * k, 8);
                any |= word;
            }
            if (any & 0x8080808080808080ULL)
                break;
#endif
            p += 64;
        }
        if (p == end)
            break;
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (!(word & 0x8080808080808080ULL)) {
                p += 8;
                continue;
            }
        }
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::ptrdiff_t left = end - p;
        if (c >= 0xC2 && c <= 0xDF) {
            if (left < 2 || !continuation(p[1]))
                return false;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
            if (left < 3 || p[1] < low || p[1] > high || !continuation(p[2]))
                return false;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
            if (left < 4 || p[1] < low || p[1] > high || !continuation(p[2]) || !continuation(p[3]))
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

// What the searches note about the bytes they pass before the one they stop at.
enum Noted : unsigned {
    notedAmpersand = 1,
    // A byte that keeps an address from being plain: outside 0x21 to 0x7E, or a '%'.
    notedIrregular = 2,
};

// The bytes one of the scan's searches looks at, sixteen at a time and one by one: it marks
// those it stops at (all ASCII) and those it notes, and looks at the marked bytes only.

// An href value: it ends at a quote or a line break, and with its tag at a '>'. Ampersands
// and the bytes that keep an address from being plain (outside 0x21 to 0x7E, or '%') are
// noted.
struct ValueBytes {
#if defined(__SSE2__)
    static unsigned marked(__m128i block) {
        auto is = [&](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
        // Signed: the bytes of 0x80 and more are negative and count as below 0x21, as do
        // the line breaks.
        __m128i odd =
            _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x21)), _mm_or_si128(is('%'), is(0x7F)));
        __m128i ends = _mm_or_si128(_mm_or_si128(is('"'), is('\'')), _mm_or_si128(is('>'), is('&')));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(odd, ends)));
    }
#endif
    static bool marked(unsigned char c) {
        return stops(c) || c == '&' || c == '%' || c < 0x21 || c >= 0x7F;
    }
    static bool stops(unsigned char c) {
        return c == '"' || c == '\'' || c == '>' || c == '\r' || c == '\n';
    }
    static unsigned noted(unsigned char c) {
        return c == '&' ? notedAmpersand : notedIrregular;
    }
};

// A link's content: it ends at the first '<'; ampersands are noted.
struct ContentBytes {
#if defined(__SSE2__)
    static unsigned marked(__m128i block) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(block, _mm_set1_epi8('<')), _mm_cmpeq_epi8(block, _mm_set1_epi8('&')))));
    }
#endif
    static bool marked(unsigned char c) {
        return c == '<' || c == '&';
    }
    static bool stops(unsigned char c) {
        return c == '<';
    }
    static unsigned noted(unsigned char) {
        return notedAmpersand;
    }
};

// The scan's searches over a text that must be well-formed UTF-8. The check runs ahead of
// them a stretch at a time, while that stretch is fresh in the cache, so that every byte a
// search passes is checked without the search itself looking at characters: a search
// gives npos once the text is found ill-formed. Whatever no search reached is checked
// before the verdict.
class CheckedSearch {
public:
    explicit CheckedSearch(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()),
          valid_(text.size() <= static_cast<std::size_t>(INT32_MAX / 2)) {}

    // The first `c` (an ASCII byte) at or after `from`, or npos when there is none or the
    // text is ill-formed. Most searches end within a few bytes: the first `near` blocks
    // are looked at here, and a search that runs on goes on in `findFar`.
    template <int near = 1> std::size_t find(char c, std::size_t from) {
#if defined(__SSE2__)
        const __m128i needle = _mm_set1_epi8(c);
        for (int k = 0; k < near && from + 16 <= checked_; ++k, from += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + from));
            if (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle))))
                return from + static_cast<std::size_t>(std::countr_zero(found));
        }
#endif
        return findFar(c, from);
    }

    // The first byte at or after `from` that `Bytes` stops at, or npos when there is none
    // or the text is ill-formed; what it notes on the way is added to `noted`. Made for
    // the short stretches of a link (an address, a title): sixteen bytes at a time from the
    // first, and only the marked bytes looked at one by one.
    template <class Bytes> std::size_t scan(std::size_t from, unsigned& noted) {
        std::size_t i = from;
#if defined(__SSE2__)
        for (; i + 16 <= size_; i += 16) {
            if (!checkThrough(i + 16))
                return std::string_view::npos;
            unsigned marked = Bytes::marked(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i)));
            for (; marked; marked &= marked - 1) {
                std::size_t at = i + static_cast<std::size_t>(std::countr_zero(marked));
                unsigned char c = p_[at];
                if (Bytes::stops(c))
                    return at;
                noted |= Bytes::noted(c);
            }
        }
#endif
        if (!checkThrough(size_))
            return std::string_view::npos;
        for (; i < size_; ++i) {
            unsigned char c = p_[i];
            if (!Bytes::marked(c))
                continue;
            if (Bytes::stops(c))
                return i;
            noted |= Bytes::noted(c);
        }
        return std::string_view::npos;
    }

    // True when the whole text is well-formed.
    bool whole() {
        return checkThrough(size_);
    }

private:
    // The rest of a search that `find` did not end in the blocks it looked at.
    [[gnu::noinline]] std::size_t findFar(char c, std::size_t from) {
        std::size_t i = from;
#if defined(__SSE2__)
        const __m128i needle = _mm_set1_epi8(c);
        auto load = [&](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + at));
        };
        auto foundIn = [&](std::size_t at) {
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at), needle)));
        };
        // Long runs (icons, mostly) go 64 bytes at a time.
        for (; i + 64 <= size_; i += 64) {
            if (!checkThrough(i + 64))
                return std::string_view::npos;
            __m128i fa = _mm_cmpeq_epi8(load(i), needle), fb = _mm_cmpeq_epi8(load(i + 16), needle),
                    fd = _mm_cmpeq_epi8(load(i + 32), needle), fe = _mm_cmpeq_epi8(load(i + 48), needle);
            if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(fa, fb), _mm_or_si128(fd, fe))))
                continue;
            auto mask = [](__m128i v) {
                return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
            };
            uint64_t found = mask(fa) | mask(fb) << 16 | mask(fd) << 32 | mask(fe) << 48;
            return i + static_cast<std::size_t>(std::countr_zero(found));
        }
        for (; i + 16 <= size_; i += 16) {
            if (!checkThrough(i + 16))
                return std::string_view::npos;
            if (unsigned found = foundIn(i))
                return i + static_cast<std::size_t>(std::countr_zero(found));
        }
#endif
        if (!checkThrough(size_))
            return std::string_view::npos;
        for (; i < size_; ++i)
            if (p_[i] == static_cast<unsigned char>(c))
                return i;
        return std::string_view::npos;
    }

    // The check runs this far ahead of the searches at a time.
    static constexpr std::size_t stretch = 16 * 1024;

    // True when every byte before `end` (at most the text's size) is checked and the text
    // so far is well-formed.
    bool checkThrough(std::size_t end) {
        if (end <= checked_) [[likely]]
            return true;
        return checkStretch(end);
    }

    [[gnu::noinline]] bool checkStretch(std::size_t end) {
        if (!valid_)
            return false;
        // To the next multiple of the stretch past `end`, then on to where a character
        // starts: at most three bytes further in a well-formed text.
        std::size_t target = std::min(size_, (end + stretch - 1) / stretch * stretch);
        for (int k = 0; k < 3 && target < size_ && (p_[target] & 0xC0) == 0x80; ++k)
            ++target;
        valid_ = wellFormedUTF8({reinterpret_cast<const char*>(p_) + checked_, target - checked_});
        if (valid_)
            checked_ = target;
        return valid_;
    }

    const unsigned char* p_;
    std::size_t size_;
    // Every byte before it is checked and well-formed; a character starts there.
    std::size_t checked_ = 0;
    bool valid_;
};

// Writes `scalar` as UTF-8 at `out` and returns the end of what it wrote.
char* writeUTF8(uint32_t scalar, char* out) {
    if (scalar < 0x80) {
        *out++ = static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        *out++ = static_cast<char>(0xC0 | (scalar >> 6));
        *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (scalar >> 12));
        *out++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (scalar >> 18));
        *out++ = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
    }
    return out;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
bool isLetter(char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// The character a named reference stands for, or 0 for a name not decoded.
char namedCharacter(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        char character;
    } named[] = {{"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}, {"nbsp", ' '}};
    for (const auto& entry : named)
        if (name == entry.name)
            return entry.character;
    return 0;
}

// `entities` applied to `text`, as decodeReferences does it: the decoded text is written
// into `buffer`, which it may overwrite from the start, and a view of it returned. A
// replacement is never longer than its reference, so the text's size is room enough.
std::string_view decoded(std::string_view text, std::string& buffer) {
    if (text.empty())
        return {};
    if (buffer.size() < text.size())
        buffer.resize(text.size());
    char* out = buffer.data();
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* copied = p;
    auto copy = [&](const char* from, const char* to) {
        std::memcpy(out, from, static_cast<std::size_t>(to - from));
        out += to - from;
    };
    while (const void* found = std::memchr(p, '&', static_cast<std::size_t>(end - p))) {
        const char* at = static_cast<const char*>(found);
        // The reference's name runs from `name` to its ';' at `nameEnd`; none when equal.
        const char* name = at + 1;
        const char* nameEnd = name;
        int base = 0;
        if (name < end && *name == '#') {
            const char* digits = name + 1;
            if (digits < end && *digits == 'x') {
                const char* k = digits + 1;
                while (k < end && isHexDigit(*k))
                    ++k;
                if (k > digits + 1 && k < end && *k == ';')
                    base = 16, nameEnd = k;
            }
            if (!base) {
                const char* k = digits;
                while (k < end && isDigit(*k))
                    ++k;
                if (k > digits && k < end && *k == ';')
                    base = 10, nameEnd = k;
            }
        } else {
            while (nameEnd < end && isLetter(*nameEnd))
                ++nameEnd;
            if (nameEnd == name || nameEnd >= end || *nameEnd != ';')
                nameEnd = name;
        }
        if (nameEnd == name) {
            p = at + 1;
            continue;
        }
        const char* after = nameEnd + 1;
        copy(copied, at);
        bool replaced = false;
        if (base) {
            uint64_t value = 0;
            bool overflow = false;
            for (const char* d = name + (base == 16 ? 2 : 1); d < nameEnd; ++d) {
                int digit = *d <= '9' ? *d - '0' : (*d | 0x20) - 'a' + 10;
                value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
                if (value > UINT32_MAX) {
                    overflow = true;
                    break;
                }
            }
            if (!overflow && value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                out = writeUTF8(static_cast<uint32_t>(value), out);
                replaced = true;
            }
        } else if (char character = namedCharacter({name, static_cast<std::size_t>(nameEnd - name)})) {
            *out++ = character;
            replaced = true;
        }
        if (!replaced)
            copy(at, after);
        copied = p = after;
    }
    copy(copied, end);
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

// `tags` removed from `text` and the rest appended to `out`, as withoutTags does it.
void appendWithoutTags(std::string_view text, std::string& out) {
    std::size_t lastClose = text.rfind('>');
    std::size_t copied = 0;
    if (lastClose != std::string_view::npos) {
        std::size_t at = 0;
        while ((at = text.find('<', at)) != std::string_view::npos && at < lastClose) {
            if (text[at + 1] == '>') {
                ++at;
                continue;
            }
            std::size_t close = text.find('>', at + 1);
            out.append(text, copied, at - copied);
            copied = close + 1;
            at = close + 1;
        }
    }
    out.append(text, copied, text.size() - copied);
}

enum class Scan { found, none, undecided };

// Whether the text holds a '&' or a '<': one pass, sixteen bytes at a time.
bool holdsReferenceOrTag(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (text.size() >= 16) {
        const __m128i ampersand = _mm_set1_epi8('&'), open = _mm_set1_epi8('<');
        auto holds = [&](std::size_t at) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            return _mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(block, ampersand), _mm_cmpeq_epi8(block, open)));
        };
        for (; i + 16 <= text.size(); i += 16)
            if (holds(i))
                return true;
        // The last bytes in a block that overlaps those already looked at.
        return i < text.size() && holds(text.size() - 16);
    }
#endif
    for (; i < text.size(); ++i)
        if (text[i] == '&' || text[i] == '<')
            return true;
    return false;
}

// The first byte from `i` on that ends an href value, or the end. Eight bytes at a time:
// the lowest flagged byte of each comparison is exact, so the lowest of all is the first.
std::size_t valueEnd(std::string_view text, std::size_t i, const AsciiClasses& classes) {
    static_assert(std::endian::native == std::endian::little, "the byte order of the word tricks");
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto holds = [](uint64_t word, unsigned char c) {
        uint64_t x = word ^ (ones * c);
        return (x - ones) & ~x & highs;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time where the vector unit is there to do it.
    const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\''), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    for (; i + 16 <= text.size(); i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, apostrophe)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (int mask = _mm_movemask_epi8(found))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        uint64_t found = holds(word, '"') | holds(word, '\'') | holds(word, '\r') | holds(word, '\n');
        if (found)
            return i + static_cast<std::size_t>(std::countr_zero(found) / 8);
    }
    while (i < text.size() && !classes.endsValue[static_cast<unsigned char>(text[i])])
        ++i;
    return i;
}

// The first `htmlURL` match in the attributes; `url` is its group.
Scan findAddress(std::string_view attributes, std::string_view& url, const AsciiClasses& classes) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(attributes[i]); };
    // Skips \s; false when a character outside ASCII stands where \s might match.
    auto skipSpaces = [&](std::size_t& i) {
        while (i < attributes.size() && byte(i) < 0x80 && classes.space[byte(i)])
            ++i;
        return i >= attributes.size() || byte(i) < 0x80;
    };
    for (std::size_t at = 0; at + 4 <= attributes.size(); ++at) {
        if ((attributes[at] | 0x20) != 'h' || (attributes[at + 1] | 0x20) != 'r' ||
            (attributes[at + 2] | 0x20) != 'e' || (attributes[at + 3] | 0x20) != 'f')
            continue;
        if (at > 0) {
            if (byte(at - 1) >= 0x80)
                return Scan::undecided;
            if (classes.word[byte(at - 1)])
                continue;
        }
        std::size_t i = at + 4;
        if (!skipSpaces(i))
            return Scan::undecided;
        if (i >= attributes.size() || attributes[i] != '=')
            continue;
        ++i;
        if (!skipSpaces(i))
            return Scan::undecided;
        if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\''))
            continue;
        std::size_t start = ++i;
        i = valueEnd(attributes, i, classes);
        if (i == start || i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\''))
            continue;
        url = attributes.substr(start, i - start);
        return Scan::found;
    }
    return Scan::none;
}

// About as many links as the text's first 64 KiB promise for the whole of it, and a tenth
// more: exports repeat one shape of line, so the list rarely has to grow and move. Never
// more than a link per 16 bytes, whatever the first part holds.
std::size_t expectedLinks(std::string_view text) {
    constexpr std::size_t sample = 1 << 16;
    const char* at = text.data();
    const char* end = at + std::min(text.size(), sample);
    std::size_t found = 0;
    while ((at = static_cast<const char*>(std::memchr(at, '<', end - at)))) {
        if (++at < end && (*at | 0x20) == 'a')
            ++found;
    }
    if (text.size() <= sample)
        return found;
    double share = static_cast<double>(text.size()) / sample;
    return std::min(static_cast<std::size_t>(static_cast<double>(found) * share * 1.1) + 16,
                    text.size() / 16);
}

// Eight bytes as one word, the first in the lowest byte.
constexpr uint64_t word(const char (&bytes)[9]) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}
uint64_t wordAt(const char* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
}

enum class Link { read, last, other };

// The common link read in one pass, each byte looked at about once: "<a" and white space,
// an href attribute first with a quoted value, the other attributes, then a content
// without tags up to "</a>". The searches that find the delimiters note on their way
// what the record's checks must know (references to decode, bytes that keep the address
// from being plain), and the search checks the UTF-8 of what they pass. `at` is the '<' of "<a", which a byte
// other than a word character follows. Link::last when no later link can match, Link::other where the general
// reading must decide; in either case nothing has been added.
Link plainLink(std::string_view text, std::size_t at, CheckedSearch& search, const AsciiClasses& classes,
               std::size_t& position, std::string& address, std::string& title, platform::Date readAt,
               ImportedPages& bookmarks) {
    const std::size_t length = text.size();
    auto space = [&](std::size_t i) {
        return i < length && static_cast<unsigned char>(text[i]) < 0x80 &&
               classes.space[static_cast<unsigned char>(text[i])];
    };
    std::size_t i = at + 2;
    // The common opening, a space, "href=" (its letters in either case) and a quote, is
    // compared as one word; any other is read byte by byte.
    static_assert(std::endian::native == std::endian::little, "the byte order of the word tricks");
    constexpr uint64_t opening = word(" href=\"\0"), openingApostrophe = word(" href='\0"),
                       letters = word("\0\x20\x20\x20\x20\0\0\0"), sevenBytes = 0x00FFFFFFFFFFFFFFULL;
    uint64_t lowered = i + 8 <= length ? (wordAt(text.data() + i) | letters) & sevenBytes : 0;
    if (lowered == opening || lowered == openingApostrophe) {
        i += 6;
    } else {
        if (!space(i))
            return Link::other;
        while (space(i))
            ++i;
        if (i + 4 > length || (text[i] | 0x20) != 'h' || (text[i + 1] | 0x20) != 'r' ||
            (text[i + 2] | 0x20) != 'e' || (text[i + 3] | 0x20) != 'f')
            return Link::other;
        i += 4;
        while (space(i))
            ++i;
        if (i >= length || text[i] != '=')
            return Link::other;
        ++i;
        while (space(i))
            ++i;
        if (i >= length || (text[i] != '"' && text[i] != '\''))
            return Link::other;
    }
    std::size_t valueStart = i + 1;
    unsigned inValue = 0;
    std::size_t valueEnd = search.scan<ValueBytes>(valueStart, inValue);
    if (valueEnd == std::string_view::npos)
        return Link::last;
    if (valueEnd == valueStart || (text[valueEnd] != '"' && text[valueEnd] != '\''))
        return Link::other;
    std::size_t attributesEnd = search.find<8>('>', valueEnd + 1);
    if (attributesEnd == std::string_view::npos)
        return Link::last;
    std::size_t contentStart = attributesEnd + 1;
    unsigned inContent = 0;
    std::size_t contentEnd = search.scan<ContentBytes>(contentStart, inContent);
    if (contentEnd == std::string_view::npos)
        return Link::last;
    // The content's first '<' must start "</a", any \s, then '>'; most are "</a>" itself.
    constexpr uint32_t closing = '<' | '/' << 8 | 'a' << 16 | '>' << 24;
    uint32_t four = 0;
    if (contentEnd + 4 <= length)
        std::memcpy(&four, text.data() + contentEnd, 4);
    if ((four | 0x00200000u) == closing) {
        position = contentEnd + 4;
    } else {
        if (contentEnd + 2 >= length || text[contentEnd + 1] != '/' || (text[contentEnd + 2] | 0x20) != 'a')
            return Link::other;
        std::size_t end = contentEnd + 3;
        while (space(end))
            ++end;
        if (end >= length || text[end] != '>')
            return Link::other;
        position = end + 1;
    }

    std::string_view url(text.data() + valueStart, valueEnd - valueStart);
    AddressScan addressScan = inValue & notedIrregular ? AddressScan::unchecked : AddressScan::plain;
    if (inValue & notedAmpersand) {
        url = decoded(url, address);
        // A reference may stand for any character.
        addressScan = AddressScan::unchecked;
    }
    std::string_view content(text.data() + contentStart, contentEnd - contentStart);
    if (inContent & notedAmpersand) {
        content = decoded(content, title);
    }
    // The searches checked the content's UTF-8, and decoding makes only well-formed text.
    addRecord(bookmarks, url, content, readAt, {addressScan, TitleScan::wellFormed});
    return Link::read;
}

// Adds every link of a well-formed UTF-8 export to `bookmarks`, or returns false when the
// patterns must decide. Its searches check the text as they go; the caller finishes it.
bool linksByScan(std::string_view text, platform::Date readAt, CheckedSearch& search,
                 ImportedPages& bookmarks) {
    const AsciiClasses& classes = asciiClasses();
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    bookmarks.reserve(expectedLinks(text));
    std::string address;
    std::string title;
    std::string stripped;
    std::size_t position = 0;
    const std::size_t length = text.size();
    // As with the patterns, a link without a '>' or a closing tag after it ends the
    // search: no later link could match either.
    while (position + 1 < length) {
        std::size_t at = search.find('<', position);
        if (at == std::string_view::npos)
            break;
        if (at + 1 >= length)
            break;
        // Most links stand right after a list item's "<DT>" (in either case): the '<' after
        // it is taken at once.
        constexpr uint32_t listItem = '<' | 'd' << 8 | 't' << 16 | '>' << 24;
        uint32_t four = 0;
        if (at + 5 < length)
            std::memcpy(&four, text.data() + at, 4);
        if ((four | 0x00202000u) == listItem && text[at + 4] == '<')
            at += 4;
        if ((text[at + 1] | 0x20) != 'a') {
            position = at + 1;
            continue;
        }
        std::size_t attributesStart = at + 2;
        if (attributesStart < length) {
            if (byte(attributesStart) >= 0x80)
                return false;
            if (classes.word[byte(attributesStart)]) {
                position = at + 1;
                continue;
            }
            Link link = plainLink(text, at, search, classes, position, address, title, readAt, bookmarks);
            if (link == Link::read)
                continue;
            if (link == Link::last)
                break;
        }
        std::size_t attributesEnd = search.find('>', attributesStart);
        if (attributesEnd == std::string_view::npos)
            break;
        std::size_t contentStart = attributesEnd + 1;
        // The first "</a", any \s, then '>'.
        std::size_t contentEnd = std::string_view::npos, end = 0;
        for (std::size_t k = contentStart; (k = search.find('<', k)) != std::string_view::npos; ++k) {
            if (k + 2 >= length || text[k + 1] != '/' || (text[k + 2] | 0x20) != 'a')
                continue;
            std::size_t i = k + 3;
            while (i < length && byte(i) < 0x80 && classes.space[byte(i)])
                ++i;
            if (i < length && byte(i) >= 0x80)
                return false;
            if (i < length && text[i] == '>') {
                contentEnd = k;
                end = i + 1;
                break;
            }
        }
        if (contentEnd == std::string_view::npos)
            break;
        position = end;

        std::string_view url;
        Scan found = findAddress(text.substr(attributesStart, attributesEnd - attributesStart), url, classes);
        if (found == Scan::undecided)
            return false;
        if (found == Scan::none)
            continue;
        // Most addresses and titles hold no reference and no tag: they are used where
        // they stand, without a copy.
        std::string_view addressText = url;
        if (url.find('&') != std::string_view::npos) {
            addressText = decoded(url, address);
        }
        std::string_view content = text.substr(contentStart, contentEnd - contentStart);
        std::string_view titleText = content;
        if (holdsReferenceOrTag(content)) {
            stripped.clear();
            appendWithoutTags(content, stripped);
            titleText = decoded(stripped, title);
        }
        addRecord(bookmarks, addressText, titleText, readAt);
    }
    return true;
}
} // namespace

std::string decode(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    return utf8(decodeReferences(unicode, *matcherOf(patterns().entities, unicode)));
}

ImportedPages bookmarksHTML(FileBytes file) {
    platform::Date readAt = platform::now();
    ImportedPages bookmarks;
    std::string_view bytes = bookmarks.keep(std::move(file.data), file.size);
    if (!containsMarker(bytes))
        throw failure("This file is not a Chrome or Safari bookmarks HTML export.");
    CheckedSearch search(bytes);
    bool scanned = linksByScan(bytes, readAt, search, bookmarks);
    if (!search.whole())
        throw failure("This file is not a Chrome or Safari bookmarks HTML export.");
    if (scanned)
        return bookmarks;
    icu::UnicodeString text;
    if (!decodeUTF8(bytes, text))
        throw failure("This file is not a Chrome or Safari bookmarks HTML export.");
    return linksByPatterns(text, readAt);
}

ImportedPages bookmarksHTML(std::string_view bytes) {
    FileBytes copy;
    copy.data = std::make_unique_for_overwrite<char[]>(bytes.size());
    std::memcpy(copy.data.get(), bytes.data(), bytes.size());
    copy.size = bytes.size();
    return bookmarksHTML(std::move(copy));
}

ImportedPages bookmarksHTMLByPatterns(std::string_view bytes) {
    platform::Date readAt = platform::now();
    icu::UnicodeString text;
    if (!decodeUTF8(bytes, text) || !containsMarker(bytes))
        throw failure("This file is not a Chrome or Safari bookmarks HTML export.");
    return linksByPatterns(text, readAt);
}

} // namespace BrowserImporter
