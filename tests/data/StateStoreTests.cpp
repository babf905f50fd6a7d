/*
 * Tests StateStore, which saves a BrowserState as session.json under a base directory and loads it
 * back. Also tests encodeBrowserState, decodeBrowserState and toJson, which define that document.
 * The base directory comes from an environment variable, falling back to the user data directory
 * when the variable is unset. Saving creates folders on demand, writes exact compact JSON, and
 * reports each outcome through the log and the onSaved callback. A document that fails to decode
 * is moved to session.json.unreadable on load. If that move fails, later saves are refused, so the
 * original is never written over.
 */
#include <gtest/gtest.h>

#include "data/StateStore.h"
#include "platform/Files.h"
#include "support/Environment.h"
#include "support/LogCapture.h"

using platform::Json;
using platform::Uuid;

namespace {
// The expected JSON shows that each id is written in the letter case given here.
const char* idA = "11111111-2222-3333-4444-555555555555";
const char* idB = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
} // namespace

TEST(StateStore, DataDirectoryFollowsTheEnvironment) {
    testsupport::TempDir dir;
    {
        testsupport::ScopedEnv env("MARROWGATE_DATA_DIR", dir.path().string());
        EXPECT_EQ(StateStore::baseDirectory(), dir.path());
    }
    {
        // An empty value resolves to the working directory rather than falling back to the user
        // data directory.
        testsupport::ScopedEnv env("MARROWGATE_DATA_DIR", std::string());
        EXPECT_EQ(StateStore::baseDirectory(), std::filesystem::current_path());
    }
    {
        testsupport::ScopedEnv env("MARROWGATE_DATA_DIR", std::string("rel/x"));
        // A relative value is resolved against the working directory.
        EXPECT_EQ(StateStore::baseDirectory(), std::filesystem::current_path() / "rel/x");
    }
    {
        // nullopt unsets the variable, and only then is the user data directory used.
        testsupport::ScopedEnv env("MARROWGATE_DATA_DIR", std::nullopt);
        EXPECT_EQ(StateStore::baseDirectory(), platform::userDataDirectory() / "Marrowgate");
    }
}

TEST(StateStore, WritesTheDocumentFormCreatingFolders) {
    testsupport::TempDir dir;
    StateStore store(dir / "a" / "b");
    EXPECT_FALSE(std::filesystem::exists(dir / "a")); // construction touches nothing
    store.save(BrowserState{});
    // The key order is tabs, history, bookmarks, recentlyClosed. selectedID is left out entirely
    // while unset.
    EXPECT_EQ(testsupport::readFile(dir / "a/b/session.json"),
              R"({"tabs":[],"history":[],"bookmarks":[],"recentlyClosed":[]})");

    BrowserState state;
    // A tab without a URL omits the url key rather than writing null, as the expected document
    // shows.
    state.tabs.push_back(SavedTab{*Uuid::parse(idA), "Blank", std::nullopt});
    state.tabs.push_back(SavedTab{*Uuid::parse(idB), "Page", std::string("https://example.com/")});
    state.selectedID = *Uuid::parse(idB);
    state.history.push_back(PageRecord{"Epoch", "https://e.example/", 0});
    // A negative, fractional time is written as a plain number, and time 0 is written as 0.
    state.bookmarks.push_back(PageRecord{"Old", "https://o.example/", -86400.5});
    store.save(state);
    EXPECT_EQ(
        testsupport::readFile(store.path()),
        std::string(R"({"tabs":[{"id":"11111111-2222-3333-4444-555555555555","title":"Blank"},)") +
            R"({"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","title":"Page","url":"https://example.com/"}],)" +
            R"("selectedID":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",)" +
            R"("history":[{"title":"Epoch","url":"https://e.example/","visitedAt":0}],)" +
            R"("bookmarks":[{"title":"Old","url":"https://o.example/","visitedAt":-86400.5}],"recentlyClosed":[]})");

    // Loading reverses saving: the missing URL comes back as nullopt and the selection is
    // restored.
    BrowserState back = store.load();
    ASSERT_EQ(back.tabs.size(), 2u);
    EXPECT_FALSE(back.tabs[0].url);
    EXPECT_EQ(back.tabs[1].url.value_or(""), "https://example.com/");
    EXPECT_EQ(back.selectedID, state.selectedID);
    EXPECT_EQ(back.history, state.history);
    EXPECT_EQ(back.bookmarks, state.bookmarks);
}

TEST(StateStore, InvalidUTF8InATitleStillSaves) {
    testsupport::TempDir dir;
    StateStore store(dir.path());
    BrowserState state;
    // 0xC3 followed by '(' is not a valid sequence. The save still succeeds, and only the 0xC3
    // byte becomes U+FFFD on reading back.
    state.history.push_back(PageRecord{"bad \xC3\x28 title", "https://x.example/", 1});
    store.save(state);
    BrowserState back = store.load();
    ASSERT_EQ(back.history.size(), 1u);
    EXPECT_EQ(back.history[0].title, "bad \uFFFD( title");
}

