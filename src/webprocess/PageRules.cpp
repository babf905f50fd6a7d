/*
 * Converts PageRules and RulesTable to and from GVariant and raw bytes, and decides for each
 * outgoing request whether to send it, block it or hold it back. parse lowercases scheme and host
 * through GUri. decideRequest uses it to sort a request into main-frame document, sub-frame
 * document or sub-resource, then applies the HTTPS-only and JavaScript rules. originOf builds a
 * scheme-host-port origin from the same parse.
 */
#include "webprocess/PageRules.h"

namespace webprocess {

namespace {

// Field order: httpsOnly, allowHTTPHosts, javaScriptDefault, javaScriptHosts, javaScriptInForce;
// toVariant and pageRulesFromVariant must both follow it.
constexpr const char* pageRulesType = "(basba{sb}b)";

struct Parsed {
    std::string scheme;
    std::string host;
    // -1 when the address has no port, which is what g_uri_get_port returns.
    int port = -1;
};

std::optional<Parsed> parse(std::string_view url) {
    // A relative address or one that does not parse gives nullopt; escapes stay encoded.
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri)
        return std::nullopt;
    Parsed parsed;
    gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    parsed.scheme = scheme;
    g_free(scheme);
    // Addresses without a host leave host empty.
    if (const char* host = g_uri_get_host(uri)) {
        gchar* lower = g_ascii_strdown(host, -1);
        parsed.host = lower;
        g_free(lower);
    }
    parsed.port = g_uri_get_port(uri);
    g_uri_unref(uri);
    return parsed;
}

} // namespace

// The builders are passed to g_variant_new by pointer, which ends them; the result is floating.
GVariant* toVariant(const PageRules& rules) {
    GVariantBuilder hosts;
    g_variant_builder_init(&hosts, G_VARIANT_TYPE("as"));
    for (const std::string& host : rules.allowHTTPHosts)
        g_variant_builder_add(&hosts, "s", host.c_str());
    GVariantBuilder scripts;
    g_variant_builder_init(&scripts, G_VARIANT_TYPE("a{sb}"));
    for (const auto& [host, enabled] : rules.javaScriptHosts)
        g_variant_builder_add(&scripts, "{sb}", host.c_str(), static_cast<gboolean>(enabled));
    return g_variant_new(pageRulesType, static_cast<gboolean>(rules.httpsOnly), &hosts,
                         static_cast<gboolean>(rules.javaScriptDefault), &scripts,
                         static_cast<gboolean>(rules.javaScriptInForce));
}

std::optional<PageRules> pageRulesFromVariant(GVariant* variant) {
    // The exact type check lets g_variant_get below read the fields without mismatch.
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(pageRulesType)))
        return std::nullopt;
    PageRules rules;
    gboolean httpsOnly = FALSE, javaScriptDefault = TRUE, inForce = TRUE;
    GVariantIter* hosts = nullptr;
    GVariantIter* scripts = nullptr;
    // The two iterators are allocated by g_variant_get and freed below; "&s" borrows strings from
    // the variant, and the set and map copy them.
    g_variant_get(variant, pageRulesType, &httpsOnly, &hosts, &javaScriptDefault, &scripts, &inForce);
    const gchar* host = nullptr;
    while (g_variant_iter_next(hosts, "&s", &host))
        rules.allowHTTPHosts.insert(host);
    gboolean enabled = FALSE;
    while (g_variant_iter_next(scripts, "{&sb}", &host, &enabled))
        rules.javaScriptHosts[host] = enabled;
    g_variant_iter_free(hosts);
    g_variant_iter_free(scripts);
    rules.httpsOnly = httpsOnly;
    rules.javaScriptDefault = javaScriptDefault;
    rules.javaScriptInForce = inForce;
    return rules;
}

GVariant* toVariant(const RulesTable& table) {
    GVariantBuilder pages;
    g_variant_builder_init(&pages, G_VARIANT_TYPE("a{t(basba{sb}b)}"));
    for (const auto& [page, rules] : table.pages)
        g_variant_builder_add(&pages, "{t@(basba{sb}b)}", static_cast<guint64>(page), toVariant(rules));
    GVariantBuilder navigations;
    g_variant_builder_init(&navigations, G_VARIANT_TYPE("a{s(basba{sb}b)}"));
    for (const auto& [address, rules] : table.navigations)
        g_variant_builder_add(&navigations, "{s@(basba{sb}b)}", address.c_str(), toVariant(rules));
    return g_variant_new("(@a{t(basba{sb}b)}@a{s(basba{sb}b)})", g_variant_builder_end(&pages),
                         g_variant_builder_end(&navigations));
}

