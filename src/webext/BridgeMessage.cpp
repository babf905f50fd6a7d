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
#include "webext/api/Namespaces.h"

namespace webext {

namespace {

// One member of the header, as far as the reader needs to know it.
struct Field {
    enum class Type { absent, null, string, boolean, unsignedNumber, other };
    Type type = Type::absent;
    std::string text;
    bool flag = false;
    std::uint64_t number = 0;
};

// The members of the header that the reader looks at.
struct Header {
    Field op, instance, href, creator, origin, top, activation, api, method, storage, tabs, entry;

    Field* field(std::string_view name) {
        static constexpr std::pair<std::string_view, Field Header::*> members[] = {
            {"op", &Header::op},
            {"instance", &Header::instance},
            {"href", &Header::href},
            {"creator", &Header::creator},
            {"origin", &Header::origin},
            {"top", &Header::top},
            {"activation", &Header::activation},
            {"api", &Header::api},
            {"method", &Header::method},
            {"storage", &Header::storage},
            {"tabs", &Header::tabs},
            {"entry", &Header::entry},
        };
        for (const auto& [member, pointer] : members)
            if (member == name)
                return &(this->*pointer);
        return nullptr;
    }
};

// The header's members, read in the parser's one pass without building the document.
// Values nested inside a member only count as "other"; the nesting limit holds as for any
// document from outside.
class HeaderReader final : public nlohmann::json_sax<platform::Json> {
public:
    explicit HeaderReader(Header& header) : header_(header) {}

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
            current_ = header_.field(name);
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