// readable states whether decodeBrowserState must accept the document. load must then behave to
// match.
struct ReadCase {
    const char* name;
    const char* document;
    bool readable;
};

// Google Test uses this to print a parameter by its case name instead of its raw bytes.
inline void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionReading : public testing::TestWithParam<ReadCase> {};

// The decoder and store.load must agree. A readable document stays where it is, while an
// unreadable one loads as empty state and is renamed aside with its bytes unchanged.
TEST_P(SessionReading, AppliesTheReadingRules) {
    const ReadCase& c = GetParam();
    testsupport::TempDir dir;
    StateStore store(dir.path());
    testsupport::writeFile(store.path(), c.document);
    if (c.readable) {
        EXPECT_NO_THROW(decodeBrowserState(c.document));
        store.load();
        EXPECT_TRUE(std::filesystem::exists(store.path()));
        EXPECT_FALSE(std::filesystem::exists(dir / "session.json.unreadable"));
    } else {
        EXPECT_THROW(decodeBrowserState(c.document), platform::JsonReadError);
        BrowserState state = store.load();
        EXPECT_TRUE(state.tabs.empty() && state.history.empty() && state.bookmarks.empty());
        // Kept aside, so the next save cannot destroy what the user had.
        EXPECT_EQ(testsupport::readFile(dir / "session.json.unreadable"), c.document);
        EXPECT_FALSE(std::filesystem::exists(store.path()));
    }
}

// The rules shown are as follows. Optional fields may be null, unknown keys are ignored, and a
// lowercase id is accepted. All four lists must be present and non-null. Titles, URLs, dates and
// selectedID must have their exact types. The top level must be a JSON object.
INSTANTIATE_TEST_SUITE_P(
    Documents, SessionReading,
    testing::Values(
        ReadCase{"Minimal", R"({"tabs":[],"history":[],"bookmarks":[],"recentlyClosed":[]})", true},
        ReadCase{
            "NullOptionals",
            R"({"tabs":[{"id":"11111111-2222-3333-4444-555555555555","title":"t","url":null}],"selectedID":null,"history":[],"bookmarks":[],"recentlyClosed":[]})",
            true},
        ReadCase{"UnknownKeysIgnored",
                 R"({"tabs":[],"history":[],"bookmarks":[],"recentlyClosed":[],"extra":{"a":1}})", true},
        ReadCase{
            "LowerCaseId",
            R"({"tabs":[{"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","title":"t"}],"history":[],"bookmarks":[],"recentlyClosed":[]})",
            true},
        ReadCase{"MissingRecentlyClosed", R"({"tabs":[],"history":[],"bookmarks":[]})", false},
        ReadCase{"MissingTabs", R"({"history":[],"bookmarks":[],"recentlyClosed":[]})", false},
        ReadCase{"NullList", R"({"tabs":null,"history":[],"bookmarks":[],"recentlyClosed":[]})", false},
        ReadCase{
            "DateAsString",
            R"({"tabs":[],"history":[{"title":"a","url":"b","visitedAt":"0"}],"bookmarks":[],"recentlyClosed":[]})",
            false},
        ReadCase{
            "NullTitle",
            R"({"tabs":[],"history":[{"title":null,"url":"b","visitedAt":0}],"bookmarks":[],"recentlyClosed":[]})",
            false},
        ReadCase{"BadSelectedID",
                 R"({"tabs":[],"selectedID":"nope","history":[],"bookmarks":[],"recentlyClosed":[]})", false},
        ReadCase{
            "WrongTypeUrl",
            R"({"tabs":[{"id":"11111111-2222-3333-4444-555555555555","title":"t","url":5}],"history":[],"bookmarks":[],"recentlyClosed":[]})",
            false},
        ReadCase{"NotJson", "{\"tabs\":[", false}, ReadCase{"NotAnObject", "[]", false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(StateStore, AnUnreadableSessionIsKeptAsideOrNeverReplaced) {
    BrowserState state;
    state.bookmarks.push_back(PageRecord{"New", "https://n.example/", 5});
    const std::string saved =
        R"({"tabs":[],"history":[],"bookmarks":[{"title":"New","url":"https://n.example/",)"
        R"("visitedAt":5}],"recentlyClosed":[]})";

    // A folder stands where the document is: it cannot be read, so it is moved aside
    // with what it holds, the restore says so and the next save writes a new document.
    {
        testsupport::TempDir dir;
        StateStore store(dir.path());
        // session.json is a folder here, so the read fails before any decoding is attempted.
        testsupport::writeFile(dir / "session.json" / "inside", "kept");
        testsupport::LogCapture log;
        BrowserState back = store.load();
        EXPECT_TRUE(back.tabs.empty() && back.bookmarks.empty());
        // rfind with position 0 checks that the single log line begins with the restore failure
        // text.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].rfind(
                      "Vannic Ostrel Browser could not restore its session: it could not be read;", 0),
                  0u)
            << log.lines()[0];
        EXPECT_EQ(testsupport::readFile(dir / "session.json.unreadable" / "inside"), "kept");
        // Once the folder has been moved aside, nothing blocks the path, so this save writes the
        // full document.
        store.save(state);
        EXPECT_EQ(testsupport::readFile(store.path()), saved);
    }
    // When it cannot be moved aside (a folder with contents holds the aside name), the
    // document is never written over, and each refused save is logged.
    for (bool folderInPlace : {false, true}) {
        SCOPED_TRACE(folderInPlace ? "folder in place" : "broken document");
        testsupport::TempDir dir;
        StateStore store(dir.path());
        testsupport::writeFile(dir / "session.json.unreadable" / "older", "older");
        if (folderInPlace)
            testsupport::writeFile(dir / "session.json" / "inside", "kept");
        else
            testsupport::writeFile(store.path(), "{\"tabs\":[");
        testsupport::LogCapture log;
        store.load();
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("could not be kept aside"), std::string::npos) << log.lines()[0];
        store.save(state);
        // The refused save adds a second log line and leaves the document, and the older aside
        // folder, untouched.
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(log.lines()[1].rfind("Vannic Ostrel Browser did not save its session:", 0), 0u);
        if (folderInPlace)
            EXPECT_EQ(testsupport::readFile(dir / "session.json" / "inside"), "kept");
        else
            EXPECT_EQ(testsupport::readFile(store.path()), "{\"tabs\":[");
        EXPECT_EQ(testsupport::readFile(dir / "session.json.unreadable" / "older"), "older");
    }
}

