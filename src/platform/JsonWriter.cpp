#include "platform/JsonWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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

// Copies the plain bytes from `i` on to `out`, up to the first byte that is not plain or
// the end, and moves both past them. Sixteen bytes at a time where the vector unit is there
// to do it, then eight; the last bytes of a run are a block that ends with the text and
// overlaps the bytes of the run already copied (written again, the same). Each block is
// stored whole and only its plain bytes are counted, so `out` needs sixteen bytes of room
// beyond what it keeps.
void copyPlain(const unsigned char* p, std::size_t& i, std::size_t size, char*& out) {
#if defined(__SSE2__)
    // As signed bytes, those of 0x80 and more are negative: one comparison finds them and
    // the control characters together.
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    auto special = [&](__m128i block) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmplt_epi8(block, space),
                         _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)))));
    };
    // A block of sixteen or eight bytes at `at`, stored at `to`; the mask of its special
    // bytes. An eight-byte block's register has a zero upper half, which would count as
    // special: only the lower eight bits of its mask are the block's.
    auto copyBlock = [&](std::size_t at, std::size_t width, char* to) {
        if (width == 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
            return special(block);
        }
        const __m128i block = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + at));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), block);
        return special(block) & 0xFFu;
    };
    // The output is the input moved by a fixed distance throughout one run.
    const std::size_t runStart = i;
    char* const runOut = out;
    auto stopAt = [&](std::size_t blockStart, unsigned mask) {
        i = mask ? blockStart + static_cast<std::size_t>(std::countr_zero(mask)) : size;
        out = runOut + (i - runStart);
    };
    // The run's last bytes, as the block that ends with the text.
    auto copyLast = [&](std::size_t width) {
        const std::size_t last = size - width;
        stopAt(last, copyBlock(last, width, runOut + (last - runStart)) & (~0u << (i - last)));
    };
    for (; size - i >= 16; i += 16, out += 16)
        if (unsigned mask = copyBlock(i, 16, out))
            return stopAt(i, mask);
    if (i == size)
        return;
    if (size - runStart >= 16)
        return copyLast(16);
    if (size - i >= 8) {
        if (unsigned mask = copyBlock(i, 8, out))
            return stopAt(i, mask);
        i += 8, out += 8;
        if (i == size)
            return;
    }
    if (size - runStart >= 8)
        return copyLast(8);
#endif
    while (i < size && plainBytes.plain[p[i]])
        *out++ = static_cast<char>(p[i++]);
}

// Decimal digits, two at a time from a table, in 32-bit arithmetic where the number allows.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void writePair(char* out, std::uint32_t value) {
    std::memcpy(out, digitPairs + 2 * value, 2);
}

// Exactly four digits, leading zeros included.
void writeFour(char* out, std::uint32_t value) {
    writePair(out, value / 100);
    writePair(out + 2, value % 100);
}

// The digits of a number below 10^4, without leading zeros; returns their end.
char* writeBelowTenThousand(char* out, std::uint32_t value) {
    if (value < 100) {
        if (value < 10) {
            *out = static_cast<char>('0' + value);
            return out + 1;
        }
        writePair(out, value);
        return out + 2;
    }
    if (value < 1000) {
        *out = static_cast<char>('0' + value / 100);
        writePair(out + 1, value % 100);
        return out + 3;
    }
    writeFour(out, value);
    return out + 4;
}

// The digits of a number below 10^8, without leading zeros; returns their end.
char* writeBelowHundredMillion(char* out, std::uint32_t value) {
    if (value < 10000)
        return writeBelowTenThousand(out, value);
    out = writeBelowTenThousand(out, value / 10000);
    writeFour(out, value % 10000);
    return out + 4;
}

