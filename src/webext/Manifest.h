#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Json.h"
#include "webext/ErrorDomain.h"
#include "webext/MatchPattern.h"

namespace webext {

class ExtensionResources;

// A content script entry of the manifest.
struct ContentScript {
    enum class RunAt { documentStart, documentEnd, documentIdle };
    // Where the scripts run: the extension's own world with its `chrome` object, or the
    // page's world, beside the page's own scripts and with none of the extension's API.
    enum class World { isolated, main };
    std::vector<MatchPattern> matches;
    std::vector<MatchPattern> excludeMatches;
    std::vector<std::string> includeGlobs;
    std::vector<std::string> excludeGlobs;
    std::vector<std::string> js;  // paths in the package
    std::vector<std::string> css; // paths in the package
    RunAt runAt = RunAt::documentIdle;
    World world = World::isolated;
    bool allFrames = false;
    // Also runs in about:blank and about:srcdoc frames whose parent matches.
    bool matchAboutBlank = false;
    // Also runs in frames without an address of their own (about:, data:, blob:) whose
    // parent's origin matches.
    bool matchOriginAsFallback = false;
    bool runsInCreatorFrames() const { return matchAboutBlank || matchOriginAsFallback; }
};

// Files of the package that web pages may load, and from which pages.
struct WebAccessibleResources {
    std::vector<std::string> resources; // paths, "*" matching any run of characters
    std::vector<MatchPattern> matches;  // the pages allowed; empty with `anyPage`
    bool anyPage = false;               // the manifest-version-2 form: every page
};

struct Background {
    std::optional<std::string> page;
    std::vector<std::string> scripts;
    std::optional<std::string> serviceWorker;
    bool module = false;
};

struct ActionInfo {
    std::optional<std::string> defaultPopup;
    std::optional<std::string> defaultTitle;
    std::map<int, std::string> defaultIcon; // size -> path; a single path as size 0
};

// The parsed manifest.json. Unknown keys are kept in `json` only; keys of the wrong type
// that the runtime relies on fail the parse.
struct Manifest {
    platform::Json json;
    int manifestVersion = 3;
    std::string name;
    std::string version;
    std::optional<std::string> description;
    std::optional<std::string> defaultLocale;
    std::set<std::string> permissions;         // API permissions
    std::set<std::string> optionalPermissions; // API permissions
    std::vector<MatchPattern> hostPermissions;
    std::vector<MatchPattern> optionalHostPermissions;
    std::vector<ContentScript> contentScripts;
    std::vector<WebAccessibleResources> webAccessibleResources;
    std::optional<Background> background;
    std::optional<ActionInfo> action; // action, browser_action or page_action
    std::map<int, std::string> icons;
    std::optional<std::string> optionsPage;
    std::optional<std::string> extensionPagesPolicy; // content_security_policy for extension pages

    // Parses and checks the document on its own; throws platform::Error (domain
    // `errorDomain`) with the sentence for the user.
    static Manifest parse(std::string_view bytes);
};

// The largest manifest.json a package may have, and the largest script file its manifest may
// name (content scripts, background scripts, service worker): every tab's scripts carry the
// manifest, and content scripts go into every page they match.
inline constexpr std::size_t maximumManifestSize = 1024 * 1024;
inline constexpr std::size_t maximumScriptSize = 16 * 1024 * 1024;

// The content security policy every extension document gets when the manifest gives none
// (or one that is not strict enough to be used).
inline constexpr const char* defaultExtensionPagesPolicy =
    "script-src 'self' 'wasm-unsafe-eval'; object-src 'self'";

// The sources of each directive that governs scripts (script-src, script-src-elem,
// script-src-attr, worker-src), each found through its fallbacks (child-src, script-src,
// default-src) as an engine finds it; a directive that falls back to nothing is left out.
std::vector<std::vector<std::string>> scriptDirectiveSources(std::string_view policy);

// Whether a policy lets extension pages run only what the extension is allowed to: every
// directive that governs scripts present (through its fallbacks) and naming only the
// extension's own files, 'none' and 'wasm-unsafe-eval'; in manifest version 2 also
// 'unsafe-eval', hashes and scripts from named sites over HTTPS or from the local machine.
bool isSecureExtensionPagesPolicy(std::string_view policy, int manifestVersion = 3);

// The policy the extension's documents get for the manifest's text: the text on one line,
// with the default script directive added when it names none; nullopt when that is not
// secure, or when an engine would read it another way (a comma, which an engine takes for
// the boundary of two policies; a directive name of other characters than letters, digits
// and hyphens; a byte outside printable ASCII).
std::optional<std::string> keptExtensionPagesPolicy(std::string_view policy, int manifestVersion);

// The policy with `sources` added to its script-src (and its script-src-elem, which script
// elements follow when present). A policy without script-src gets one, starting from its
// default-src sources (or 'self'), so every source it had for scripts is kept.
std::string withScriptSources(std::string_view policy, std::string_view sources);

// The second policy every extension document is served with besides its own: the most an
// extension page of the manifest version may run, with the hashes `policy` names. An engine
// enforces both, so a page's own policy can only narrow this one.
std::string extensionPagesPolicyLimit(std::string_view policy, int manifestVersion);

// What stops a load once the package is known: a file the manifest names that the package
// lacks, a script larger than `maximumScriptSize`, `_locales` without a `default_locale` (or one without its
// messages). Empty when the manifest fits the package.
std::vector<platform::Error> checkManifestAgainstPackage(const Manifest&, const ExtensionResources&);

} // namespace webext
