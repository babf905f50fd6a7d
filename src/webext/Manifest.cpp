/*
 * Validates and reads an extension manifest and checks it against the package. `Manifest::parse`
 * reads JSON with comments and rejects wrong types and unusable values with platform::Error. The
 * helpers in the anonymous namespace turn its file names, patterns and content-script entries into
 * package paths, match patterns and `ContentScript` values. `checkManifestAgainstPackage` then
 * collects each file the manifest needs that the package lacks. The policy helpers split a content
 * security policy into directives the way an engine does, decide whether its script sources stay
 * within what the version allows, and build the limit policy and policies with added script
 * sources.
 */
#include "webext/Manifest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "platform/Text.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"

namespace webext {

namespace {

using platform::Json;

platform::Error manifestError(const std::string& message) {
    return platform::Error(errorDomain, message);
}

// One to four dot-separated numbers from 0 to 65535 without leading zeros: "1.0.3" passes; "1.02",
// "1..2", "1.2.3.4.5" and "70000" fail.
bool isVersion(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('.', start);
        std::string_view part =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // At most five digits keeps the value within range of `unsigned` before the 65535 check.
        if (part.empty() || part.size() > 5 || (part.size() > 1 && part.front() == '0'))
            return false;
        unsigned value = 0;
        // from_chars on an unsigned type accepts no sign, and `last` must reach the end, so "+1"
        // and "1a" fail.
        auto [last, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || last != part.data() + part.size() || value > 65535)
            return false;
        if (++parts > 4)
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// A missing key and null both mean absent; any other value that is not text is an error rather
// than ignored.
std::optional<std::string> optionalString(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw manifestError(std::string("The manifest's “") + key + "” must be a text.");
    return found->get<std::string>();
}

// The same rule for lists of texts: one item that is not text fails the whole list.
std::vector<std::string> stringList(const Json& object, const char* key) {
    std::vector<std::string> result;
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return result;
    if (!found->is_array())
        throw manifestError(std::string("The manifest's “") + key + "” must be a list of texts.");
    for (const auto& item : *found) {
        if (!item.is_string())
            throw manifestError(std::string("The manifest's “") + key + "” must be a list of texts.");
        result.push_back(item.get<std::string>());
    }
    return result;
}

// Only decides which list a permission goes to; `pattern` then checks it.
bool looksLikePattern(const std::string& text) {
    return text == "<all_urls>" || text.find("://") != std::string::npos;
}

MatchPattern pattern(const std::string& text, const char* key) {
    auto parsed = MatchPattern::parse(text);
    if (!parsed)
        throw manifestError("Invalid match pattern “" + text + "” in “" + key + "”.");
    return *parsed;
}

// A file named by the manifest, as a package path; "/x" and "./x" name "x".
std::string packagePath(std::string_view text, const char* key) {
    // The query and fragment are cut before percent-decoding, so an encoded "?" stays part of the
    // name. "/js/app.js?v=2" gives "js/app.js".
    std::string_view path = text;
    auto end = path.find_first_of("?#");
    if (end != std::string_view::npos)
        path = path.substr(0, end);
    // First every leading slash, then every leading "./": "/./x" gives "x".
    while (path.starts_with("/"))
        path.remove_prefix(1);
    while (path.starts_with("./"))
        path.remove_prefix(2);
    auto normalized = normalizedEntryName(platform::percentDecode(path));
    // A name ending in '/' is a directory, which no manifest key can use.
    if (!normalized || normalized->back() == '/')
        throw manifestError("The manifest's “" + std::string(key) + "” names an unusable file “" +
                            std::string(text) + "”.");
    return *normalized;
}

std::map<int, std::string> iconMap(const Json& value, const char* key) {
    std::map<int, std::string> icons;
    if (value.is_null())
        return icons;
    if (value.is_string()) {
        // A single file without sizes is kept under size 0.
        icons[0] = packagePath(value.get<std::string>(), key);
        return icons;
    }
    if (!value.is_object())
        throw manifestError(std::string("The manifest's “") + key + "” must name icon files.");
    for (const auto& [size, path] : value.items()) {
        int pixels = 0;
        // Sizes are the object's keys and must be whole decimal numbers above zero: "16" gives 16;
        // "0", "-1" and "16px" fail.
        auto [last, error] = std::from_chars(size.data(), size.data() + size.size(), pixels);
        if (error != std::errc() || last != size.data() + size.size() || pixels <= 0 || !path.is_string())
            throw manifestError(std::string("The manifest's “") + key + "” must name icon files.");
        icons[pixels] = packagePath(path.get<std::string>(), key);
    }
    return icons;
}

ContentScript contentScript(const Json& entry) {
    if (!entry.is_object())
        throw manifestError("Every entry of “content_scripts” must be an object.");
    ContentScript script;
    // Match patterns are required and checked; the globs are kept as text without checks.
    for (const auto& text : stringList(entry, "matches"))
        script.matches.push_back(pattern(text, "content_scripts"));
    if (script.matches.empty())
        throw manifestError("Every entry of “content_scripts” needs “matches”.");
    for (const auto& text : stringList(entry, "exclude_matches"))
        script.excludeMatches.push_back(pattern(text, "content_scripts"));
    script.includeGlobs = stringList(entry, "include_globs");
    script.excludeGlobs = stringList(entry, "exclude_globs");
    for (const auto& path : stringList(entry, "js"))
        script.js.push_back(packagePath(path, "content_scripts"));
    for (const auto& path : stringList(entry, "css"))
        script.css.push_back(packagePath(path, "content_scripts"));
    // An entry that would inject nothing is refused.
    if (script.js.empty() && script.css.empty())
        throw manifestError("Every entry of “content_scripts” needs “js” or “css”.");
    if (auto runAt = optionalString(entry, "run_at")) {
        if (*runAt == "document_start")
            script.runAt = ContentScript::RunAt::documentStart;
        else if (*runAt == "document_end")
            script.runAt = ContentScript::RunAt::documentEnd;
        else if (*runAt == "document_idle")
            script.runAt = ContentScript::RunAt::documentIdle;
        else
            throw manifestError("The “run_at” of a content script must be document_start, document_end or "
                                "document_idle.");
    }
    if (auto world = optionalString(entry, "world")) {
        // "ISOLATED" leaves `world` as `ContentScript` sets it; any other value than the two
        // fails.
        if (*world == "MAIN")
            script.world = ContentScript::World::main;
        else if (*world != "ISOLATED")
            throw manifestError("The “world” of a content script must be ISOLATED or MAIN.");
    }
    // Null counts as absent, as for the other flags.
    if (auto allFrames = entry.find("all_frames"); allFrames != entry.end() && !allFrames->is_null()) {
        if (!allFrames->is_boolean())
            throw manifestError("The “all_frames” of a content script must be true or false.");
        script.allFrames = allFrames->get<bool>();
    }
    // The same rule as all_frames, for the flags read below.
    auto flag = [&](const char* key, bool& target) {
        auto found = entry.find(key);
        if (found == entry.end() || found->is_null())
            return;
        if (!found->is_boolean())
            throw manifestError(std::string("The “") + key + "” of a content script must be true or false.");
        target = found->get<bool>();
    };
    flag("match_about_blank", script.matchAboutBlank);
    flag("match_origin_as_fallback", script.matchOriginAsFallback);
    return script;
}

// White space as an engine reads it between the names and sources of a policy.
bool isPolicySpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isDirectiveNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// One directive of a policy: its lower-cased name and the text of its sources as written.
struct RawDirective {
    std::string name;
    std::string_view sources;
};

// The directives of a policy in order, split at ';', empty ones left out.
std::vector<RawDirective> rawDirectives(std::string_view policy) {
    std::vector<RawDirective> directives;
    std::size_t start = 0;
    // Processes the text after the last ';' once and stops at npos; "a;b" gives two directives,
    // "a;;" one.
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        std::string_view directive =
            policy.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t i = 0;
        while (i < directive.size() && isPolicySpace(directive[i]))
            ++i;
        std::size_t j = i;
        while (j < directive.size() && !isPolicySpace(directive[j]))
            ++j;
        // A piece of white space only gives no directive. `sources` views into `policy`, which
        // must outlive the result.
        if (j > i)
            directives.push_back(
                {platform::asciiLowercased(directive.substr(i, j - i)), directive.substr(j)});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return directives;
}

std::vector<std::string> sourceWords(std::string_view sources) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < sources.size()) {
        while (i < sources.size() && isPolicySpace(sources[i]))
            ++i;
        std::size_t j = i;
        while (j < sources.size() && !isPolicySpace(sources[j]))
            ++j;
        if (j > i)
            words.emplace_back(sources.substr(i, j - i));
        i = j;
    }
    return words;
}

// Whether an engine reads the policy as this file does. The engine takes a comma for the
// boundary of two policies, each enforced on its own, and ignores a directive whose name
// holds anything but letters, digits and hyphens, or whose sources hold a byte outside
// printable ASCII, so that a later directive of the same name counts instead. A policy
// with any of these is refused rather than read a second way.
bool readsAsTheEngineDoes(std::string_view policy) {
    for (char c : policy)
        if (c == ',' || (!isPolicySpace(c) && (static_cast<unsigned char>(c) < 0x21 || c == 0x7F ||
                                               static_cast<unsigned char>(c) > 0x7E)))
            return false;
    for (const auto& directive : rawDirectives(policy))
        if (!std::all_of(directive.name.begin(), directive.name.end(), isDirectiveNameCharacter))
            return false;
    return true;
}

// The directives of a policy by lower-cased name, each with its lower-cased sources; of a
// directive given twice only the first counts, as in an engine.
std::map<std::string, std::vector<std::string>> policyDirectives(std::string_view policy) {
    std::map<std::string, std::vector<std::string>> directives;
    for (const auto& directive : rawDirectives(policy)) {
        std::vector<std::string> sources;
        for (const auto& word : sourceWords(directive.sources))
            sources.push_back(platform::asciiLowercased(word));
        // try_emplace keeps the first directive of a name.
        directives.try_emplace(directive.name, std::move(sources));
    }
    return directives;
}

// Whether a host source names one site (or its subdomains) rather than a whole swathe of
// the web: a host with a dot, and no wildcard but a leading "*." before at least two labels.
bool isSpecificHost(std::string_view host) {
    // "*.example.com" and "cdn.example.com" pass; "*.com", "example.*", "localhost" and ".com"
    // fail.
    if (host.starts_with("*."))
        host.remove_prefix(2);
    auto dot = host.find('.');
    return !host.empty() && dot != std::string_view::npos && dot > 0 && dot + 1 < host.size() &&
           host.find('*') == std::string_view::npos;
}

// Manifest version 2 also lets extension pages run eval and scripts from sites named over
// HTTPS, from the extension's own blob: and filesystem: addresses and from the local
// machine; never inline script (beyond hashes) or anything over plain HTTP from elsewhere.
bool isAllowedVersion2Source(const std::string& source) {
    // Sources arrive lower-cased from `policyDirectives`, so these compare regardless of case.
    if (source == "'unsafe-eval'" || source == "blob:" || source == "filesystem:" ||
        source.starts_with("'sha256-") || source.starts_with("'sha384-") || source.starts_with("'sha512-"))
        return true;
    std::string_view rest;
    if (source.starts_with("https://"))
        rest = std::string_view(source).substr(8);
    else if (source.starts_with("http://localhost") || source.starts_with("http://127.0.0.1"))
        rest = std::string_view(source).substr(7);
    else
        return false;
    std::string_view host = rest.substr(0, rest.find_first_of(":/"));
    // The local machine is accepted over HTTP and HTTPS; any other host only over HTTPS and only
    // when specific.
    return host == "localhost" || host == "127.0.0.1" ||
           (source.starts_with("https://") && isSpecificHost(host));
}

} // namespace