// The digits of a number below 10^16, without leading zeros; returns their end.
char* writeWhole(char* out, std::uint64_t value) {
    constexpr std::uint64_t hundredMillion = 100'000'000;
    if (value < hundredMillion)
        return writeBelowHundredMillion(out, static_cast<std::uint32_t>(value));
    out = writeBelowHundredMillion(out, static_cast<std::uint32_t>(value / hundredMillion));
    const auto low = static_cast<std::uint32_t>(value % hundredMillion);
    writeFour(out, low / 10000);
    writeFour(out + 4, low % 10000);
    return out + 8;
}

// A number as JSON, in at most `room` bytes: null when it is not finite, whole numbers of
// the exact-integer range without a fraction, and otherwise the shortest decimal that reads
// back as the same double. Dates are seconds held to a microsecond clock's precision, so most
// are the double nearest to some count of microseconds: those are written from that count,
// which gives the same digits as the general conversion (below 2^33 one microsecond is wider
// than a double's step, so no shorter decimal lies as close) at a fraction of its cost.
char* writeNumber(char* out, std::size_t room, double number) {
    if (!std::isfinite(number)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    const double magnitude = std::fabs(number);
    if (magnitude < 9e15) {
        const auto whole = static_cast<std::int64_t>(number);
        if (static_cast<double>(whole) == number) {
            if (whole < 0)
                *out++ = '-';
            return writeWhole(out, static_cast<std::uint64_t>(whole < 0 ? -whole : whole));
        }
        constexpr double microsecondsLimit = 8589934592.0; // 2^33
        if (magnitude >= 1 && magnitude < microsecondsLimit) {
            const double scaled = magnitude * 1e6;
            const auto micros = static_cast<std::uint64_t>(scaled + 0.5);
            if (static_cast<double>(micros) / 1e6 == magnitude) {
                if (number < 0)
                    *out++ = '-';
                out = writeWhole(out, micros / 1000000);
                // Six digits of microseconds, the trailing zeros dropped (there is a digit
                // that is not zero, or the number would have been whole).
                const auto fraction = static_cast<std::uint32_t>(micros % 1000000);
                *out++ = '.';
                writePair(out, fraction / 10000);
                writeFour(out + 2, fraction % 10000);
                char* end = out + 6;
                while (end > out + 1 && end[-1] == '0')
                    --end;
                return end;
            }
        }
    }
    return std::to_chars(out, out + room, number).ptr;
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

void JsonWriter::value(std::string_view text) {
    separate();
    comma_ = true;
    const std::size_t start = used_;
    if (appendValidString(text))
        return;
    // Rare: the bad bytes are replaced and the string written again.
    used_ = start;
    appendValidString(validUTF8(text));
}

void JsonWriter::value(double number) {
    constexpr std::size_t longest = 32;
    char* out = room(longest + 1);
    if (comma_)
        *out++ = ',';
    comma_ = true;
    out = writeNumber(out, longest, number);
    used_ = static_cast<std::size_t>(out - out_.data());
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

// Escapes, checks and copies the text in one pass; false, with part of it written, when the
// text is not valid UTF-8.
bool JsonWriter::appendValidString(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // Room for the text as it stands, its quotes and the overshoot of a copied block; an
    // escape makes more.
    constexpr std::size_t overshoot = 16;
    char* out = room(size + 2 + overshoot);
    *out++ = '"';
    bool widened = false;
    std::size_t i = 0;
    for (;;) {
        copyPlain(p, i, size, out);
        if (i == size)
            break;
        unsigned char c = p[i];
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(p + i, size - i);
            if (!length)
                return false;
            for (std::size_t end = i + length; i < end;)
                *out++ = static_cast<char>(p[i++]);
            continue;
        }
        if (!widened) {
            // Six bytes for each byte left is room for every escape to come.
            used_ = static_cast<std::size_t>(out - out_.data());
            out = room(6 * (size - i) + 1 + overshoot);
            widened = true;
        }
        ++i;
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
    *out++ = '"';
    used_ = static_cast<std::size_t>(out - out_.data());
    return true;
}

} // namespace platform
