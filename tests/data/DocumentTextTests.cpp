#include <gtest/gtest.h>

#include <functional>

#include "data/BrowserProfiles.h"
#include "data/PreferencesStore.h"
#include "data/StateStore.h"
#include "platform/Json.h"
#include "support/Environment.h"

using namespace std::string_literals;

// Every document the browser writes keeps valid text exactly as it was given, U+0000
// included: a character that comes back changed after one save is lost data.
TEST(DocumentText, NulSurvivesASaveOfEveryDocument) {
    const std::string text = "snake\0case"s;
    struct Case {
        const char* document;
        // Writes `text` into the document in `folder` and reads it back from disk.
        std::function<std::string(const std::filesystem::path& folder, const std::string& text)> roundTrip;
    };
    const Case cases[] = {
        {"session.json",
         [](const std::filesystem::path& folder, const std::string& text) {
             BrowserState state;
             state.bookmarks.push_back(PageRecord{text, "https://n.example/", 1});
             StateStore(folder).save(state);
             BrowserState back = StateStore(folder).load();
             return back.bookmarks.empty() ? "(none)"s : back.bookmarks[0].title;
         }},
        {"profiles.json",
         [](const std::filesystem::path& folder, const std::string& text) {
             // A name can come only from the document itself; any change writes it back.
             platform::Json document = {
                 {"additional",
                  {{{"id", "11111111-2222-3333-4444-555555555555"}, {"name", text}},
                   {{"id", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"}, {"name", "Home"}}}},
                 {"selected", "132E0791-031B-4421-872E-D55242161CC0"}};
             testsupport::writeFile(folder / "profiles.json", platform::compactJson(document));
             BrowserProfiles(folder).select(*platform::Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
             return BrowserProfiles(folder).all().at(1).name;
         }},
        {"preferences.json",
         [](const std::filesystem::path& folder, const std::string& text) {
             BrowserPreferences values;
             values.homepage = text;
             PreferencesStore(folder).setValues(values);
             return PreferencesStore(folder).values().homepage;
         }},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        EXPECT_EQ(c.roundTrip(dir.path(), text), text) << c.document;
    }
}
