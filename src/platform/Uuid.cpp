/*
 * Converts between 16 bytes and the 36-character text form, with dashes before bytes 4, 6, 8 and
 * 10 (text positions 8, 13, 18 and 23).
 */
#include "platform/Uuid.h"

#include <glib.h>

#include "platform/Text.h"

namespace platform {

Uuid Uuid::random() {
    gchar* text = g_uuid_string_random();
    auto id = parse(text);
    g_free(text);
    return *id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // A negative value from hexDigitValue rejects the whole text; otherwise "a5" becomes byte
        // 0xA5 (10*16+5).
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id.bytes_[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return id;
}

std::string Uuid::string() const {
    static const char digits[] = "0123456789ABCDEF";
    char text[36];
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        // High nibble first, in upper-case digits: byte 0x3c is written "3C".
        text[at++] = digits[bytes_[i] >> 4];
        text[at++] = digits[bytes_[i] & 0xF];
    }
    return std::string(text, sizeof text);
}

} // namespace platform