std::optional<RulesTable> rulesTableFromVariant(GVariant* variant) {
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("(a{t(basba{sb}b)}a{s(basba{sb}b)})")))
        return std::nullopt;
    RulesTable table;
    GVariant* pages = g_variant_get_child_value(variant, 0);
    GVariant* navigations = g_variant_get_child_value(variant, 1);
    for (gsize i = 0, n = g_variant_n_children(pages); i < n; ++i) {
        guint64 page = 0;
        GVariant* value = nullptr;
        g_variant_get_child(pages, i, "{t@(basba{sb}b)}", &page, &value);
        // An entry that does not read is left out and does not fail the table.
        if (auto rules = pageRulesFromVariant(value))
            table.pages[page] = std::move(*rules);
        g_variant_unref(value);
    }
    for (gsize i = 0, n = g_variant_n_children(navigations); i < n; ++i) {
        const gchar* address = nullptr;
        GVariant* value = nullptr;
        g_variant_get_child(navigations, i, "{&s@(basba{sb}b)}", &address, &value);
        if (auto rules = pageRulesFromVariant(value))
            table.navigations[address] = std::move(*rules);
        g_variant_unref(value);
    }
    g_variant_unref(pages);
    g_variant_unref(navigations);
    return table;
}

std::string serialized(const RulesTable& table) {
    // ref_sink takes ownership of the floating result so it can be released once its bytes are
    // copied.
    GVariant* variant = g_variant_ref_sink(toVariant(table));
    std::string bytes(static_cast<const char*>(g_variant_get_data(variant)), g_variant_get_size(variant));
    g_variant_unref(variant);
    return bytes;
}

std::optional<RulesTable> rulesTableFromBytes(std::string_view bytes) {
    // g_bytes_new copies, so the string_view only needs to live for this call.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GVariant* variant = g_variant_ref_sink(
        g_variant_new_from_bytes(G_VARIANT_TYPE("(a{t(basba{sb}b)}a{s(basba{sb}b)})"), data, FALSE));
    auto table = rulesTableFromVariant(variant);
    g_variant_unref(variant);
    g_bytes_unref(data);
    return table;
}

RequestDecision decideRequest(const PageRules& rules, const OutgoingRequest& request) {
    RequestDecision decision;
    decision.mainFrameDocument =
        request.redirectedFrom ? *request.redirectedFrom == request.pageURL : request.url == request.pageURL;
    auto parsed = parse(request.url);
    if (parsed) {
        auto rule = rules.javaScriptHosts.find(parsed->host);
        // A host's own rule overrides the default; an address that does not parse gets the
        // default.
        decision.javaScript = rule != rules.javaScriptHosts.end() ? rule->second : rules.javaScriptDefault;
    } else {
        decision.javaScript = rules.javaScriptDefault;
    }
    decision.subFrameDocument = !decision.mainFrameDocument && request.announcedNavigation;
    if (!parsed)
        return decision;
    const bool insecure =
        rules.httpsOnly && parsed->scheme == "http" && !rules.allowHTTPHosts.count(parsed->host);
    // Sub-resources are blocked only when the page itself is an extension page.
    if (!(decision.mainFrameDocument || decision.subFrameDocument)) {
        // An extension's page is no web page that an exception could cover: none of its
        // requests leaves over plain HTTP.
        auto page = parse(request.pageURL);
        if (insecure && page && page->scheme == "chrome-extension")
            decision.verdict = RequestVerdict::blockInsecure;
        return decision;
    }
    if (insecure) {
        decision.verdict = RequestVerdict::blockInsecure;
        return decision;
    }
    // A sub-frame document that passed the HTTPS check is never held for a script rule.
    if (!decision.mainFrameDocument)
        return decision;
    // Only a GET can be sent again unchanged; a form's POST keeps the rule of the page it
    // came from.
    bool web = parsed->scheme == "http" || parsed->scheme == "https";
    // Default true, host rule false and true in force gives a held request.
    if (web && request.method == "GET" && decision.javaScript != rules.javaScriptInForce)
        decision.verdict = RequestVerdict::holdForScriptRule;
    return decision;
}

std::string navigationKey(std::string_view url) {
    // Without '#', find returns npos and the whole address is kept.
    return std::string(url.substr(0, url.find('#')));
}

std::string originOf(std::string_view url) {
    auto parsed = parse(url);
    // Any other scheme, an address that does not parse, or an empty host gives "null".
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty())
        return "null";
    // A colon in the host marks an IPv6 literal, which needs brackets again in the origin.
    const bool literalIPv6 = parsed->host.find(':') != std::string::npos;
    std::string origin = parsed->scheme + "://" + (literalIPv6 ? "[" + parsed->host + "]" : parsed->host);
    bool defaultPort = parsed->port == -1 || (parsed->scheme == "http" && parsed->port == 80) ||
                       (parsed->scheme == "https" && parsed->port == 443);
    if (!defaultPort)
        origin += ":" + std::to_string(parsed->port);
    return origin;
}

} // namespace webprocess
