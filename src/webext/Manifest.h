#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Json.h"
#include "webext/MatchPattern.h"

namespace webext {

class ExtensionResources;

// A content script entry of the manifest.
struct ContentScript {
    enum class RunAt { documentStart, documentEnd, documentIdle };
    std::vector<MatchPattern> matches;
    std::vector<MatchPattern> excludeMatches;
    std::vector<std::string> includeGlobs;
    std::vector<std::string> excludeGlobs;
    std::vector<std::string> js;  // paths in the package
    std::vector<std::string> css; // paths in the package
    RunAt runAt = RunAt::documentIdle;
    bool allFrames = false;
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
    // `manifestErrorDomain`) with the sentence for the user.
    static Manifest parse(std::string_view bytes);
};

inline constexpr const char* manifestErrorDomain = "Marrowgate.WebExtension";

// The content security policy every extension document gets when the manifest gives none
// (or one that is not strict enough to be used).
inline constexpr const char* defaultExtensionPagesPolicy =
    "script-src 'self' 'wasm-unsafe-eval'; object-src 'self'";

// Whether a policy is at least as strict as the default: no remote script sources, no
// 'unsafe-eval', no 'unsafe-inline' in script-src (or default-src when script-src is absent).
bool isSecureExtensionPagesPolicy(std::string_view policy);

// What stops a load once the package is known: a file the manifest names that the package
// lacks, `_locales` without a `default_locale` (or one without its messages). Empty when
// the manifest fits the package.
std::vector<platform::Error> checkManifestAgainstPackage(const Manifest&, const ExtensionResources&);

} // namespace webext
