// An extension page policy as a manifest gives it: the first byte chooses the manifest
// version (odd: 2, else 3), the rest is the policy text. A kept policy lets only the
// extension's own scripts run, judged by an engine's reading of it written out here on its
// own: every kind of script (elements, inline handlers, workers, eval) finds its directive
// through the fallbacks and may come only from the package; version 2 may add eval, hashes
// and named HTTPS sites, never inline script or plain HTTP from elsewhere. A policy that
// reading finds safe is kept, and a kept policy is kept again unchanged.
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "targets/Check.h"
#include "webext/Manifest.h"

namespace {

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The directives an engine reads: split at ';', names and sources separated by white space,
// the first of a name counts.
std::map<std::string, std::vector<std::string>> read(const std::string& policy) {
    std::map<std::string, std::vector<std::string>> directives;
    std::stringstream parts(policy);
    std::string part;
    while (std::getline(parts, part, ';')) {
        for (char& c : part)
            if (std::isspace(static_cast<unsigned char>(c)))
                c = ' ';
        std::istringstream words(part);
        std::string name, word;
        if (!(words >> name))
            continue;
        std::vector<std::string> sources;
        while (words >> word)
            sources.push_back(lowered(word));
        directives.emplace(lowered(name), std::move(sources));
    }
    return directives;
}

bool ownOnly(const std::string& source) {
    return source == "'self'" || source == "'none'" || source == "'wasm-unsafe-eval'" ||
           source == "'report-sample'";
}

bool version2Allows(const std::string& source) {
    if (source == "'unsafe-eval'" || source == "blob:" || source == "filesystem:")
        return true;
    for (const char* hash : {"'sha256-", "'sha384-", "'sha512-"})
        if (source.rfind(hash, 0) == 0)
            return true;
    std::string host;
    if (source.rfind("https://", 0) == 0)
        host = source.substr(8);
    else if (source.rfind("http://localhost", 0) == 0 || source.rfind("http://127.0.0.1", 0) == 0)
        host = source.substr(7);
    else
        return false;
    host = host.substr(0, host.find_first_of(":/"));
    if (host == "localhost" || host == "127.0.0.1")
        return true;
    if (source.rfind("https://", 0) != 0)
        return false;
    if (host.rfind("*.", 0) == 0)
        host = host.substr(2);
    auto dot = host.find('.');
    return host.find('*') == std::string::npos && dot != std::string::npos && dot > 0 &&
           dot + 1 < host.size();
}

// Whether every kind of script is governed and limited to what the version allows.
bool onlyOwnScripts(const std::string& policy, int version) {
    auto directives = read(policy);
    const std::vector<std::vector<std::string>> kinds = {
        {"script-src", "default-src"},
        {"script-src-elem", "script-src", "default-src"},
        {"script-src-attr", "script-src", "default-src"},
        {"worker-src", "child-src", "script-src", "default-src"},
    };
    for (const auto& chain : kinds) {
        const std::vector<std::string>* governing = nullptr;
        for (const auto& name : chain)
            if (auto found = directives.find(name); found != directives.end()) {
                governing = &found->second;
                break;
            }
        if (!governing)
            return false;
        for (const auto& source : *governing)
            if (!ownOnly(source) && !(version == 2 && version2Allows(source)))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    int version = data[0] % 2 ? 2 : 3;
    std::string policy(fuzz::text(data + 1, size - 1));

    auto kept = webext::keptExtensionPagesPolicy(policy, version);
    if (kept) {
        fuzz::require(onlyOwnScripts(*kept, version),
                      "a kept policy lets only the extension's own scripts run");
        fuzz::require(webext::isSecureExtensionPagesPolicy(*kept, version), "a kept policy is secure");
        fuzz::require(webext::keptExtensionPagesPolicy(*kept, version) == kept,
                      "a kept policy is kept unchanged");
    }
    if (onlyOwnScripts(policy, version))
        fuzz::require(kept.has_value(), "a policy that runs only the extension's own scripts is kept");
    return 0;
}
