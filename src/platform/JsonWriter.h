#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes compact JSON straight into a string, for documents that are saved often and
// whole: no intermediate tree. Keys come out in the order they are written. Strings with
// invalid UTF-8 get U+FFFD in place of the bad bytes instead of failing.
class JsonWriter {
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(double number);
    void value(bool flag);
    void null();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    void open(char bracket);
    void close(char bracket);
    void separate();
    void appendString(std::string_view text);

    std::string out_;
    std::vector<bool> first_;
    bool afterKey_ = false;
};

} // namespace platform
