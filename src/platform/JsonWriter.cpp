#include "platform/JsonWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Printable ASCII other than the quote and the backslash: copied as it stands.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes plainBytes;

// The first byte from `i` on that is not plain, or the end. Sixteen bytes at a time where
// the vector unit is there to do it, the last ones by a block that overlaps those before.
std::size_t plainEnd(const unsigned char* p, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
    if (size >= 16) {
        // As signed bytes, those of 0x80 and more are negative: one comparison finds them
        // and the control characters together.
        const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                      backslash = _mm_set1_epi8('\\');
        auto special = [&](std::size_t at) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmplt_epi8(block, space),
                             _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)))));
        };
        for (; i + 16 <= size; i += 16)
            if (unsigned mask = special(i))
                return i + static_cast<std::size_t>(std::countr_zero(mask));
        if (i == size)
            return size;
        std::size_t last = size - 16;
        unsigned mask = special(last) & (0xFFFFu << (i - last));
        return mask ? last + static_cast<std::size_t>(std::countr_zero(mask)) : size;
    }
#endif
    while (i < size && plainBytes.plain[p[i]])
        ++i;
    return i;
}

} // namespace

std::string JsonWriter::take() {
    out_.resize(used_);
    used_ = 0;
    std::string text = std::move(out_);
    out_.clear();
    return text;
}

void JsonWriter::reserve(std::size_t bytes) {
    if (bytes > out_.size())
        out_.resize(bytes);
}

void JsonWriter::grow(std::size_t bytes) {
    out_.resize(std::max({out_.size() * 2, used_ + bytes, std::size_t(256)}));
}

void JsonWriter::separate() {
    if (comma_)
        put(',');
}

void JsonWriter::open(char bracket) {
    separate();
    put(bracket);
    comma_ = false;
}

void JsonWriter::close(char bracket) {
    put(bracket);
    comma_ = true;
}

void JsonWriter::value(std::string_view text) {
    separate();
    appendString(text);
    comma_ = true;
}

void JsonWriter::value(double number) {
    separate();
    comma_ = true;
    constexpr std::size_t longest = 32;
    char* out = room(longest);
    if (!std::isfinite(number)) {
        std::memcpy(out, "null", 4);
        used_ += 4;
        return;
    }
    std::to_chars_result result;
    if (number == std::trunc(number) && std::fabs(number) < 9e15)
        result = std::to_chars(out, out + longest, static_cast<long long>(number));
    else
        result = std::to_chars(out, out + longest, number);
    used_ += static_cast<std::size_t>(result.ptr - out);
}

void JsonWriter::value(bool flag) {
    separate();
    comma_ = true;
    std::string_view word = flag ? "true" : "false";
    std::memcpy(room(word.size()), word.data(), word.size());
    used_ += word.size();
}

void JsonWriter::null() {
    separate();
    comma_ = true;
    std::memcpy(room(4), "null", 4);
    used_ += 4;
}

void JsonWriter::appendString(std::string_view text) {
    std::size_t start = used_;
    if (appendValidString(text))
        return;
    // Rare: the bad bytes are replaced and the string written again.
    used_ = start;
    appendValidString(validUTF8(text));
}

// Escapes and checks the text in one pass; false, with part of it written, when the text
// is not valid UTF-8.
bool JsonWriter::appendValidString(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // Room for the text as it stands and its quotes; an escape makes more.
    char* out = room(size + 2);
    *out++ = '"';
    bool widened = false;
    std::size_t plain = 0;
    std::size_t i = 0;
    while ((i = plainEnd(p, i, size)) < size) {
        unsigned char c = p[i];
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(p + i, size - i);
            if (!length)
                return false;
            i += length;
            continue;
        }
        std::memcpy(out, p + plain, i - plain);
        out += i - plain;
        if (!widened) {
            // Six bytes for each byte left is room for every escape to come.
            used_ = static_cast<std::size_t>(out - out_.data());
            out = room(6 * (size - i) + 1);
            widened = true;
        }
        plain = ++i;
        switch (c) {
        case '"':
        case '\\':
            *out++ = '\\';
            *out++ = static_cast<char>(c);
            break;
        case '\n':
            *out++ = '\\';
            *out++ = 'n';
            break;
        case '\r':
            *out++ = '\\';
            *out++ = 'r';
            break;
        case '\t':
            *out++ = '\\';
            *out++ = 't';
            break;
        case '\b':
            *out++ = '\\';
            *out++ = 'b';
            break;
        case '\f':
            *out++ = '\\';
            *out++ = 'f';
            break;
        default:
            std::memcpy(out, "\\u00", 4);
            out[4] = hex[c >> 4];
            out[5] = hex[c & 0xF];
            out += 6;
        }
    }
    std::memcpy(out, p + plain, size - plain);
    out += size - plain;
    *out++ = '"';
    used_ = static_cast<std::size_t>(out - out_.data());
    return true;
}

} // namespace platform
