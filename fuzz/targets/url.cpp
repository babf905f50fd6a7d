// Addresses as pages, documents and the engine report them: parsing, resolving a
// reference against a page's address, and file addresses back to their paths.
#include "platform/Url.h"
#include "targets/Check.h"

namespace {

void checkParsed(const platform::Url& url) {
    auto again = platform::Url::parse(url.string());
    fuzz::require(again.has_value(), "a parsed address parses again");
    fuzz::require(again->scheme() == url.scheme() && again->host() == url.host() &&
                      again->port() == url.port() && again->path() == url.path() &&
                      again->query() == url.query() && again->fragment() == url.fragment() &&
                      again->user() == url.user() && again->password() == url.password(),
                  "parsing is stable");
    if (url.isFile())
        (void)url.filePath();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    if (auto url = platform::Url::parse(text)) {
        fuzz::require(url->string() == text, "the address keeps its text verbatim");
        checkParsed(*url);
    }
    static const platform::Url bases[] = {*platform::Url::parse("https://user@example.com:8443/a/b/c?q=1#f"),
                                          *platform::Url::parse("file:///home/user/page.html")};
    for (const platform::Url& base : bases)
        if (auto resolved = platform::Url::resolve(text, base))
            checkParsed(*resolved);
    (void)platform::percentDecode(text);

    if (text.find('\0') == std::string_view::npos) {
        std::filesystem::path path = "/" + std::string(text);
        platform::Url file = platform::Url::fromPath(path);
        fuzz::require(file.isFile(), "a path gives a file address");
        // Parsing removes dot segments as addresses do (an empty segment counts as one), so
        // only a path in its lexical normal form is sure to come back as it was.
        if (path == path.lexically_normal())
            fuzz::require(file.filePath() == path, "a file address gives its path back");
    }
    return 0;
}
