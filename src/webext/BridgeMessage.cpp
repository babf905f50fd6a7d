// The bridge's message reader on its own, so that it builds without the rest of the
// runtime.
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Json.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"

namespace webext {

namespace {

// Where a call's argument list holds the value it passes on unread, if it does.
std::optional<std::size_t> payloadIndex(std::string_view api, std::string_view method) {
    if (method == "sendMessage" && (api == "runtime" || api == "tabs"))
        return api == "runtime" ? 0 : 1;
    if (api == "runtime" && method == "messageResult")
        return 2;
    return std::nullopt;
}

// One member of the header, as far as the reader needs to know it.
struct Field {
    enum class Type { absent, null, string, boolean, unsignedNumber, other };
    Type type = Type::absent;
    std::string text;
    bool flag = false;
    std::uint64_t number = 0;
};

// The header's members, read in the parser's one pass without building the document: every
// message has one, so its object is never made. Values nested inside a member only count as
// "other"; the nesting limit holds as for any document from outside.
class HeaderReader final : public nlohmann::json_sax<platform::Json> {
public:
    Field op, instance, href, creator, origin, top, activation, api, method, storage, entry;

    bool isObject() const { return isObject_; }

    bool null() override {
        return scalar([](Field& field) { field.type = Field::Type::null; });
    }
    bool boolean(bool value) override {
        return scalar([&](Field& field) {
            field.type = Field::Type::boolean;
            field.flag = value;
        });
    }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar([&](Field& field) {
            field.type = Field::Type::unsignedNumber;
            field.number = value;
        });
    }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool string(string_t& value) override {
        return scalar([&](Field& field) {
            field.type = Field::Type::string;
            field.text = std::move(value);
        });
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            if (isObject_)
                return false;
            isObject_ = true;
        } else if (depth_ == 1) {
            other();
        }
        return ++depth_ <= platform::maximumJsonDepth;
    }
    bool key(string_t& name) override {
        if (depth_ == 1)
            current_ = field(name);
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0)
            return false;
        if (depth_ == 1)
            other();
        return ++depth_ <= platform::maximumJsonDepth;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    Field* field(std::string_view name) {
        static constexpr std::pair<std::string_view, Field HeaderReader::*> members[] = {
            {"op", &HeaderReader::op},
            {"instance", &HeaderReader::instance},
            {"href", &HeaderReader::href},
            {"creator", &HeaderReader::creator},
            {"origin", &HeaderReader::origin},
            {"top", &HeaderReader::top},
            {"activation", &HeaderReader::activation},
            {"api", &HeaderReader::api},
            {"method", &HeaderReader::method},
            {"storage", &HeaderReader::storage},
            {"entry", &HeaderReader::entry},
        };
        for (const auto& [member, pointer] : members)
            if (member == name)
                return &(this->*pointer);
        return nullptr;
    }
    // A value directly inside the header object goes to the member named last; a document
    // that is not an object is refused.
    template <typename Set> bool scalar(Set&& set) {
        if (depth_ == 0)
            return false;
        if (depth_ == 1 && current_) {
            *current_ = Field{};
            set(*current_);
            current_ = nullptr;
        }
        return true;
    }
    bool other() {
        return scalar([](Field& field) { field.type = Field::Type::other; });
    }

    int depth_ = 0;
    bool isObject_ = false;
    Field* current_ = nullptr;
};

// A member that must be a string.
const std::string* requiredString(const Field& field) {
    return field.type == Field::Type::string ? &field.text : nullptr;
}

// A member that may be absent (or null); present, it must be of its type.
enum class Presence { absent, valid, invalid };
Presence optionalPresence(const Field& field, Field::Type type) {
    if (field.type == Field::Type::absent || field.type == Field::Type::null)
        return Presence::absent;
    return field.type == type ? Presence::valid : Presence::invalid;
}

// The items of an array whose text has already been checked as JSON: they end at a comma or
// at the array's closing bracket, counted outside strings and nested values.
std::vector<std::string_view> checkedArrayItems(std::string_view bytes) {
    std::vector<std::string_view> items;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t index = 0;
    while (index < bytes.size() && isSpace(bytes[index]))
        ++index;
    if (index == bytes.size() || bytes[index] != '[')
        return items;
    std::size_t itemStart = ++index;
    int depth = 0;
    auto add = [&](std::size_t end) {
        std::size_t first = itemStart, last = end;
        while (first < last && isSpace(bytes[first]))
            ++first;
        while (last > first && isSpace(bytes[last - 1]))
            --last;
        if (first < last)
            items.push_back(bytes.substr(first, last - first));
    };
    for (bool inString = false; index < bytes.size(); ++index) {
        char c = bytes[index];
        if (inString) {
            if (c == '\\')
                ++index;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ']' || (c == ',' && depth == 0)) {
            add(index);
            if (c == ']')
                break;
            itemStart = index + 1;
        }
    }
    return items;
}

