/*
 * Wraps GLib's GUri. parse rejects spaces and control bytes, then keeps the original text
 * alongside the parts GUri reports, with those parts left percent-encoded. resolve joins a
 * reference to a base through GLib and sends the result back through parse. fromPath builds a file
 * URL from a local path. origin, withoutCredentials and filePath are derived from the stored text
 * and parts.
 */
#include "platform/Url.h"

#include <glib.h>

#include "platform/Text.h"

namespace platform {

namespace {

// GUri reports an absent part as null; std::nullopt keeps absent apart from empty.
std::optional<std::string> optionalText(const char* value) {
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    std::string owned(text);
    // Addresses are single-line and free of spaces; GUri would accept some of them.
    for (unsigned char c : owned)
        if (c <= 0x20 || c == 0x7F)
            return std::nullopt;
    GError* error = nullptr;
    // ENCODED keeps percent escapes in the parts as written; HAS_PASSWORD makes GUri report user
    // and password separately.
    GUri* uri = g_uri_parse(owned.c_str(),
                            static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), &error);
    if (!uri) {
        // The parse error is freed without being reported.
        g_clear_error(&error);
        return std::nullopt;
    }
    Url url;
    url.text_ = owned;
    url.scheme_ = asciiLowercased(g_uri_get_scheme(uri));
    url.host_ = optionalText(g_uri_get_host(uri));
    // GUri gives -1 when no port is written, which origin tests for.
    url.port_ = g_uri_get_port(uri);
    url.path_ = g_uri_get_path(uri);
    url.query_ = optionalText(g_uri_get_query(uri));
    url.fragment_ = optionalText(g_uri_get_fragment(uri));
    url.user_ = optionalText(g_uri_get_user(uri));
    url.password_ = optionalText(g_uri_get_password(uri));
    g_uri_unref(uri);
    return url;
}

std::string Url::withoutCredentials() const {
    // Works on the original text; without "://" there is no authority to strip.
    auto start = text_.find("://");
    if (start == std::string::npos)
        return text_;
    start += 3;
    auto end = text_.find_first_of("/?#", start);
    // The host follows the last "@" of the authority, as an engine reads it.
    auto at = text_.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    // An "@" before the authority starts is not user info, so the text is kept whole.
    if (at == std::string::npos || at < start)
        return text_;
    return text_.substr(0, start) + text_.substr(at + 1);
}

std::string Url::origin() const {
    if (isFile())
        return "file://";
    if (!host_ || host_->empty())
        return "null";
    std::string host = asciiLowercased(*host_);
    // GUri hands out an IPv6 literal without the brackets the address needs.
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string origin = scheme_ + "://" + host;
    bool defaultPort = ((scheme_ == "http" || scheme_ == "ws") && port_ == 80) ||
                       ((scheme_ == "https" || scheme_ == "wss") && port_ == 443);
    if (port_ >= 0 && !defaultPort)
        origin += ":" + std::to_string(port_);
    return origin;
}

std::optional<Url> Url::resolve(std::string_view reference, const Url& base) {
    std::string owned(reference);
    GError* error = nullptr;
    gchar* joined = g_uri_resolve_relative(base.string().c_str(), owned.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!joined) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // The joined text must pass the same checks as any other parsed address.
    auto url = parse(joined);
    g_free(joined);
    return url;
}

Url Url::fromPath(const std::filesystem::path& path) {
    // A relative path is made absolute against the current directory.
    std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
    GError* error = nullptr;
    gchar* text = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    // If GLib cannot convert the path, the URL is formed by plain concatenation without escaping.
    std::string result = text ? text : "file://" + absolute.string();
    g_clear_error(&error);
    g_free(text);
    return *parse(result);
}

std::filesystem::path Url::filePath() const {
    if (!isFile())
        return {};
    // The path was stored encoded, so it is decoded here.
    return std::filesystem::path(percentDecode(path_));
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" needs two characters after it: "%41" becomes "A" (4 × 16 + 1 = 65). "%zz" and a
        // "%4" at the end are copied literally, and "%00" yields a NUL byte.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexDigitValue(text[i + 1]);
            int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace platform
