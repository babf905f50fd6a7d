/*
 * Checks a store that loads preferences from preferences.json in a profile folder and publishes
 * each change through four signals. Recorder logs those signals in order. The expected lists show
 * that every setValues publishes will, values and changed. Only a value that differs from the
 * current one is then saved, in a second round that reports the error state. The tests also cover
 * a missing document, which gives defaults and is written on the first real change. An unreadable
 * document gives readFailure, is kept through equal sets, and is moved to
 * preferences.json.unreadable once a real save happens. When anything blocks a save, the new value
 * stays in memory and the error becomes saveFailure.
 */
#include <gtest/gtest.h>

#include "data/PreferencesStore.h"
#include "support/Environment.h"

namespace fs = std::filesystem;

namespace {

// What one store published, in order.
struct Recorder {
    // One entry per signal, in arrival order; tests clear it between steps.
    std::vector<std::string> events;
    // Each handler captures this, so the Recorder must stay in place while the store can still
    // publish; each test keeps it as a local declared after its store.
    explicit Recorder(PreferencesStore& store) {
        store.objectWillChange().connect([this] { events.push_back("will"); });
        // Comparing against store.values() checks that the store already holds the new value when
        // it publishes. Otherwise the entry reads "values (stale)".
        store.valuesChanged().connect([this, &store](const BrowserPreferences& values) {
            // Subscribers read the new value from the store as well.
            events.push_back(values == store.values() ? "values" : "values (stale)");
        });
        // A present error is recorded with its text; nullopt is recorded as "no error".
        store.persistenceErrorChanged().connect([this](const std::optional<std::string>& error) {
            events.push_back(error ? "error: " + *error : "no error");
        });
        store.changed().connect([this] { events.push_back("changed"); });
    }
};

// Differs from the defaults only in pageZoom, so two different zooms are always a real change.
BrowserPreferences withZoom(std::int64_t zoom) {
    BrowserPreferences p;
    p.pageZoom = zoom;
    return p;
}

// The three signals of a set that saves nothing, such as setting a value equal to the current one.
const std::vector<std::string> publishedOnly{"will", "values", "changed"};
// After a successful save, a second round publishes the error cleared.
const std::vector<std::string> publishedAndSaved{"will", "values", "changed", "will", "no error", "changed"};
// After a failed save, the second round carries saveFailure's text.
const std::vector<std::string> publishedAndFailed{
    "will", "values", "changed", "will", "error: " + std::string(PreferencesStore::saveFailure), "changed"};

} // namespace

TEST(PreferencesStore, MissingDocumentGivesDefaultsSilentlyAndTheFirstChangeWritesIt) {
    testsupport::TempDir dir;
    // Neither folder exists yet; the store's path adds preferences.json to the folder given.
    PreferencesStore store(dir / "Profiles" / "A");
    EXPECT_EQ(store.path(), dir / "Profiles/A/preferences.json");
    EXPECT_EQ(store.values(), BrowserPreferences{});
    EXPECT_FALSE(store.persistenceError());

    Recorder recorder(store);
    // Defaults over defaults publishes but writes nothing: not even the Profiles folder is
    // created.
    store.setValues(BrowserPreferences{});
    EXPECT_EQ(recorder.events, publishedOnly);
    EXPECT_FALSE(fs::exists(dir / "Profiles"));

    BrowserPreferences changed;
    changed.websites["example.com"].allowHTTP = true;
    recorder.events.clear();
    // The first real change creates the missing folders and writes the document.
    store.setValues(changed);
    EXPECT_EQ(recorder.events, publishedAndSaved);
    EXPECT_EQ(testsupport::readFile(store.path()), encodeBrowserPreferences(changed));

    // A second store reads what the first wrote.
    PreferencesStore reopened(dir / "Profiles" / "A");
    EXPECT_EQ(reopened.values(), changed);
    EXPECT_FALSE(reopened.persistenceError());
}