    Header& header_;
    int depth_ = 0;
    bool isObject_ = false;
    Field* current_ = nullptr;
};

// The header as the bridge scripts write it: one object of plain members (strings of
// printable ASCII without escapes, true, false, non-negative integers). Such text is JSON as
// it stands, so a plain scan reads it exactly; false for anything else, which the parser
// then reads or refuses.
bool scanPlainHeader(std::string_view text, Header& header) {
    std::size_t at = 0;
    const std::size_t end = text.size();
    auto skipSpace = [&] {
        while (at < end && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    };
    auto plainString = [&](std::string_view& out) {
        if (at >= end || text[at] != '"')
            return false;
        std::size_t start = ++at;
        for (; at < end && text[at] != '"'; ++at) {
            auto c = static_cast<unsigned char>(text[at]);
            if (c < 0x20 || c > 0x7e || c == '\\')
                return false;
        }
        if (at >= end)
            return false;
        out = text.substr(start, at - start);
        ++at;
        return true;
    };
    auto plainValue = [&](Field& value) {
        if (at < end && text[at] == '"') {
            std::string_view string;
            if (!plainString(string))
                return false;
            value.type = Field::Type::string;
            value.text = string;
            return true;
        }
        for (auto [word, flag] :
             {std::pair{std::string_view("true"), true}, {std::string_view("false"), false}})
            if (text.substr(at, word.size()) == word) {
                at += word.size();
                value.type = Field::Type::boolean;
                value.flag = flag;
                return true;
            }
        std::size_t start = at;
        while (at < end && text[at] >= '0' && text[at] <= '9')
            ++at;
        // Leading zeros, fractions and exponents are the parser's.
        if (at == start || (text[start] == '0' && at - start > 1) ||
            (at < end && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')))
            return false;
        auto [last, error] = std::from_chars(text.data() + start, text.data() + at, value.number);
        if (error != std::errc() || last != text.data() + at)
            return false;
        value.type = Field::Type::unsignedNumber;
        return true;
    };
    skipSpace();
    if (at >= end || text[at] != '{')
        return false;
    ++at;
    skipSpace();
    if (at < end && text[at] == '}') {
        ++at;
    } else {
        for (;;) {
            std::string_view name;
            if (!plainString(name))
                return false;
            skipSpace();
            if (at >= end || text[at] != ':')
                return false;
            ++at;
            skipSpace();
            Field value;
            if (!plainValue(value))
                return false;
            if (Field* field = header.field(name))
                *field = std::move(value);
            skipSpace();
            if (at < end && text[at] == ',') {
                ++at;
                skipSpace();
                continue;
            }
            if (at < end && text[at] == '}') {
                ++at;
                break;
            }
            return false;
        }
    }
    skipSpace();
    return at == end;
}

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

// A true/false member that may be absent (or null), which leaves `flag` as it is; false
// when present with another type.
bool readOptionalFlag(const Field& field, bool& flag) {
    switch (optionalPresence(field, Field::Type::boolean)) {
    case Presence::invalid:
        return false;
    case Presence::valid:
        flag = field.flag;
        break;
    case Presence::absent:
        break;
    }
    return true;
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

// The items of an array that is JSON at any depth. The parser reads nesting without
// recursing, so it checks such text safely; items nested too deeply to be built here are
// the caller's to judge.
std::optional<std::vector<std::string_view>> arrayItemsAtAnyDepth(std::string_view text) {
    auto start = text.find_first_not_of(" \t\n\r");
    if (start == std::string_view::npos || text[start] != '[' ||
        !platform::Json::accept(text.begin(), text.end()))
        return std::nullopt;
    return platform::checkedJsonArrayItems(text);
}

// What the sender of a message hears when the response cannot be handed on: a response
// refused with the whole request that carries it would leave the sender waiting, and the
// receiving document without its "listen" request, deaf to every later event.
platform::Json unreadableResponseOutcome() {
    return {{"handled", true},
            {"error", "The response is nested more than " + std::to_string(platform::maximumJsonDepth) +
                          " levels deep."}};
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
        Header value;
        if (!scanPlainHeader(header, value)) {
            value = Header{};
            HeaderReader reader(value);
            if (!platform::Json::sax_parse(header.begin(), header.end(), &reader) || !reader.isObject())
                return std::nullopt;
        }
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
            const api::PayloadArgument* unread = api::findPayloadArgument(message.api, message.method);
            if (!unread) {
                message.args = platform::parseJson(tail);
                if (!message.args.is_array())
                    return std::nullopt;
                return message;
            }
            // The value passed on is only checked; the other arguments are read. A response
            // nested too deeply is its sender's error, not a message refused.
            auto items = platform::jsonArrayItems(tail);
            bool withinDepth = items.has_value();
            if (!items && unread->kind == api::PayloadArgument::Kind::response)
                items = arrayItemsAtAnyDepth(tail);
            if (!items)
                return std::nullopt;
            bool unreadable = false;
            for (std::size_t index = 0; index < items->size(); ++index) {
                if (index == unread->index) {
                    if (withinDepth || platform::isJson((*items)[index]))
                        message.payload = std::string((*items)[index]);
                    else
                        unreadable = true;
                    message.args.push_back(nullptr);
                } else {
                    message.args.push_back(platform::parseJson((*items)[index]));
                }
            }
            if (unreadable)
                message.args[1] = unreadableResponseOutcome();
        } else if (message.op == Message::Op::listen) {
            if (!readOptionalFlag(value.storage, message.storageEvents) ||
                !readOptionalFlag(value.tabs, message.tabEvents))
                return std::nullopt;
            if (!hasTail)
                return message;
            // [identifier, outcome] or [identifier, outcome, response] each; an entry of
            // another shape is left out, as its own call would be refused. The whole text is
            // checked once; its entries are then split without checking them again. A response
            // nested too deeply is its sender's error: the request stands, or the document
            // would hear no event again.
            auto results = platform::jsonArrayItems(tail);
            bool withinDepth = results.has_value();
            if (!results)
                results = arrayItemsAtAnyDepth(tail);
            if (!results)
                return std::nullopt;
            for (std::string_view entry : *results) {
                if (entry.front() != '[')
                    continue;
                auto parts = platform::checkedJsonArrayItems(entry);
                if (parts.size() < 2 || parts.size() > 3)
                    continue;
                auto identifier = unsignedNumber(parts[0]);
                if (!identifier)
                    continue;
                Message::Result result;
                result.identifier = *identifier;
                if (parts.size() == 3 && !withinDepth && !platform::isJson(parts[2])) {
                    result.outcome = unreadableResponseOutcome();
                } else {
                    result.outcome = platform::parseJson(parts[1]);
                    if (parts.size() == 3)
                        result.response = std::string(parts[2]);
                }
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
