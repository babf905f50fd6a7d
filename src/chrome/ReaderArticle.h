#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;
typedef struct _JSCValue JSCValue;

namespace chrome {

struct ReaderOutcome;

// The main text of a page, as the reader extraction returns it.
struct ReaderArticle {
    struct Block {
        // The lower-case tag the text came from: "h2", "h3", "h4", "p", "blockquote",
        // "pre" or "li".
        std::string kind;
        // Never empty.
        std::string text;
        bool operator==(const Block&) const = default;
    };

    // The direction the article's text runs in, as the page sets it (a "dir" on the
    // document or on the article's container, or the style sheet's direction).
    enum class Direction { leftToRight, rightToLeft };

    std::string title;
    std::vector<Block> blocks;
    Direction direction = Direction::leftToRight;
    bool operator==(const ReaderArticle&) const = default;

    using Completion = std::function<void(ReaderOutcome)>;

    // Runs the extraction script in the page of `webView` (main thread only), then
    // measures and decodes its result off the main thread; `completion` runs on the main
    // thread. Cancelling `cancellable` (optional) means `completion` is never called.
    static void read(WebKitWebView* webView, Completion completion, GCancellable* cancellable = nullptr);

    // The script's text, as built into the program.
    static const std::string& extractionScript();

    // Results of this many bytes of UTF-8 or more are refused without being decoded.
    static constexpr std::size_t maximumResultBytes = 512000;

    // The article in a script result: none for a result that is absent or not a string
    // (nullopt) or that is too large; otherwise the decoded document. Throws
    // platform::Error when the document is not an article (bad JSON, a missing key, a
    // value of the wrong type); keys it does not name are ignored. A missing "direction"
    // is left to right, and so is any text but "rtl".
    static std::optional<ReaderArticle> fromResult(const std::optional<std::string>& result);
    static ReaderArticle decode(std::string_view json);

    // A script's value as text: nullopt unless it is a string.
    static std::optional<std::string> stringResult(JSCValue* value);
};

// What an extraction ends with: an article, no article (nothing readable on the page),
// or a failure (the script failed or its result was not an article document).
struct ReaderOutcome {
    std::optional<ReaderArticle> article;
    std::optional<platform::Error> error;
};

} // namespace chrome