// A checked JSON number that is a non-negative integer (what the parser reads as unsigned).
std::optional<std::uint64_t> unsignedNumber(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The same few addresses come with every message of a document: each is parsed once.
std::optional<platform::Url> parsedAddress(const std::string& text) {
    struct Entry {
        std::string text;
        std::optional<platform::Url> url;
    };
    static constexpr std::size_t size = 8;
    thread_local std::array<Entry, size> entries;
    thread_local std::size_t next = 0;
    for (const auto& entry : entries)
        if (entry.url && entry.text == text)
            return entry.url;
    auto url = platform::Url::parse(text);
    if (url) {
        entries[next] = Entry{text, url};
        next = (next + 1) % size;
    }
    return url;
}

} // namespace

std::optional<Bridge::Message> Bridge::readMessage(std::string_view text) {
    if (text.size() > maximumMessageSize)
        return std::nullopt;
    // The header on the first line (JSON text has no raw line break), then what follows it.
    std::string_view header = text, tail;
    bool hasTail = false;
    if (auto end = text.find('\n'); end != std::string_view::npos) {
        header = text.substr(0, end);
        tail = text.substr(end + 1);
        hasTail = true;
    }
    try {
        HeaderReader value;
        if (!platform::Json::sax_parse(header.begin(), header.end(), &value) || !value.isObject())
            return std::nullopt;
        Message message;
        const std::string* op = requiredString(value.op);
        if (!op)
            return std::nullopt;
        if (*op == "call")
            message.op = Message::Op::call;
        else if (*op == "match")
            message.op = Message::Op::match;
        else if (*op == "listen")
            message.op = Message::Op::listen;
        else if (*op == "gone")
            message.op = Message::Op::gone;
        else
            return std::nullopt;
        if (hasTail && message.op != Message::Op::call && message.op != Message::Op::listen)
            return std::nullopt;
        const std::string* instance = requiredString(value.instance);
        if (!instance || instance->empty() || instance->size() > 64)
            return std::nullopt;
        message.instance = *instance;
        const std::string* hrefText = requiredString(value.href);
        if (!hrefText)
            return std::nullopt;
        auto href = parsedAddress(*hrefText);
        if (!href)
            return std::nullopt;
        message.href = std::move(*href);
        if (ContentInjection::isCreatorFrameScheme(message.href.scheme())) {
            Presence creator = optionalPresence(value.creator, Field::Type::string);
            if (creator == Presence::invalid)
                return std::nullopt;
            if (creator == Presence::valid) {
                auto url = platform::Url::parse(value.creator.text);
                if (url && !ContentInjection::isCreatorFrameScheme(url->scheme()))
                    message.creator = std::move(url);
            }
        }
        if (value.top.type != Field::Type::boolean)
            return std::nullopt;
        message.top = value.top.flag;
        switch (optionalPresence(value.origin, Field::Type::string)) {
        case Presence::invalid:
            return std::nullopt;
        case Presence::valid:
            if (value.origin.text.size() > 2048)
                return std::nullopt;
            message.origin = std::move(value.origin.text);
            break;
        case Presence::absent:
            break;
        }
        switch (optionalPresence(value.activation, Field::Type::boolean)) {
        case Presence::invalid:
            return std::nullopt;
        case Presence::valid:
            message.userActivation = value.activation.flag;
            break;
        case Presence::absent:
            break;
        }
        if (message.op == Message::Op::call) {
            const std::string* api = requiredString(value.api);
            const std::string* method = requiredString(value.method);
            if (!api || !method)
                return std::nullopt;
            message.api = *api;
            message.method = *method;
            if (!hasTail)
                return message;
            auto at = payloadIndex(message.api, message.method);
            if (!at) {
                message.args = platform::parseJson(tail);
                if (!message.args.is_array())
                    return std::nullopt;
                return message;
            }
            // The value passed on is only checked; the other arguments are read.
            auto items = platform::jsonArrayItems(tail);
            if (!items)
                return std::nullopt;
            for (std::size_t index = 0; index < items->size(); ++index) {
                if (index == *at) {
                    message.payload = std::string((*items)[index]);
                    message.args.push_back(nullptr);
                } else {
                    message.args.push_back(platform::parseJson((*items)[index]));
                }
            }
        } else if (message.op == Message::Op::listen) {
            switch (optionalPresence(value.storage, Field::Type::boolean)) {
            case Presence::invalid:
                return std::nullopt;
            case Presence::valid:
                message.storageEvents = value.storage.flag;
                break;
            case Presence::absent:
                break;
            }
            if (!hasTail)
                return message;
            // [identifier, outcome] or [identifier, outcome, response] each; an entry of
            // another shape is left out, as its own call would be refused. The whole text is
            // checked once; its entries are then split without checking them again.
            auto results = platform::jsonArrayItems(tail);
            if (!results)
                return std::nullopt;
            for (std::string_view entry : *results) {
                if (entry.front() != '[')
                    continue;
                auto parts = checkedArrayItems(entry);
                if (parts.size() < 2 || parts.size() > 3)
                    continue;
                auto identifier = unsignedNumber(parts[0]);
                if (!identifier)
                    continue;
                Message::Result result;
                result.identifier = *identifier;
                result.outcome = platform::parseJson(parts[1]);
                if (parts.size() == 3)
                    result.response = std::string(parts[2]);
                message.messageResults.push_back(std::move(result));
            }
        } else if (message.op == Message::Op::match) {
            if (value.entry.type != Field::Type::unsignedNumber)
                return std::nullopt;
            message.entry = static_cast<std::size_t>(value.entry.number);
        }
        return message;
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace webext