TEST(PreferencesStore, UnreadableDocumentIsKeptUntilARealChangeAndThenSetAside) {
    const std::string broken =
        R"({"startup":"Open a new tab","websites":{"keep.example":{"allowHTTP":true}}})";
    // Three documents that each load as defaults with readFailure: one with JSON content, one that
    // is malformed, and an empty one.
    for (const std::string& document : {broken, std::string("{not json"), std::string()}) {
        SCOPED_TRACE(document);
        testsupport::TempDir dir;
        testsupport::writeFile(dir / "preferences.json", document);
        PreferencesStore store(dir.path());
        EXPECT_EQ(store.values(), BrowserPreferences{});
        EXPECT_EQ(store.persistenceError(), PreferencesStore::readFailure);

        // An equal set leaves the unreadable document in place, byte for byte, and keeps
        // readFailure.
        store.setValues(BrowserPreferences{});
        EXPECT_EQ(testsupport::readFile(dir / "preferences.json"), document);
        EXPECT_EQ(store.persistenceError(), PreferencesStore::readFailure);

        // A real change clears the error, writes the new document, and moves the old content to
        // the .unreadable path.
        store.setValues(withZoom(125));
        EXPECT_FALSE(store.persistenceError());
        // A fresh store reads the zoom back from the new document.
        EXPECT_EQ(PreferencesStore(dir.path()).values(), withZoom(125));
        EXPECT_EQ(testsupport::readFile(dir / "preferences.json.unreadable"), document);

        // Only the document found at creation is set aside, once.
        store.setValues(withZoom(150));
        EXPECT_EQ(testsupport::readFile(dir / "preferences.json.unreadable"), document);
    }
}

TEST(PreferencesStore, UnreadableDocumentThatCannotBeSetAsideIsNeverReplaced) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "preferences.json", "{not json");
    // A non-empty folder at the set-aside path stops the move.
    testsupport::writeFile(dir / "preferences.json.unreadable/occupied", "x"); // a full folder in the way
    PreferencesStore store(dir.path());
    // Because the old document could not be set aside, the save fails: the value is kept only in
    // memory and the file keeps its old text.
    store.setValues(withZoom(125));
    EXPECT_EQ(store.values(), withZoom(125));
    EXPECT_EQ(store.persistenceError(), PreferencesStore::saveFailure);
    EXPECT_EQ(testsupport::readFile(dir / "preferences.json"), "{not json");
}

TEST(PreferencesStore, FolderAtTheDocumentPathFailsEverySave) {
    testsupport::TempDir dir;
    // A folder at the document path makes the read fail at creation and every later write fail.
    fs::create_directories(dir / "preferences.json" / "inside");
    PreferencesStore store(dir.path());
    EXPECT_EQ(store.values(), BrowserPreferences{});
    EXPECT_EQ(store.persistenceError(), PreferencesStore::readFailure);

    Recorder recorder(store);
    store.setValues(withZoom(90));
    EXPECT_EQ(recorder.events, publishedAndFailed);
    EXPECT_EQ(store.values(), withZoom(90));
    store.setValues(withZoom(110));
    EXPECT_EQ(store.persistenceError(), PreferencesStore::saveFailure);
    EXPECT_TRUE(fs::is_directory(dir / "preferences.json" / "inside"));
    // Nothing is left behind beside the folder: no copy set aside, no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The settings window may clear the sentence; that publishes too.
    recorder.events.clear();
    // Clearing the error publishes will, no error and changed, without a values event.
    store.setPersistenceError(std::nullopt);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"will", "no error", "changed"}));
}

TEST(PreferencesStore, FailedSaveKeepsTheChangeInMemoryAndTheLastSavedDocument) {
    testsupport::TempDir dir;
    PreferencesStore store(dir / "profile");
    // This first save creates the profile folder and the document, whose bytes are kept for
    // comparison.
    store.setValues(withZoom(80));
    const std::string saved = testsupport::readFile(store.path());

    // A file standing where the profile folder must be: the next save cannot create it.
    fs::rename(dir / "profile", dir / "moved");
    // Renaming leaves no profile folder, and a plain file now stands at its path.
    testsupport::writeFile(dir / "profile", "in the way");
    Recorder recorder(store);
    store.setValues(withZoom(90));
    EXPECT_EQ(recorder.events, publishedAndFailed);
    EXPECT_EQ(store.values(), withZoom(90));
    // The failed save touches nothing in the moved folder.
    EXPECT_EQ(testsupport::readFile(dir / "moved" / "preferences.json"), saved);

    // An equal value leaves the sentence alone; the next real change saves from the start
    // and clears it.
    recorder.events.clear();
    // An equal value publishes only the three change signals and leaves saveFailure in place.
    store.setValues(withZoom(90));
    EXPECT_EQ(recorder.events, publishedOnly);
    EXPECT_EQ(store.persistenceError(), PreferencesStore::saveFailure);
    // Once the blocking file is removed, the next real change recreates the folder, writes the
    // document and clears the error.
    fs::remove(dir / "profile");
    store.setValues(withZoom(100));
    EXPECT_FALSE(store.persistenceError());
    EXPECT_EQ(testsupport::readFile(store.path()), encodeBrowserPreferences(withZoom(100)));
}
