#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Text helpers on ICU. Strings are UTF-8; invalid sequences are replaced by U+FFFD first.

// Replaces invalid UTF-8 with U+FFFD; valid text (U+0000 included) is returned unchanged.
std::string validUTF8(std::string_view text);
bool isValidUTF8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts at `p` with a byte of 0x80 or
// more, or 0 when it is not one: no overlong forms, surrogates or values above U+10FFFF,
// no cut-off sequences. `left` bytes may be read.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t left);

// Removes leading and trailing white space and line breaks (Unicode White_Space, which
// covers tabs, line and paragraph separators, NEL and the space separators).
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters.
std::string graphemePrefix(std::string_view text, std::size_t count);

// Root-locale case mapping (no Turkish dotless i surprises).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Full case folding, for case-insensitive comparison.
std::string caseFolded(std::string_view text);
// Canonical composition (NFC).
std::string nfc(std::string_view text);

// The value of one hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// ASCII-only lower-casing, for schemes and host names.
std::string asciiLowercased(std::string_view text);

// True when the text holds a white-space or line-break character (Unicode White_Space)
// anywhere.
bool containsWhitespaceOrNewline(std::string_view text);
// True when the text holds a control character: C0, DEL or C1.
bool containsControlCharacter(std::string_view text);

} // namespace platform
