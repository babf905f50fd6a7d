#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute address, parsed once with GUri. The text it was made from is kept verbatim,
// so an address the engine reports reads back exactly as it was given. Percent escapes
// survive parsing; components are returned in their escaped form.
class Url {
public:
    // Parses an absolute address (one with a scheme); nullopt for anything else.
    static std::optional<Url> parse(std::string_view text);
    // Resolves a relative reference against a base address.
    static std::optional<Url> resolve(std::string_view reference, const Url& base);
    // A file address for a local path (made absolute against the current directory).
    static Url fromPath(const std::filesystem::path& path);

    const std::string& string() const { return text_; }
    // Lower-cased scheme, e.g. "https".
    const std::string& scheme() const { return scheme_; }
    // The host as written in the address (not lower-cased); nullopt when there is none.
    const std::optional<std::string>& host() const { return host_; }
    // The port written in the address, or -1.
    int port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    bool hasCredentials() const { return user_.has_value() || password_.has_value(); }
    // The address as it is shown: without the user and password part before the host
    // ("https://user:pw@host/" is "https://host/"), which could otherwise pose as a host.
    std::string withoutCredentials() const;

    // The origin as pages see it in `location.origin`: the scheme, the host lower-cased (an
    // IPv6 literal in brackets) and the port unless it is the scheme's default, e.g.
    // "https://example.com:8443"; "file://" for a file address and "null" for an address
    // without a host.
    std::string origin() const;

    bool isFile() const { return scheme_ == "file"; }
    // The local path of a file address (percent escapes decoded); empty for other schemes.
    std::filesystem::path filePath() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::optional<std::string> host_;
    int port_ = -1;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
};

// Decodes percent escapes; invalid escapes are kept as written.
std::string percentDecode(std::string_view text);

} // namespace platform
