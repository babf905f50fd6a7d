// Text typed into the address field or stored as the homepage: it becomes a web address
// with a host, or a search of every engine, and never anything else.
#include "data/AddressParser.h"
#include "platform/Text.h"
#include "targets/Check.h"

namespace {

void checkWebAddress(const platform::Url& url) {
    fuzz::require(url.scheme() == "http" || url.scheme() == "https", "a web address is http or https");
    fuzz::require(url.host() && !url.host()->empty(), "a web address has a host");
    fuzz::require(!platform::containsWhitespaceOrNewline(*url.host()) &&
                      !platform::containsControlCharacter(*url.host()),
                  "a web address's host holds no white space or control character");
    // Printing the address and parsing that text again must give the same host and path, so the
    // address survives being kept as text.
    auto again = platform::Url::parse(url.string());
    fuzz::require(again && again->host() == url.host() && again->path() == url.path(),
                  "a web address parses again to the same parts");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view typed = fuzz::text(data, size);
    // Blank means nothing is left after trimming white space and newlines; it is the one input for
    // which every engine must return nothing.
    const bool blank = platform::trimmedWhitespaceAndNewlines(typed).empty();

    auto address = AddressParser::webURL(typed);
    if (address) {
        checkWebAddress(*address);
        fuzz::require(typed.find('\\') == std::string_view::npos, "text with a backslash is no address");
    }
    for (SearchEngine engine : SearchEngine::allCases()) {
        auto url = AddressParser::url(typed, engine);
        // Comparing has_value() with blank fails both ways: a result for blank text, or no result
        // for any other text.
        fuzz::require(url.has_value() != blank, "only blank text gives nothing");
        if (!url)
            continue;
        if (address) {
            fuzz::require(*url == *address, "a web address is taken over a search");
        } else {
            // Text that is not a web address must become an https search whose query begins with
            // q=, whatever the engine.
            fuzz::require(url->scheme() == "https" && url->query() && url->query()->starts_with("q="),
                          "other text becomes the engine's search");
        }
    }
    return 0;
}
