// An extension page policy as a manifest gives it: the first byte chooses the manifest
// version (odd: 2, else 3), the rest is the policy text. A kept policy lets only the
// extension's own scripts run, judged by an engine's reading of it written out here on its
// own: a comma separates policies, each enforced on its own; a directive is named by letters,
// digits and hyphens followed by white space (else the engine skips it), its sources are
// printable ASCII (else it is skipped too), and the first of a name counts. Every kind of
// script (elements, inline handlers, workers, eval) finds its directive through the
// fallbacks and may come only from the package; version 2 may add eval, hashes and named
// HTTPS sites, never inline script or plain HTTP from elsewhere. A kept policy is kept
// again unchanged, and served with the runtime's limit it is still safe; a plain policy
// (one the engine reads with no comma and no skipped directive) that is safe is kept.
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

bool isEngineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

using Directives = std::map<std::string, std::vector<std::string>>;

struct Reading {
    std::vector<Directives> policies;
    // The engine skipped a directive, or met a comma.
    bool plain = true;
};

// The policies an engine reads from one header value.
Reading read(const std::string& header) {
    Reading reading;
    std::stringstream policies(header);
    std::string policy;
    std::size_t count = 0;
    while (std::getline(policies, policy, ',')) {
        ++count;
        Directives directives;
        std::stringstream parts(policy);
        std::string part;
        while (std::getline(parts, part, ';')) {
            std::size_t i = 0;
            while (i < part.size() && isEngineSpace(part[i]))
                ++i;
            if (i == part.size())
                continue;
            std::size_t nameEnd = i;
            while (nameEnd < part.size() &&
                   (std::isalnum(static_cast<unsigned char>(part[nameEnd])) || part[nameEnd] == '-'))
                ++nameEnd;
            bool valid = nameEnd > i && (nameEnd == part.size() || isEngineSpace(part[nameEnd]));
            for (std::size_t k = nameEnd; valid && k < part.size(); ++k) {
                auto c = static_cast<unsigned char>(part[k]);
                valid = isEngineSpace(part[k]) || (c >= 0x21 && c <= 0x7E);
            }
            if (!valid) {
                reading.plain = false;
                continue;
            }
            std::vector<std::string> sources;
            std::string word;
            for (std::size_t k = nameEnd; k <= part.size(); ++k) {
                if (k == part.size() || isEngineSpace(part[k])) {
                    if (!word.empty())
                        sources.push_back(lowered(word));
                    word.clear();
                } else {
                    word += part[k];
                }
            }
            directives.emplace(lowered(part.substr(i, nameEnd - i)), std::move(sources));
        }
        reading.policies.push_back(std::move(directives));
    }
    if (count > 1 || header.find(',') != std::string::npos)
        reading.plain = false;
    return reading;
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

// Whether every kind of script is governed and limited to what the version allows: an
// engine runs a script only when every policy allows it, so one policy that limits a kind
// is enough for that kind.
bool onlyOwnScripts(const std::string& header, int version) {
    auto reading = read(header);
    const std::vector<std::vector<std::string>> kinds = {
        {"script-src", "default-src"},
        {"script-src-elem", "script-src", "default-src"},
        {"script-src-attr", "script-src", "default-src"},
        {"worker-src", "child-src", "script-src", "default-src"},
    };
    for (const auto& chain : kinds) {
        bool limited = false;
        for (const auto& directives : reading.policies) {
            const std::vector<std::string>* governing = nullptr;
            for (const auto& name : chain)
                if (auto found = directives.find(name); found != directives.end()) {
                    governing = &found->second;
                    break;
                }
            if (!governing)
                continue;
            bool own = true;
            for (const auto& source : *governing)
                if (!ownOnly(source) && !(version == 2 && version2Allows(source)))
                    own = false;
            limited = limited || own;
        }
        if (!limited)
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
        fuzz::require(read(*kept).plain, "a kept policy is one policy the engine reads whole");
        fuzz::require(onlyOwnScripts(*kept, version),
                      "a kept policy lets only the extension's own scripts run");
        fuzz::require(
            onlyOwnScripts(*kept + ", " + webext::extensionPagesPolicyLimit(*kept, version), version),
            "a kept policy served with the runtime's limit lets only the extension's own scripts run");
        fuzz::require(webext::isSecureExtensionPagesPolicy(*kept, version), "a kept policy is secure");
        fuzz::require(webext::keptExtensionPagesPolicy(*kept, version) == kept,
                      "a kept policy is kept unchanged");
        fuzz::require(kept->find_first_of("\r\n") == std::string::npos, "a kept policy is one line");
    }
    if (read(policy).plain && onlyOwnScripts(policy, version))
        fuzz::require(kept.has_value(), "a plain policy that runs only the extension's own scripts is kept");
    return 0;
}