TEST(StateStore, FailedSaveLogsOneLineAndKeepsTheOldDocument) {
    testsupport::TempDir dir;
    StateStore store(dir.path());
    BrowserState state;
    state.bookmarks.push_back(PageRecord{"Keep", "https://k.example/", 5});
    store.save(state);
    std::string before = testsupport::readFile(store.path());

    // A folder standing where the temporary file must be renamed cannot be replaced.
    StateStore blocked(dir / "blocked");
    // A folder at session.json blocks the final rename over the document, so the save fails after
    // the temporary file is written.
    std::filesystem::create_directories(dir / "blocked" / "session.json");
    testsupport::LogCapture log;
    blocked.save(state);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Vannic Ostrel Browser could not save its session: ", 0), 0u);

    // A file standing where the folder must be created.
    testsupport::writeFile(dir / "file", "x");
    // The folders cannot be created because dir/file is a regular file.
    StateStore nested(dir / "file" / "profile");
    nested.save(state);
    EXPECT_EQ(log.lines().size(), 2u);
    // Neither failed save touched the first store's document.
    EXPECT_EQ(testsupport::readFile(store.path()), before);
}

TEST(StateStore, EverySaveTellsWhetherTheDocumentReachedTheDisk) {
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    BrowserState state;
    std::vector<std::optional<std::string>> outcomes;
    auto observe = [&](StateStore& store) {
        // Records nullopt for a save that reached the disk, or the error message for one that did
        // not.
        store.onSaved = [&](const std::optional<platform::Error>& failure) {
            outcomes.push_back(failure ? std::optional<std::string>(failure->message()) : std::nullopt);
        };
    };

    StateStore written(dir.path());
    observe(written);
    written.save(state);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::nullopt);

    testsupport::writeFile(dir / "file", "x");
    StateStore blocked(dir / "file" / "profile");
    observe(blocked);
    blocked.save(state);
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[1]);
    // The failure message names the directory that could not be created.
    EXPECT_NE(outcomes[1]->find((dir / "file" / "profile").string()), std::string::npos) << *outcomes[1];

    // An unreadable document that could not be kept aside is not replaced: no save either.
    std::filesystem::create_directories(dir / "kept" / "session.json" / "inside");
    std::filesystem::create_directories(dir / "kept" / "session.json.unreadable" / "older");
    StateStore keeping(dir / "kept");
    observe(keeping);
    keeping.load();
    keeping.save(state);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[2]);
}

TEST(StateStore, DirectEncoderMatchesTheDocumentTree) {
    BrowserState state;
    // The title mixes quotes, a backslash, newline, tab and a control byte, all of which need
    // escaping.
    state.tabs.push_back(
        SavedTab{Uuid::random(), "Quote \" back\\slash \n tab\t \x01 ctl", std::string("https://a/")});
    state.selectedID = state.tabs[0].id;
    state.history.push_back(PageRecord{"Ünïcödé 😀", "https://h/", 123456.789012345});
    state.history.push_back(PageRecord{"bad \xFF byte", "https://h/2", -0.5});
    state.recentlyClosed.push_back(SavedTab{Uuid::random(), "", std::nullopt});
    std::string encoded = encodeBrowserState(state);
    // The parsed trees are compared, so only values must match between the direct encoder and the
    // tree path, not whitespace or the spelling of numbers.
    EXPECT_EQ(platform::parseJson(encoded), platform::parseJson(platform::compactJson(toJson(state))));
    BrowserState back = decodeBrowserState(encoded);
    EXPECT_EQ(back.tabs[0].title, state.tabs[0].title);
    // Exact equality shows that the encoded number keeps the double's full precision.
    EXPECT_EQ(back.history[0].visitedAt, 123456.789012345);
    EXPECT_EQ(back.history[1].title, "bad \uFFFD byte");
}