std::vector<std::vector<std::string>> scriptDirectiveSources(std::string_view policy) {
    auto directives = policyDirectives(policy);
    // The fallback chains of the directives that govern scripts.
    const std::vector<std::vector<const char*>> chains = {
        {"script-src", "default-src"},
        {"script-src-elem", "script-src", "default-src"},
        {"script-src-attr", "script-src", "default-src"},
        {"worker-src", "child-src", "script-src", "default-src"},
    };
    std::vector<std::vector<std::string>> result;
    // Each chain adds the sources of its first present directive, or nothing when none is present.
    // "default-src 'self'; worker-src blob:" gives ['self'] three times, then [blob:].
    for (const auto& chain : chains) {
        for (const char* name : chain)
            if (auto found = directives.find(name); found != directives.end()) {
                result.push_back(found->second);
                break;
            }
    }
    return result;
}

bool isSecureExtensionPagesPolicy(std::string_view policy, int manifestVersion) {
    if (!readsAsTheEngineDoes(policy))
        return false;
    auto directives = policyDirectives(policy);
    // With either present, each chain ends in a present directive, so all four lists are produced
    // and each is checked.
    if (!directives.count("script-src") && !directives.count("default-src"))
        return false;
    for (const auto& sources : scriptDirectiveSources(policy))
        for (const auto& source : sources) {
            bool own = source == "'self'" || source == "'none'" || source == "'wasm-unsafe-eval'" ||
                       source == "'report-sample'";
            if (!own && !(manifestVersion == 2 && isAllowedVersion2Source(source)))
                return false;
        }
    return true;
}

