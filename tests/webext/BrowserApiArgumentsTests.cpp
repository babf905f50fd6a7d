// The readers of the tabs, windows, scripting and permissions calls' arguments, and the
// matching of a tab query, as tables.
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/Json.h"
#include "webext/api/Api.h"

namespace {

namespace api = webext::api;

// Parses the text with platform::parseJson, so each table can hold its arguments as short JSON
// literals.
platform::Json json(const char* text) {
    return platform::parseJson(text);
}

// The message the reader refuses the argument with; empty when it accepts it.
template <typename Reader> std::string refusal(Reader reader, const char* text) {
    // Returns the empty string only when the reader returns normally. A refusal must arrive as a
    // thrown platform::Error, whose message the tables compare exactly; any other exception type
    // is not caught here.
    try {
        reader(json(text));
        return "";
    } catch (const platform::Error& error) {
        return error.message();
    }
}

} // namespace

// Each row names a reader, one JSON argument and the exact refusal message, so a change to any
// message text has to be matched in this table. An empty or null query is accepted as matching
// everything.
TEST(BrowserApiArguments, ReadersRefuseWhatTheCallsCannotTake) {
    struct Case {
        const char* name;
        // std::function lets the differently typed lambdas below share one column. Each lambda
        // drops the reader's result, because only whether it throws matters in the table.
        std::function<void(const platform::Json&)> reader;
        const char* argument;
        const char* refusal; // empty: accepted
    };
    auto query = [](const platform::Json& value) { api::tabQuery(value); };
    auto script = [](const platform::Json& value) { api::scriptInjection(value); };
    auto style = [](const platform::Json& value) { api::styleInjection(value); };
    auto permissions = [](const platform::Json& value) { api::permissionRequest(value); };
    auto ids = [](const platform::Json& value) { api::tabIdList(value); };
    auto properties = [](const platform::Json& value) { api::tabProperties(value); };
    // Rows probe the 32-bit edges of ids: 4294967296 is 2^32, -2147483648 is the smallest 32-bit
    // int and is accepted, and one below it is refused. Values that would wrap on narrowing are
    // refused too: 18446744073709551614 is 2^64-2, whose low 32 bits read as a signed int give -2,
    // the window id the query test below uses for the current window. A frame id of 4294967296
    // keeps low bits 0, the top frame, and only the top frame may be reached.
    const Case cases[] = {
        {"empty query", query, "{}", ""},
        {"null query", query, "null", ""},
        {"query of a list", query, "[]", "The query must be an object."},
        {"active as text", query, R"({"active": "yes"})", "“active” must be true or false."},
        {"window id as text", query, R"({"windowId": "1"})", "“windowId” must be an integer."},
        {"negative index", query, R"({"index": -1})", "“index” must not be negative."},
        {"unknown status", query, R"({"status": "done"})",
         "“status” must be “loading”, “complete” or “unloaded”."},
        {"bad url pattern", query, R"({"url": "http://*foo/"})", "Invalid url pattern “http://*foo/”."},
        {"url list with a number", query, R"({"url": ["<all_urls>", 3]})",
         "“url” must be a list of strings."},
        {"one tab id", ids, "3", ""},
        {"tab ids", ids, "[1, 2]", ""},
        {"no tab ids", ids, "[]", "No tab was named."},
        {"fractional tab id", ids, "1.5", "The tab id must be an integer."},
        {"tab id too large", ids, "4294967296", "The tab id must be an integer."},
        {"tab id one past 32 bits", ids, "[4294967297]", "The tab id must be an integer."},
        {"tab id of 64 bits", ids, "18446744073709551615", "The tab id must be an integer."},
        {"tab id below 32 bits", ids, "-2147483649", "The tab id must be an integer."},
        {"smallest tab id", ids, "-2147483648", ""},
        {"window id that wraps to the current one", query, R"({"windowId": 18446744073709551614})",
         "“windowId” must be an integer."},
        {"window id past 32 bits", query, R"({"windowId": 4294967294})", "“windowId” must be an integer."},
        {"index past 32 bits", query, R"({"index": 4294967296})", "“index” must be an integer."},
        {"create with a url", properties, R"({"url": "page.html", "active": false})", ""},
        {"url as a number", properties, R"({"url": 3})", "“url” must be a string."},
        {"function", script, R"({"target": {"tabId": 1}, "func": "() => 1", "args": [1]})", ""},
        {"files", script, R"({"target": {"tabId": 1, "frameIds": [0]}, "files": ["/a.js", "b/c.js"]})", ""},
        {"no target", script, R"({"func": "() => 1"})", "The target must name a tab by its “tabId”."},
        {"both", script, R"({"target": {"tabId": 1}, "func": "f", "files": ["a.js"]})",
         "Exactly one of “func” and “files” must be specified."},
        {"neither", script, R"({"target": {"tabId": 1}})",
         "Exactly one of “func” and “files” must be specified."},
        {"all frames", script, R"({"target": {"tabId": 1, "allFrames": true}, "func": "f"})",
         "Only the top frame of a tab can be reached."},
        {"a frame id that wraps to the top frame", script,
         R"({"target": {"tabId": 1, "frameIds": [4294967296]}, "func": "f"})",
         "“frameIds” must be a list of integers."},
        {"a frame id of 64 bits", script,
         R"({"target": {"tabId": 1, "frameIds": [18446744073709551616]}, "func": "f"})",
         "“frameIds” must be a list of integers."},
        {"a subframe", script, R"({"target": {"tabId": 1, "frameIds": [0, 4]}, "func": "f"})",
         "Only the top frame of a tab can be reached."},
        {"traversal", script, R"({"target": {"tabId": 1}, "files": ["../secret.js"]})",
         "Could not load file: “../secret.js”."},
        {"args with files", script, R"({"target": {"tabId": 1}, "files": ["a.js"], "args": []})",
         "“args” may only be given with “func”."},
        {"unknown world", script, R"({"target": {"tabId": 1}, "func": "f", "world": "USER"})",
         "“world” must be “ISOLATED” or “MAIN”."},
        {"css", style, R"({"target": {"tabId": 1}, "css": "p {}", "origin": "USER"})", ""},
        {"unknown origin", style, R"({"target": {"tabId": 1}, "css": "p {}", "origin": "PAGE"})",
         "“origin” must be “AUTHOR” or “USER”."},
        {"no files", style, R"({"target": {"tabId": 1}, "files": []})", "At least one file must be named."},
        {"permissions", permissions, R"({"permissions": ["tabs"], "origins": ["https://*.example.com/*"]})",
         ""},
        {"bad origin", permissions, R"({"origins": ["example.com"]})",
         "Invalid value for origin pattern “example.com”."},
        {"permission as object", permissions, R"({"permissions": [{}]})",
         "“permissions” must be a list of strings."},
    };
    // Streaming the row's name makes a failure say which case it was, since every row shares this
    // one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.reader, c.argument), c.refusal) << c.name;

    // Beyond refusing, the readers' fields are checked. The leading slash of /lib/a.js is dropped,
    // giving the relative path lib/a.js, and the world MAIN becomes World::main.
    auto injection =
        api::scriptInjection(json(R"({"target": {"tabId": 7}, "files": ["/lib/a.js"], "world": "MAIN"})"));
    EXPECT_EQ(injection.tabId, 7);
    EXPECT_EQ(injection.files, std::vector<std::string>{"lib/a.js"});
    EXPECT_EQ(injection.world, api::ScriptInjection::World::main);
    // With no origin given, a style injection defaults to Origin::author.
    EXPECT_EQ(api::styleInjection(json(R"({"target": {"tabId": 2}, "css": "p {}"})")).origin,
              api::StyleInjection::Origin::author);
    // A list of ids comes back in the order given; a single number is accepted too, as the table
    // shows.
    EXPECT_EQ(api::tabIdList(json("[4, 5]")), (std::vector<int>{4, 5}));
    // tabProperties folds highlighted into active, so a create call asking only for a highlighted
    // tab yields an active one.
    EXPECT_EQ(api::tabProperties(json(R"({"highlighted": true})")).active, true)
        << "a highlighted tab is selected";
}

// The three tabs are built so that each query's expected index set singles out one field. The rows
// show how unset TabFacts fields count in matching: shown and hidden are in the current and
// last-focused window and are not loading, since currentWindow and status complete pick them.
TEST(BrowserApiArguments, QueriesMatchTheTabsTheyDescribe) {
    api::TabFacts shown;
    shown.active = true;
    shown.index = 0;
    shown.url = platform::Url::parse("http://127.0.0.1:8080/news/today?x=1");
    shown.title = "Today's News";
    api::TabFacts background;
    background.index = 1;
    background.loading = true;
    background.windowId = 2;
    background.inCurrentWindow = false;
    background.inLastFocusedWindow = false;
    background.url = platform::Url::parse("https://example.com/");
    background.title = "Example";
    // hidden has no url or title, so no url or title query matches it, not even <all_urls>.
    api::TabFacts hidden; // what the extension may not read
    hidden.index = 2;

    struct Case {
        const char* query;
        std::vector<int> matched; // indexes of the tabs above
    };
    // Titles match as case-sensitive globs over the whole title: Today* and ?xample match, and
    // bare example matches nothing. A url pattern without a port matches the tab on port 8080, and
    // a list matches when any of its patterns does. windowId -2 selects the tabs of the current
    // window, here 0 and 2.
    const Case cases[] = {
        {"{}", {0, 1, 2}},
        {R"({"active": true})", {0}},
        {R"({"active": false, "currentWindow": true})", {2}},
        {R"({"lastFocusedWindow": false})", {1}},
        {R"({"windowId": 2})", {1}},
        {R"({"windowId": -2})", {0, 2}},
        {R"({"index": 1})", {1}},
        {R"({"status": "loading"})", {1}},
        {R"({"status": "complete"})", {0, 2}},
        {R"({"status": "unloaded"})", {}},
        {R"({"pinned": false, "audible": false, "muted": false})", {0, 1, 2}},
        {R"({"highlighted": true})", {0}},
        {R"({"title": "Today*"})", {0}},
        {R"({"title": "?xample"})", {1}},
        {R"({"title": "example"})", {}},
        {R"({"url": "http://127.0.0.1/news/*"})", {0}},
        {R"({"url": ["https://*.example.com/*", "http://127.0.0.1/other/*"]})", {1}},
        {R"({"url": "<all_urls>"})", {0, 1}},
        {R"({"url": "*://*/*", "active": false})", {1}},
    };
    // The array's order gives the indexes used in each row's expected list.
    const api::TabFacts* tabs[] = {&shown, &background, &hidden};
    for (const auto& c : cases) {
        api::TabQuery query = api::tabQuery(json(c.query));
        std::vector<int> matched;
        // Every tab is tried in turn, so the matched list comes out ascending and can be compared
        // with the row as a vector.
        for (int i = 0; i < 3; ++i)
            if (api::tabMatches(query, *tabs[i]))
                matched.push_back(i);
        EXPECT_EQ(matched, c.matched) << c.query;
    }
}
