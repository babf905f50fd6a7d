// Match patterns from manifests and API calls, and their translation to the engine's
// allow and block lists. The input's lines are two patterns and an address: a pattern's
// text parses back to it and it contains itself; containment is sound for the address;
// a translation not flagged as widened matches no more than the pattern, and a widened
// one still matches everything the pattern does.
#include "targets/Check.h"
#include "webext/MatchPattern.h"

namespace {

using webext::MatchPattern;

std::string_view line(std::string_view& rest) {
    auto end = rest.find('\n');
    std::string_view first = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return first;
}

void checkTranslation(const MatchPattern& pattern, const std::optional<platform::Url>& url) {
    MatchPattern::WebKitPatterns translated = pattern.webKitPatterns();
    fuzz::require(!translated.patterns.empty(), "a pattern translates to at least one");
    fuzz::require(!translated.widened || !pattern.isAllURLs(), "<all_urls> is never widened");
    bool anyMatches = false;
    for (const std::string& text : translated.patterns) {
        // The engine's patterns share this syntax, so each reads back as a pattern here.
        auto engine = MatchPattern::parse(text);
        fuzz::require(engine.has_value(), "a translated pattern is a pattern");
        if (!translated.widened)
            fuzz::require(pattern.contains(*engine), "an exact translation matches no more");
        else
            fuzz::require(engine->contains(pattern), "a widened translation matches at least as much");
        if (url && engine->matches(*url)) {
            anyMatches = true;
            if (!translated.widened)
                fuzz::require(pattern.matches(*url), "an exact translation matches no other address");
        }
    }
    if (url && pattern.matches(*url) && !pattern.isAllURLs())
        fuzz::require(anyMatches, "a translation matches every address the pattern does");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::text(data, size);
    std::string_view first = line(rest);
    std::string_view second = line(rest);
    std::optional<platform::Url> url = platform::Url::parse(line(rest));

    std::optional<MatchPattern> patterns[2] = {MatchPattern::parse(first), MatchPattern::parse(second)};
    for (const auto& pattern : patterns) {
        if (!pattern)
            continue;
        auto again = MatchPattern::parse(pattern->string());
        fuzz::require(again && *again == *pattern && again->string() == pattern->string(),
                      "a pattern's text parses back to it");
        fuzz::require(again->matchesAllHosts() == pattern->matchesAllHosts() &&
                          again->isAllURLs() == pattern->isAllURLs(),
                      "the reparsed pattern is the same pattern");
        fuzz::require(pattern->contains(*pattern), "a pattern contains itself");
        fuzz::require(MatchPattern::allURLs().contains(*pattern), "<all_urls> contains every pattern");
        if (url)
            fuzz::require(again->matches(*url) == pattern->matches(*url), "equal patterns match alike");
        checkTranslation(*pattern, url);
    }
    const auto& [a, b] = patterns;
    if (a && b && url && a->contains(*b) && b->matches(*url))
        fuzz::require(a->matches(*url), "a pattern matches what the patterns it contains match");
    return 0;
}