std::optional<std::string> keptExtensionPagesPolicy(std::string_view policy, int manifestVersion) {
    if (!readsAsTheEngineDoes(policy))
        return std::nullopt;
    // The text goes out as one header line.
    std::string kept(policy);
    // Tabs, newlines and other policy white space become spaces; readability was checked on the
    // text as given.
    std::replace_if(kept.begin(), kept.end(), isPolicySpace, ' ');
    kept = platform::trimmedWhitespaceAndNewlines(kept);
    // A policy without a directive for scripts leaves them to the default one.
    auto directives = policyDirectives(kept);
    if (!directives.count("script-src") && !directives.count("default-src")) {
        // Trailing ';' and spaces go first, so "object-src 'self';" becomes "object-src 'self';
        // script-src 'self' 'wasm-unsafe-eval'" and an empty text gets the script-src alone.
        while (kept.ends_with(';') || kept.ends_with(' '))
            kept.pop_back();
        kept += std::string(kept.empty() ? "" : "; ") + "script-src 'self' 'wasm-unsafe-eval'";
    }
    // The added script-src passes, so only the policy's own script sources can fail here.
    if (!isSecureExtensionPagesPolicy(kept, manifestVersion))
        return std::nullopt;
    return kept;
}

std::string withScriptSources(std::string_view policy, std::string_view sources) {
    std::string result;
    bool scriptSource = false, elementSource = false;
    std::optional<std::string_view> defaultSources;
    for (const auto& directive : rawDirectives(policy)) {
        // `sources` starts at the white space after the name, so this rebuilds the directive with
        // a lower-cased name and no leading white space.
        std::string text = directive.name + std::string(directive.sources);
        while (!text.empty() && isPolicySpace(text.back()))
            text.pop_back();
        // Script elements follow script-src-elem rather than script-src; of a directive
        // given twice only the first counts.
        if (directive.name == "script-src" && !scriptSource) {
            // Only the first script-src and script-src-elem get the sources; a later duplicate is
            // written back unchanged.
            text += " " + std::string(sources);
            scriptSource = true;
        } else if (directive.name == "script-src-elem" && !elementSource) {
            text += " " + std::string(sources);
            elementSource = true;
        } else if (directive.name == "default-src" && !defaultSources) {
            // The first default-src's sources are kept for a script-src made below.
            defaultSources = directive.sources;
        }
        result += (result.empty() ? "" : "; ") + text;
    }
    if (!scriptSource) {
        // A script-src of its own would override default-src for scripts: it starts from
        // default-src's sources.
        std::string start;
        // "default-src 'self' https:; img-src *" with sources "blob:" gives "default-src 'self'
        // https:; img-src *; script-src 'self' https: blob:"; with no default-src the new
        // directive starts from 'self'.
        for (const auto& word : sourceWords(defaultSources ? *defaultSources : "'self'"))
            start += word + " ";
        result += std::string(result.empty() ? "" : "; ") + "script-src " + start + std::string(sources);
    }
    return result;
}

