#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// Writes compact JSON straight into a string, for documents that are saved often and
// whole: no intermediate tree. Keys come out in the order they are written. Strings with
// invalid UTF-8 get U+FFFD in place of the bad bytes instead of failing.
class JsonWriter {
public:
    // A member name as the program spells it, checked when the program is built to need no
    // escaping, so it is written as it stands.
    class Name {
    public:
        template <std::size_t N> consteval Name(const char (&text)[N]) : text_(text, N - 1) {
            for (std::size_t i = 0; i + 1 < N; ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                    throw "a member name is printable ASCII without quotes or backslashes";
            }
        }
        std::string_view text() const { return text_; }

    private:
        std::string_view text_;
    };

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(Name name) {
        const std::string_view text = name.text();
        char* out = room(text.size() + 4);
        if (comma_)
            *out++ = ',';
        *out++ = '"';
        std::memcpy(out, text.data(), text.size());
        out += text.size();
        *out++ = '"';
        *out++ = ':';
        used_ = static_cast<std::size_t>(out - out_.data());
        comma_ = false;
    }
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(double number);
    void value(bool flag);
    void null();

    std::string_view text() const { return {out_.data(), used_}; }
    // The text written so far; the writer starts afresh.
    std::string take();
    // Drops the text written so far and keeps the room it took, for the next document.
    void clear() {
        used_ = 0;
        comma_ = false;
    }
    // Room for at least `bytes` bytes of text.
    void reserve(std::size_t bytes);

private:
    // At least `bytes` bytes of room after the text, where the next ones are written.
    char* room(std::size_t bytes) {
        if (out_.size() - used_ < bytes)
            grow(bytes);
        return out_.data() + used_;
    }
    void grow(std::size_t bytes);
    void put(char c) { *room(1) = c, ++used_; }
    void separate() {
        if (comma_)
            put(',');
    }
    void open(char bracket) {
        separate();
        put(bracket);
        comma_ = false;
    }
    void close(char bracket) {
        put(bracket);
        comma_ = true;
    }
    bool appendValidString(std::string_view text);

    // The whole of its length is room to write in, of which the text is the first `used_`
    // bytes: the bytes are written through a pointer, without a check of the capacity and
    // a new terminator for each.
    std::string out_;
    std::size_t used_ = 0;
    // A value or a closed container came last, so the next item needs a comma first.
    bool comma_ = false;
};

} // namespace platform
