/*
 * UTF-8 text helpers built on GLib's validation and ICU's UTF-16 strings. Most functions first
 * repair their input with validUTF8, convert it to an icu::UnicodeString, work on that, and
 * convert the result back to UTF-8. Validation and repair both split the text at NUL bytes, so
 * embedded NULs survive unchanged. Case mapping and grapheme breaking use the root locale.
 */
#include "platform/Text.h"

#include <memory>

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace platform {

namespace {

// Every caller here passes text already repaired by validUTF8.
icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

// GLib's checks stop at U+0000, which is a valid character: the text is checked and
// repaired piece by piece between NUL bytes, so a NUL is kept as it is.
bool isValidUTF8(std::string_view text) {
    // Each pass checks the text up to the next NUL, then continues after it. For "a\0b" it checks
    // "a", then "b". Empty input, or input ending in NUL, leaves nothing more to check and counts
    // as valid.
    while (!text.empty()) {
        std::size_t nul = text.find('\0');
        std::string_view piece = text.substr(0, nul);
        if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr))
            return false;
        if (nul == std::string_view::npos)
            break;
        text.remove_prefix(nul + 1);
    }
    return true;
}

// Lead bytes C2..DF, E0..EF and F0..F4 start sequences; C0, C1, F5 and above, and bare
// continuation bytes return 0. Each `left` test comes first in its && chain, so no byte past the
// end is read.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t left) {
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && continuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // E0 needs a second byte of A0..BF to rule out overlong forms, and ED needs 80..9F to rule
        // out surrogates. For example, E0 A0 80 is U+0800, while E0 9F BF returns 0.
        unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return left >= 3 && p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // F0 needs 90..BF to rule out overlong forms, and F4 needs 80..8F to stay at or below
        // U+10FFFF.
        unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

std::string validUTF8(std::string_view text) {
    // Valid text is copied unchanged without splitting.
    if (isValidUTF8(text))
        return std::string(text);
    std::string out;
    // Each replacement U+FFFD takes three bytes, so the output can be longer than the input.
    out.reserve(text.size() + 8);
    while (true) {
        std::size_t nul = text.find('\0');
        std::string_view piece = text.substr(0, nul);
        // Each piece holds no NUL, so the freshly allocated, NUL-terminated result can be appended
        // as a C string without losing anything.
        gchar* fixed = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
        out += fixed;
        g_free(fixed);
        if (nul == std::string_view::npos)
            break;
        // Puts back the NUL the split removed. A trailing NUL leaves an empty last piece, which
        // adds nothing.
        out.push_back('\0');
        text.remove_prefix(nul + 1);
    }
    return out;
}

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    icu::UnicodeString u = toUnicode(validUTF8(text));
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end) {
        // Steps by code point; U16_LENGTH counts a surrogate pair as one step.
        UChar32 c = u.char32At(start);
        if (!u_isUWhiteSpace(c))
            break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        // moveIndex32 backs up over a whole code point, so a trailing supplementary character is
        // tested as one.
        int32_t index = u.moveIndex32(end, -1);
        UChar32 c = u.char32At(index);
        if (!u_isUWhiteSpace(c))
            break;
        end = index;
    }
    // If the text is all white space, start meets end and the result is empty.
    return toUTF8(u.tempSubStringBetween(start, end));
}

std::size_t graphemeCount(std::string_view text) {
    icu::UnicodeString u = toUnicode(validUTF8(text));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator, code points are counted instead.
    if (U_FAILURE(status))
        return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t count = 0;
    // Each boundary after the start closes one cluster, so empty text counts 0. An "e" followed by
    // a combining acute is two code points but one cluster.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        ++count;
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    icu::UnicodeString u = toUnicode(validUTF8(text));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return toUTF8(u.tempSubString(0, u.moveIndex32(0, static_cast<int32_t>(count))));
    it->setText(u);
    int32_t end = 0;
    // Stops when the text runs out, so a count beyond the cluster total returns the whole text;
    // count 0 returns an empty string.
    for (std::size_t i = 0; i < count; ++i) {
        int32_t p = it->next();
        if (p == icu::BreakIterator::DONE)
            break;
        end = p;
    }
    return toUTF8(u.tempSubString(0, end));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(validUTF8(text));
    // Full case mapping can change the length: uppercasing "ß" gives "SS".
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(validUTF8(text));
    u.toUpper(icu::Locale::getRoot());
    return toUTF8(u);
}

std::string caseFolded(std::string_view text) {
    icu::UnicodeString u = toUnicode(validUTF8(text));
    // Default folding maps, for example, "ß" to "ss", so case variants compare equal.
    u.foldCase();
    return toUTF8(u);
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString u = toUnicode(validUTF8(text));
    // If no normalizer is available, or normalizing fails, the repaired text is returned
    // unnormalised.
    if (U_FAILURE(status))
        return toUTF8(u);
    icu::UnicodeString out = normalizer->normalize(u, status);
    return U_FAILURE(status) ? toUTF8(u) : toUTF8(out);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only A..Z change. Bytes of multibyte UTF-8 are 0x80 or above and pass through untouched.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

template <typename Test> bool containsCharacter(std::string_view text, Test test) {
    std::string valid = validUTF8(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
    int32_t length = static_cast<int32_t>(valid.size());
    for (int32_t index = 0; index < length;) {
        UChar32 c;
        // Decodes one code point at a time and stops at the first one that passes `test`.
        U8_NEXT(bytes, index, length, c);
        if (test(c))
            return true;
    }
    return false;
}

} // namespace

bool containsWhitespaceOrNewline(std::string_view text) {
    return containsCharacter(text, [](UChar32 c) { return u_isUWhiteSpace(c); });
}

bool containsControlCharacter(std::string_view text) {
    // U_CONTROL_CHAR is the Cc category: C0, DEL and C1, but not format characters such as
    // zero-width joiner.
    return containsCharacter(text, [](UChar32 c) { return u_charType(c) == U_CONTROL_CHAR; });
}

} // namespace platform