std::string extensionPagesPolicyLimit(std::string_view policy, int manifestVersion) {
    // The sources a policy that passes `isSecureExtensionPagesPolicy` may allow. A version 3
    // policy without hashes gives "script-src 'self' 'wasm-unsafe-eval'; object-src 'self'".
    std::string sources = "'self' 'wasm-unsafe-eval'";
    if (manifestVersion == 2)
        sources += " 'unsafe-eval' blob: filesystem: https: http://localhost:* http://127.0.0.1:*";
    // The policy's hashes, as written (they are case-sensitive).
    std::set<std::string> hashes;
    // Hashes from any directive, compared lower-cased but kept as written; the set drops repeats
    // and sorts them. An inline script the policy allows by hash then also passes the limit.
    for (const auto& directive : rawDirectives(policy))
        for (const auto& word : sourceWords(directive.sources)) {
            std::string lowered = platform::asciiLowercased(word);
            if (lowered.starts_with("'sha256-") || lowered.starts_with("'sha384-") ||
                lowered.starts_with("'sha512-"))
                hashes.insert(word);
        }
    for (const auto& hash : hashes)
        sources += " " + hash;
    return "script-src " + sources + "; object-src 'self'";
}

Manifest Manifest::parse(std::string_view bytes) {
    Manifest manifest;
    try {
        // A byte-order mark is common in files saved by some editors.
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        manifest.json = platform::parseCommentedJson(bytes);
    } catch (const platform::JsonDepthError&) {
        // Too deep a document gets its own message; any other read failure is reported as invalid
        // JSON.
        throw manifestError("The manifest is nested more than " + std::to_string(platform::maximumJsonDepth) +
                            " levels deep.");
    } catch (const platform::JsonReadError&) {
        throw manifestError("The manifest is not valid JSON.");
    }
    const Json& json = manifest.json;
    if (!json.is_object())
        throw manifestError("The manifest is not a JSON object.");
    // JSON access of the wrong type throws nlohmann exceptions, which become one manifest error;
    // platform::Error from the helpers passes through unchanged.
    try {
        auto version = json.find("manifest_version");
        // Must be an integer: 2.0 and "3" are refused.
        if (version == json.end() || !version->is_number_integer() ||
            (version->get<long long>() != 2 && version->get<long long>() != 3))
            throw manifestError("The manifest's “manifest_version” must be 2 or 3.");
        manifest.manifestVersion = static_cast<int>(version->get<long long>());
        bool v2 = manifest.manifestVersion == 2;

        auto name = optionalString(json, "name");
        // A name of white space only counts as none.
        if (!name || platform::trimmedWhitespaceAndNewlines(*name).empty())
            throw manifestError("The manifest has no “name”.");
        manifest.name = *name;
        auto versionText = optionalString(json, "version");
        if (!versionText || !isVersion(*versionText))
            throw manifestError("The manifest's “version” must be one to four numbers separated by dots.");
        manifest.version = *versionText;
        manifest.description = optionalString(json, "description");
        manifest.defaultLocale = optionalString(json, "default_locale");

        // In version 2, pattern-like permissions are host permissions; in version 3 they are
        // dropped without an error, and only host_permissions are read.
        for (const auto& entry : stringList(json, "permissions")) {
            if (looksLikePattern(entry)) {
                // Sites among the permissions are the older form of host permissions.
                if (v2)
                    manifest.hostPermissions.push_back(pattern(entry, "permissions"));
            } else {
                manifest.permissions.insert(entry);
            }
        }
        for (const auto& entry : stringList(json, "optional_permissions")) {
            if (looksLikePattern(entry)) {
                if (v2)
                    manifest.optionalHostPermissions.push_back(pattern(entry, "optional_permissions"));
            } else {
                manifest.optionalPermissions.insert(entry);
            }
        }
        if (!v2) {
            for (const auto& entry : stringList(json, "host_permissions"))
                manifest.hostPermissions.push_back(pattern(entry, "host_permissions"));
            for (const auto& entry : stringList(json, "optional_host_permissions"))
                manifest.optionalHostPermissions.push_back(pattern(entry, "optional_host_permissions"));
        }

        if (auto scripts = json.find("content_scripts"); scripts != json.end() && !scripts->is_null()) {
            if (!scripts->is_array())
                throw manifestError("The manifest's “content_scripts” must be a list.");
            for (const auto& entry : *scripts)
                manifest.contentScripts.push_back(contentScript(entry));
        }

        if (auto resources = json.find("web_accessible_resources");
            resources != json.end() && !resources->is_null()) {
            if (!resources->is_array())
                throw manifestError("The manifest's “web_accessible_resources” must be a list.");
            for (const auto& entry : *resources) {
                WebAccessibleResources accessible;
                // A text entry is the version 2 form and open to any page. An object, version 3
                // only, takes its own resources and matches; without matches it opens to no page
                // by pattern.
                if (entry.is_string()) {
                    accessible.resources.push_back(entry.get<std::string>());
                    accessible.anyPage = true;
                } else if (entry.is_object() && !v2) {
                    accessible.resources = stringList(entry, "resources");
                    for (const auto& text : stringList(entry, "matches"))
                        accessible.matches.push_back(pattern(text, "web_accessible_resources"));
                } else {
                    throw manifestError("The manifest's “web_accessible_resources” has an unusable entry.");
                }
                // Only leading slashes are removed; resources are not turned into package paths.
                for (auto& resource : accessible.resources)
                    while (resource.starts_with("/"))
                        resource.erase(0, 1);
                manifest.webAccessibleResources.push_back(std::move(accessible));
            }
        }

        if (auto background = json.find("background"); background != json.end() && !background->is_null()) {
            if (!background->is_object())
                throw manifestError("The manifest's “background” must be an object.");
            Background result;
            if (auto page = optionalString(*background, "page"))
                result.page = packagePath(*page, "background");
            for (const auto& script : stringList(*background, "scripts"))
                result.scripts.push_back(packagePath(script, "background"));
            if (auto worker = optionalString(*background, "service_worker"))
                result.serviceWorker = packagePath(*worker, "background");
            // Only "module" exactly; any other or no type gives classic scripts.
            result.module = optionalString(*background, "type") == "module";
            // A background naming none of the three is treated as absent.
            if (result.page || !result.scripts.empty() || result.serviceWorker)
                manifest.background = std::move(result);
        }

        // The first of these keys present wins in either version, and the break leaves the others
        // unread, even malformed ones.
        for (const char* key : {"action", "browser_action", "page_action"}) {
            auto action = json.find(key);
            if (action == json.end() || action->is_null())
                continue;
            if (!action->is_object())
                throw manifestError(std::string("The manifest's “") + key + "” must be an object.");
            ActionInfo info;
            if (auto popup = optionalString(*action, "default_popup"); popup && !popup->empty()) {
                // Checked as a package path but stored as written, query and all; the package
                // check derives the path again.
                packagePath(*popup, key);
                info.defaultPopup = *popup;
            }
            info.defaultTitle = optionalString(*action, "default_title");
            if (auto icon = action->find("default_icon"); icon != action->end())
                info.defaultIcon = iconMap(*icon, key);
            manifest.action = std::move(info);
            break;
        }

        if (auto icons = json.find("icons"); icons != json.end())
            manifest.icons = iconMap(*icons, "icons");
        if (auto options = optionalString(json, "options_page"))
            manifest.optionsPage = *options;
        // options_ui.page replaces options_page; an options_ui that is not an object is ignored.
        if (auto ui = json.find("options_ui"); ui != json.end() && ui->is_object())
            if (auto page = optionalString(*ui, "page"))
                manifest.optionsPage = *page;
        // Run only to refuse an unusable name; the result is not kept.
        if (manifest.optionsPage)
            packagePath(*manifest.optionsPage, "options_page");

        if (auto policy = json.find("content_security_policy"); policy != json.end() && !policy->is_null()) {
            std::optional<std::string> text;
            // A text is the version 2 form, an object's extension_pages the version 3 form; both
            // versions accept either.
            if (policy->is_string())
                text = policy->get<std::string>();
            else if (policy->is_object())
                text = optionalString(*policy, "extension_pages");
            else
                throw manifestError("The manifest's “content_security_policy” is not usable.");
            // A blank policy leaves `extensionPagesPolicy` unset rather than failing.
            if (text && !platform::trimmedWhitespaceAndNewlines(*text).empty()) {
                manifest.extensionPagesPolicy = keptExtensionPagesPolicy(*text, manifest.manifestVersion);
                if (!manifest.extensionPagesPolicy)
                    throw manifestError("The extension's content security policy allows scripts that are not "
                                        "part of the extension.");
            }
        }
    } catch (const nlohmann::json::exception&) {
        throw manifestError("The manifest has a value of the wrong type.");
    }
    return manifest;
}

