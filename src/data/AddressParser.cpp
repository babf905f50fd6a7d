#include "data/AddressParser.h"

#include <cstdio>
#include <string>

#include "platform/Text.h"

namespace {

// A parsed address is a web address when it is http or https with a usable host. The
// host is checked as the URL library decoded it, so escapes cannot smuggle in a space or
// a control character that the engine would then interpret on its own terms.
bool isWebAddress(const platform::Url& url) {
    if (url.scheme() != "http" && url.scheme() != "https")
        return false;
    const auto& host = url.host();
    return host && !host->empty() && !platform::containsWhitespaceOrNewline(*host) &&
           !platform::containsControlCharacter(*host);
}

std::string_view hostPart(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            return text.substr(start, end - start);
        start = end + 1;
    }
    return text; // only slashes
}

bool looksLikeHost(std::string_view hostPart) {
    std::string lower = platform::asciiLowercased(hostPart);
    return hostPart.find('.') != std::string_view::npos || lower == "localhost" ||
           lower.starts_with("localhost:") || hostPart.starts_with("[");
}

// Characters that may stand unencoded in the value of a query item: those RFC 3986
// allows in a query (unreserved, sub-delimiters, ":", "@", "/" and "?"), less the item
// separator "&".
bool allowedInQueryValue(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

namespace AddressParser {

std::optional<platform::Url> webURL(std::string_view typed) {
    const std::string text = platform::trimmedWhitespaceAndNewlines(typed);
    if (text.empty() || platform::containsWhitespaceOrNewline(text) || text.find('\\') != std::string::npos)
        return std::nullopt;

    if (auto parsed = platform::Url::parse(text); parsed && isWebAddress(*parsed))
        return parsed;

    if (!looksLikeHost(hostPart(text)) || text.find("://") != std::string::npos)
        return std::nullopt;

    auto bare = platform::Url::parse("https://" + text);
    if (!bare || !isWebAddress(*bare) || bare->hasCredentials())
        return std::nullopt;
    return bare;
}

std::optional<platform::Url> url(std::string_view typed, SearchEngine searchEngine) {
    const std::string text = platform::trimmedWhitespaceAndNewlines(typed);
    if (text.empty())
        return std::nullopt;
    if (auto address = webURL(text))
        return address;
    return searchEngine.url(text);
}

} // namespace AddressParser

platform::Url SearchEngine::url(std::string_view query) const {
    const char* base = "";
    switch (value_) {
    case duckDuckGo:
        base = "https://duckduckgo.com/";
        break;
    case google:
        base = "https://www.google.com/search";
        break;
    case bing:
        base = "https://www.bing.com/search";
        break;
    case brave:
        base = "https://search.brave.com/search";
        break;
    case ecosia:
        base = "https://www.ecosia.org/search";
        break;
    }
    std::string address = std::string(base) + "?q=";
    for (unsigned char c : platform::validUTF8(query)) {
        if (c == '+') {
            address += "%2B";
        } else if (allowedInQueryValue(c)) {
            address += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            address += escape;
        }
    }
    // Only characters a query may hold, and escapes: this always parses.
    return *platform::Url::parse(address);
}