std::vector<platform::Error> checkManifestAgainstPackage(const Manifest& manifest,
                                                         const ExtensionResources& resources) {
    // Gathers every problem instead of stopping at the first.
    std::vector<platform::Error> errors;
    auto need = [&](const std::string& path, const std::string& what) {
        if (!resources.contains(path))
            errors.push_back(manifestError("The file “" + path + "” of the " + what + " is missing."));
    };
    auto needScript = [&](const std::string& path, const std::string& what) {
        need(path, what);
        // A script must also fit `maximumScriptSize`; a missing one gives only the missing-file
        // error.
        if (const std::string* file = resources.file(path); file && file->size() > maximumScriptSize)
            errors.push_back(manifestError("The script “" + path + "” is larger than " +
                                           std::to_string(maximumScriptSize / (1024 * 1024)) + " MB."));
    };
    if (manifest.background) {
        if (manifest.background->page)
            need(*manifest.background->page, "background page");
        for (const auto& script : manifest.background->scripts)
            needScript(script, "background");
        if (manifest.background->serviceWorker)
            needScript(*manifest.background->serviceWorker, "service worker");
    }
    for (const auto& script : manifest.contentScripts) {
        for (const auto& path : script.js)
            needScript(path, "content scripts");
        for (const auto& path : script.css)
            need(path, "content scripts");
    }
    if (manifest.action) {
        // Popup and options page are stored as written, so they are turned into paths again; for a
        // manifest `parse` returned this cannot throw, as it accepted the same text.
        if (manifest.action->defaultPopup)
            need(packagePath(*manifest.action->defaultPopup, "action"), "popup");
        for (const auto& [size, path] : manifest.action->defaultIcon)
            need(path, "action icon");
    }
    for (const auto& [size, path] : manifest.icons)
        need(path, "icons");
    if (manifest.optionsPage)
        need(packagePath(*manifest.optionsPage, "options_page"), "options page");

    bool hasLocales = false;
    // Any file under `_locales/` requires a default locale.
    for (const auto& path : resources.paths())
        if (path.starts_with("_locales/")) {
            hasLocales = true;
            break;
        }
    if (hasLocales && !manifest.defaultLocale)
        errors.push_back(manifestError("The extension has localized messages but no “default_locale”."));
    if (manifest.defaultLocale) {
        // The default locale must be a single entry name, as `Locales::read` requires, and have
        // its messages.json.
        auto locale = normalizedEntryName(*manifest.defaultLocale);
        if (!locale || locale->find('/') != std::string::npos ||
            !resources.contains("_locales/" + *locale + "/messages.json"))
            errors.push_back(manifestError("The messages of the default locale “" + *manifest.defaultLocale +
                                           "” are missing."));
    }
    return errors;
}

} // namespace webext
