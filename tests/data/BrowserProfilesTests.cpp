/*
 * Tests the profile catalogue kept in profiles.json under a data root. The built-in Default
 * profile has a fixed id and no file entry, and it always leads all(). Each create, rename or
 * select that changes something writes the file first and then emits catalogChanged. An Observer
 * reads the file and the names at each emission to prove that order, and profilesError turns each
 * refusal into its message. The tests cover name cleaning and uniqueness, selection, hand-edited
 * and unreadable catalogues, failed writes, and the display and row names shown for stored names.
 */
#include <gtest/gtest.h>

#include <functional>

#include "data/BrowserProfiles.h"
#include "platform/Json.h"
#include "support/Environment.h"

using platform::Uuid;
namespace fs = std::filesystem;

namespace {

// The built-in profile's fixed id, in the upper-case text the catalogue writes.
const std::string primaryText = "132E0791-031B-4421-872E-D55242161CC0";
const std::string workText = "11111111-2222-3333-4444-555555555555";
const std::string homeText = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
// These texts are well-formed, so dereferencing the parsed ids is sound.
const Uuid workID = *Uuid::parse(workText);
const Uuid homeID = *Uuid::parse(homeText);
// An id that the rename and select tests never list, used for the not-found paths.
const Uuid strangerID = *Uuid::parse("99999999-8888-7777-6666-555555555555");

// The catalogue's refusal sentences. Each test compares them exactly.
const std::string invalidName = "Enter a profile name between 1 and 48 characters.";
const std::string takenName = "A profile with this name already exists.";
const std::string keepsName = "The default profile keeps its name.";
const std::string notFound = "This profile could not be found.";
const std::string unreadable =
    "The profile list could not be read. Restore profiles.json before changing profiles.";

// The catalogue's own error sentence, or "" when the action succeeds.
std::string profilesError(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.domain(), "VannicOstrel.Profiles");
        EXPECT_EQ(error.code(), 1);
        return error.message();
    }
    return "";
}

// Profile names in all() order, with the built-in profile first.
std::vector<std::string> names(const BrowserProfiles& profiles) {
    std::vector<std::string> out;
    for (const BrowserProfile& profile : profiles.all())
        out.push_back(profile.name);
    return out;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Counts emissions and records what an observer sees at that moment.
struct Observer {
    // The lambda captures only this, so it must reach the catalogue through this->profiles. The
    // constructor parameter is not captured.
    explicit Observer(BrowserProfiles& profiles) : profiles(profiles) {
        profiles.catalogChanged().connect([this] {
            ++emissions;
            fileAtEmission = testsupport::readFile(this->profiles.catalogFile());
            namesAtEmission = names(this->profiles);
        });
    }
    BrowserProfiles& profiles;
    int emissions = 0;
    std::string fileAtEmission;
    std::vector<std::string> namesAtEmission;
};

// Spaced out and with an unknown key, so any rewrite changes the bytes.
std::string handWritten(const std::string& selected) {
    return R"({ "additional": [ {"id": ")" + workText + R"(", "name": "Work"}, {"id": ")" + homeText +
           R"(", "name": "Home"} ], "selected": ")" + selected + R"(", "sync": true })";
}

} // namespace

// The built-in profile's id and name never change. Profile equality compares names
// case-sensitively, even though uniqueness does not.
TEST(BrowserProfiles, BuiltInProfileIsFixed) {
    EXPECT_EQ(BrowserProfile::primaryID().string(), primaryText);
    EXPECT_EQ(BrowserProfile::primary().id, BrowserProfile::primaryID());
    EXPECT_EQ(BrowserProfile::primary().name, "Default");
    EXPECT_NE((BrowserProfile{workID, "Work"}), (BrowserProfile{workID, "work"}));
}

// Opening a root that does not exist is not an error and creates nothing. The first write creates
// every missing directory.
TEST(BrowserProfiles, FirstLaunchThenFirstWriteCreatesTheDataDirectory) {
    testsupport::TempDir dir;
    fs::path root = dir / "not" / "yet";
    BrowserProfiles profiles(root);
    EXPECT_FALSE(profiles.readError());
    EXPECT_EQ(profiles.all(), std::vector<BrowserProfile>{BrowserProfile::primary()});
    EXPECT_EQ(profiles.selected(), BrowserProfile::primary());
    EXPECT_FALSE(fs::exists(root));

    Observer observer(profiles);
    // The name is trimmed of surrounding blanks and line breaks before it is stored.
    BrowserProfile work = profiles.create(" Work\n");
    EXPECT_EQ(work.name, "Work");
    EXPECT_NE(work.id, BrowserProfile::primaryID());
    EXPECT_EQ(profiles.selected(), BrowserProfile::primary()); // creating does not select
    // The written form is compact. It lists only additional profiles and names the selected id,
    // which here is still the built-in one.
    std::string expected = R"({"additional":[{"id":")" + work.id.string() +
                           R"(","name":"Work"}],"selected":")" + primaryText + R"("})";
    EXPECT_EQ(testsupport::readFile(root / "profiles.json"), expected);
    // Observers are told once the document is written and the catalogue shows the change.
    EXPECT_EQ(observer.emissions, 1);
    EXPECT_EQ(observer.fileAtEmission, expected);
    EXPECT_EQ(observer.namesAtEmission, (std::vector<std::string>{"Default", "Work"}));

    // Creating Home and then selecting it emits once each, for 1 + 1 + 1 = 3 emissions.
    BrowserProfile home = profiles.create("Home");
    profiles.select(home.id);
    EXPECT_EQ(profiles.selected(), home);
    EXPECT_EQ(observer.emissions, 3);

    // A second catalogue on the same root reads back the same list and selection.
    BrowserProfiles reopened(root);
    EXPECT_FALSE(reopened.readError());
    EXPECT_EQ(reopened.all(), profiles.all());
    EXPECT_EQ(reopened.selected(), home);
}

// The built-in profile lives at the root itself. Each other profile lives under Profiles/<id> with
// the id in upper case, and that path can be named even for an id the catalogue does not list.
TEST(BrowserProfiles, ProfileDirectories) {
    testsupport::TempDir dir;
    // Identifiers written in lower case by hand still name the upper-case folder.
    testsupport::writeFile(
        dir / "profiles.json",
        R"({"additional":[{"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","name":"Home"}],"selected":")" +
            primaryText + R"("})");
    BrowserProfiles profiles(dir.path());
    ASSERT_EQ(profiles.all().size(), 2u);
    EXPECT_EQ(profiles.directory(BrowserProfile::primary()), dir.path());
    EXPECT_EQ(profiles.directory(profiles.all()[1]), dir.path() / "Profiles" / homeText);
    EXPECT_EQ(profiles.directory(BrowserProfile{strangerID, "x"}),
              dir.path() / "Profiles" / "99999999-8888-7777-6666-555555555555");
    EXPECT_FALSE(fs::exists(dir / "Profiles")); // naming the folder creates nothing
}

// One proposed name, and either the name stored on success or the refusal sentence.
struct NameCase {
    const char* label;
    std::string proposed;
    std::string stored; // the name kept on success
    std::string error;  // the sentence on failure
};

// Lets gtest print a parameter as its label instead of its bytes.
inline void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class ProfileNames : public testing::TestWithParam<NameCase> {};

// Creates one profile beside Work, Straße and Café. Success must add it last, emit once and
// persist. A refusal must change nothing, emit nothing and leave the file's bytes as they were.
TEST_P(ProfileNames, AreCleanedAndChecked) {
    const NameCase& c = GetParam();
    testsupport::TempDir dir;
    // "Café" with a precomposed é; "Straße" folds to "strasse".
    const std::string document =
        R"({"additional":[{"id":")" + workText + R"(","name":"Work"},{"id":")" + homeText +
        R"(","name":"Straße"},{"id":"99999999-8888-7777-6666-555555555555","name":"Caf)" + "\u00E9" +
        R"("}],"selected":")" + primaryText + R"("})";
    testsupport::writeFile(dir / "profiles.json", document);
    BrowserProfiles profiles(dir.path());
    Observer observer(profiles);
    // A snapshot to compare with after a refused create.
    const auto before = profiles.all();

    BrowserProfile created;
    std::string error = profilesError([&] { created = profiles.create(c.proposed); });
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
        EXPECT_EQ(created.name, c.stored);
        EXPECT_EQ(observer.emissions, 1);
        BrowserProfiles reopened(dir.path());
        ASSERT_EQ(reopened.all().size(), before.size() + 1);
        EXPECT_EQ(reopened.all().back(), created);
    } else {
        EXPECT_EQ(profiles.all(), before);
        EXPECT_EQ(observer.emissions, 0);
        EXPECT_EQ(testsupport::readFile(dir / "profiles.json"), document);
    }
}

// Blanks, including no-break, ideographic and line-separator spaces, are trimmed only at the ends.
// Length is counted in user-perceived characters: 48 of e plus a combining accent pass at 96 code
// points, and 49 characters fail. Control, format and direction characters inside a name are
// refused, and that includes the zero-width joiner inside a joined emoji. Uniqueness ignores case,
// canonical equivalence and full folding, so STRASSE matches Straße. Invalid UTF-8 is replaced
// with U+FFFD rather than refused.
INSTANTIATE_TEST_SUITE_P(
    Proposals, ProfileNames,
    testing::Values(NameCase{"TrimmedOfBlanksAndBreaks", " \t Travel \r\n", "Travel", ""},
                    NameCase{"TrimmedOfWideSpaces", "\u00A0Travel\u3000\u2028", "Travel", ""},
                    NameCase{"InnerSpacesKept", "My  Travel", "My  Travel", ""},
                    NameCase{"FortyEightCharacters", std::string(48, 'a'), std::string(48, 'a'), ""},
                    NameCase{"FortyNineCharacters", std::string(49, 'a'), "", invalidName},
                    NameCase{"CombiningMarksCountOnce", repeated("e\u0301", 48), repeated("e\u0301", 48), ""},
                    NameCase{"EmojiCountOnce", repeated("👍🏽", 48), repeated("👍🏽", 48), ""},
                    NameCase{"FortyNineEmoji", repeated("😀", 49), "", invalidName},
                    NameCase{"JoinedEmojiHoldsAFormatCharacter", "👩\u200D💻", "", invalidName},
                    NameCase{"TabInside", "My\tTravel", "", invalidName},
                    NameCase{"LineBreakInside", "My\nTravel", "", invalidName},
                    NameCase{"DeleteInside", "My\x7FTravel", "", invalidName},
                    NameCase{"DirectionMarkInside", "My\u200FTravel", "", invalidName},
                    NameCase{"Empty", "", "", invalidName},
                    NameCase{"BlanksOnly", " \n\t\u00A0 ", "", invalidName},
                    NameCase{"BuiltInInOtherCase", "dEFAULT", "", takenName},
                    NameCase{"ExistingInOtherCase", "  WORK ", "", takenName},
                    NameCase{"CanonicallyEquivalent", "cafe\u0301", "", takenName},
                    NameCase{"FullCaseFolding", "STRASSE", "", takenName},
                    NameCase{"InvalidBytesReplaced", "Bad \xC3\x28", "Bad \uFFFD(", ""}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// One rename attempt, the expected refusal sentence, and the names expected afterwards.
struct RenameCase {
    const char* label;
    Uuid target;
    std::string proposed;
    std::string error;
    std::vector<std::string> namesAfter;
};

inline void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.label;
}

class ProfileRenames : public testing::TestWithParam<RenameCase> {};

// The catalogue opens with Work selected. A rename never changes the selection, whether it
// succeeds or fails.
TEST_P(ProfileRenames, ChangeOnlyAdditionalProfiles) {
    const RenameCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string document = handWritten(workText);
    testsupport::writeFile(dir / "profiles.json", document);
    BrowserProfiles profiles(dir.path());
    Observer observer(profiles);

    EXPECT_EQ(profilesError([&] { profiles.rename(c.target, c.proposed); }), c.error);
    EXPECT_EQ(names(profiles), c.namesAfter);
    EXPECT_EQ(profiles.selected().id, workID);
    if (c.error.empty()) {
        // Written even when the name did not change.
        EXPECT_EQ(observer.emissions, 1);
        // The bytes differ from the spaced hand-written file, which shows the catalogue rewrote
        // it.
        EXPECT_NE(testsupport::readFile(dir / "profiles.json"), document);
        EXPECT_EQ(names(BrowserProfiles(dir.path())), c.namesAfter);
    } else {
        EXPECT_EQ(observer.emissions, 0);
        EXPECT_EQ(testsupport::readFile(dir / "profiles.json"), document);
    }
}

// The name check skips the profile being renamed, so Work may become WORK, or keep its own name.
// The built-in profile and an unknown id are both refused with keepsName before the proposed name
// is checked, which is why an empty name still gets that sentence.
INSTANTIATE_TEST_SUITE_P(
    Renames, ProfileRenames,
    testing::Values(
        RenameCase{"OwnNameInOtherCase", workID, "WORK", "", {"Default", "WORK", "Home"}},
        RenameCase{"SameName", workID, "Work", "", {"Default", "Work", "Home"}},
        RenameCase{"Trimmed", homeID, "  Family\n", "", {"Default", "Work", "Family"}},
        RenameCase{"AnotherProfilesName", workID, "home", takenName, {"Default", "Work", "Home"}},
        RenameCase{"BuiltInName", homeID, "Default", takenName, {"Default", "Work", "Home"}},
        RenameCase{"InvalidName", workID, " ", invalidName, {"Default", "Work", "Home"}},
        RenameCase{
            "BuiltInProfile", BrowserProfile::primaryID(), "Mine", keepsName, {"Default", "Work", "Home"}},
        RenameCase{"BuiltInProfileWithInvalidName",
                   BrowserProfile::primaryID(),
                   "",
                   keepsName,
                   {"Default", "Work", "Home"}},
        RenameCase{"UnknownProfile", strangerID, "Mine", keepsName, {"Default", "Work", "Home"}}),
    [](const testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.label); });

// Selecting writes the new id and emits once. Selecting the current profile or an unknown one
// neither writes nor emits.
TEST(BrowserProfiles, Selecting) {
    testsupport::TempDir dir;
    const std::string document = handWritten(workText);
    testsupport::writeFile(dir / "profiles.json", document);
    BrowserProfiles profiles(dir.path());
    Observer observer(profiles);
    ASSERT_EQ(profiles.selected().id, workID);

    // The selected one again, or an unknown one: nothing written, nothing published.
    EXPECT_EQ(profilesError([&] { profiles.select(workID); }), "");
    EXPECT_EQ(profilesError([&] { profiles.select(strangerID); }), notFound);
    EXPECT_EQ(testsupport::readFile(dir / "profiles.json"), document);
    EXPECT_EQ(observer.emissions, 0);
    EXPECT_EQ(profiles.selected().id, workID);

    // Two real changes, Home and then the built-in profile, make exactly two emissions. Each
    // selection is readable from the file and from a catalogue reopened on it.
    for (const Uuid& id : {homeID, BrowserProfile::primaryID()}) {
        profiles.select(id);
        EXPECT_EQ(profiles.selected().id, id);
        EXPECT_EQ(platform::parseJson(testsupport::readFile(dir / "profiles.json"))["selected"], id.string());
        EXPECT_EQ(BrowserProfiles(dir.path()).selected().id, id);
    }
    EXPECT_EQ(observer.emissions, 2);
}

// A selected id that matches no profile shows as the built-in profile, yet the catalogue keeps
// that id in the file through other writes.
TEST(BrowserProfiles, UnknownSelectedIdentifierShowsTheBuiltInProfileAndIsKept) {
    testsupport::TempDir dir;
    const std::string stranger = strangerID.string();
    testsupport::writeFile(dir / "profiles.json", handWritten(stranger));
    BrowserProfiles profiles(dir.path());
    EXPECT_EQ(profiles.selected(), BrowserProfile::primary());

    profiles.create("Travel");
    EXPECT_EQ(platform::parseJson(testsupport::readFile(dir / "profiles.json"))["selected"], stranger);
    // It is not the built-in id, so selecting the built-in profile writes it.
    profiles.select(BrowserProfile::primaryID());
    EXPECT_EQ(platform::parseJson(testsupport::readFile(dir / "profiles.json"))["selected"], primaryText);
}

// When entries repeat an id, only the first is kept. An entry using the built-in id, even written
// in lower case, is dropped, and unknown keys are ignored. None of this causes a write on opening.
TEST(BrowserProfiles, HandEditedCatalogueListsEachProfileOnce) {
    testsupport::TempDir dir;
    const std::string document =
        R"({"additional":[{"id":"11111111-2222-3333-4444-555555555555","name":"Work"},)"
        R"({"id":"11111111-2222-3333-4444-555555555555","name":"Work again"},)"
        R"({"id":"132e0791-031b-4421-872e-d55242161cc0","name":"Fake default"},)"
        R"({"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","name":"Home","colour":"red"}],)"
        R"("selected":"11111111-2222-3333-4444-555555555555"})";
    testsupport::writeFile(dir / "profiles.json", document);
    BrowserProfiles profiles(dir.path());
    EXPECT_FALSE(profiles.readError());
    EXPECT_EQ(profiles.all(),
              (std::vector<BrowserProfile>{BrowserProfile::primary(), {workID, "Work"}, {homeID, "Home"}}));
    EXPECT_EQ(profiles.selected(), (BrowserProfile{workID, "Work"}));
    EXPECT_EQ(testsupport::readFile(dir / "profiles.json"), document); // opening rewrites nothing

    // The next write lists each profile once, with ids in upper case and without the unknown key
    // or the dropped entries.
    profiles.select(homeID);
    EXPECT_EQ(testsupport::readFile(dir / "profiles.json"),
              R"({"additional":[{"id":")" + workText + R"(","name":"Work"},{"id":")" + homeText +
                  R"(","name":"Home"}],"selected":")" + homeText + R"("})");
}

// What stands at "profiles.json".
enum class Standing { bytes, folder, linkToAMissingFile };

// Either the bytes to write, or another kind of thing to place at profiles.json.
struct UnreadableCase {
    const char* label;
    std::string document; // the file's bytes, for Standing::bytes
    Standing standing = Standing::bytes;
};

inline void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.label;
}

class UnreadableCatalogue : public testing::TestWithParam<UnreadableCase> {};

// A catalogue that cannot be read shows only the built-in profile and refuses every change that
// would write. Blank names are still rejected with invalidName first, a rename of any id gets
// keepsName, and an unknown select gets notFound. Selecting the built-in profile succeeds because
// it is already selected.
TEST_P(UnreadableCatalogue, IsReadOnlyAndNeverRewritten) {
    const UnreadableCase& c = GetParam();
    testsupport::TempDir dir;
    fs::path file = dir / "profiles.json";
    // The file a link names, on a disk that is not there now.
    fs::path gone = dir / "unmounted" / "profiles.json";
    switch (c.standing) {
    case Standing::bytes:
        testsupport::writeFile(file, c.document);
        break;
    case Standing::folder:
        // A directory, with content, standing at the file's path.
        fs::create_directories(file / "inside");
        break;
    case Standing::linkToAMissingFile:
        // The link is named profiles.json and points at gone, which does not exist.
        fs::create_symlink(gone, file);
        break;
    }

    BrowserProfiles profiles(dir.path());
    Observer observer(profiles);
    EXPECT_TRUE(profiles.readError());
    EXPECT_EQ(profiles.all(), std::vector<BrowserProfile>{BrowserProfile::primary()});
    EXPECT_EQ(profiles.selected(), BrowserProfile::primary());

    EXPECT_EQ(profilesError([&] { profiles.create(" \t"); }), invalidName); // validation comes first
    EXPECT_EQ(profilesError([&] { profiles.create("Travel"); }), unreadable);
    EXPECT_EQ(profilesError([&] { profiles.rename(workID, "Travel"); }), keepsName);
    EXPECT_EQ(profilesError([&] { profiles.select(workID); }), notFound);
    EXPECT_EQ(profilesError([&] { profiles.select(BrowserProfile::primaryID()); }), "");
    EXPECT_EQ(profiles.all(), std::vector<BrowserProfile>{BrowserProfile::primary()});
    EXPECT_EQ(observer.emissions, 0);
    switch (c.standing) {
    case Standing::bytes:
        EXPECT_EQ(testsupport::readFile(file), c.document);
        break;
    case Standing::folder:
        EXPECT_TRUE(fs::is_directory(file / "inside"));
        break;
    case Standing::linkToAMissingFile:
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file), gone);
        break;
    }
    // The data directory still holds only the original entry, so nothing was written beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Any malformed part makes the whole catalogue unreadable rather than dropping that entry. That
// covers a missing or null key, a selected value or id that is not a UUID (a path-like id
// included), a name that is not a string, and invalid UTF-8 in a stored name. By contrast, create
// replaces invalid bytes.
INSTANTIATE_TEST_SUITE_P(
    Documents, UnreadableCatalogue,
    testing::Values(
        UnreadableCase{"NotJson", R"({"additional":[)"}, UnreadableCase{"EmptyFile", ""},
        UnreadableCase{"NotAnObject", "[]"},
        UnreadableCase{"MissingSelected", R"({"additional":[{"id":")" + workText + R"(","name":"Work"}]})"},
        UnreadableCase{"MissingAdditional", R"({"selected":")" + primaryText + R"("})"},
        UnreadableCase{"NullSelected", R"({"additional":[],"selected":null})"},
        UnreadableCase{"SelectedNotUuid", R"({"additional":[],"selected":"Default"})"},
        UnreadableCase{"IdIsAPath", R"({"additional":[{"id":"../../elsewhere","name":"Work"}],"selected":")" +
                                        primaryText + R"("})"},
        UnreadableCase{"MissingName", R"({"additional":[{"id":")" + workText + R"("}],"selected":")" +
                                          primaryText + R"("})"},
        UnreadableCase{"NameNotAString", R"({"additional":[{"id":")" + workText +
                                             R"(","name":7}],"selected":")" + primaryText + R"("})"},
        UnreadableCase{"InvalidUTF8", R"({"additional":[{"id":")" + workText +
                                          "\",\"name\":\"W\xFFrk\"}],\"selected\":\"" + primaryText +
                                          R"("})"},
        UnreadableCase{"FolderInsteadOfFile", "", Standing::folder},
        UnreadableCase{"LinkToAMissingFile", "", Standing::linkToAMissingFile}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.label); });

// The data root lies below a regular file, so it cannot be created. Reading there reports no
// error.
TEST(BrowserProfiles, FailedWriteChangesNothing) {
    testsupport::TempDir dir;
    // A file standing where the data directory must be created.
    testsupport::writeFile(dir / "file", "x");
    // The catalogue's path runs through the regular file written above.
    BrowserProfiles profiles(dir / "file" / "data");
    EXPECT_FALSE(profiles.readError());
    Observer observer(profiles);
    try {
        profiles.create("Travel");
        ADD_FAILURE() << "the write cannot succeed";
    } catch (const platform::Error& error) {
        // A write failure surfaces as the file system's own error with a message, not as one of
        // the catalogue's sentences.
        EXPECT_NE(error.domain(), "VannicOstrel.Profiles"); // the file system's own error
        EXPECT_FALSE(error.message().empty());
    }
    // After the failed write, the list, the emissions and the blocking file are all as before.
    EXPECT_EQ(profiles.all(), std::vector<BrowserProfile>{BrowserProfile::primary()});
    EXPECT_EQ(observer.emissions, 0);
    EXPECT_EQ(testsupport::readFile(dir / "file"), "x");
}

// profileDisplayName keeps markup and ordinary text but swaps U+FFFD for each control character
// (C0 or C1), direction override, zero-width character and invalid byte. A trailing line break is
// replaced, not trimmed.
TEST(BrowserProfiles, DisplayNamesReplaceWhatCreatingRefuses) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Work", "Work"},
        {"Caf\u00E9 & <b>Ops</b>", "Caf\u00E9 & <b>Ops</b>"},
        {"Work\tPlace", "Work\uFFFDPlace"},
        {"Line\nbreak\r", "Line\uFFFDbreak\uFFFD"},
        {std::string("nul\0inside", 10), "nul\uFFFDinside"},
        {"bell\u0007 and C1 \u0085", "bell\uFFFD and C1 \uFFFD"},
        // A direction override would turn the rest of a window title around.
        {"evil\u202Etxt.exe", "evil\uFFFDtxt.exe"},
        {"zero\u200Bwidth", "zero\uFFFDwidth"},
        {"broken \xFF byte", "broken \uFFFD byte"},
        {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(profileDisplayName(stored), shown) << stored;
}

// profileRowNames numbers each later name that matches an earlier one, comparing as creating does
// after the display replacement. A number is skipped when another row already shows that text. In
// "Work", "Work", "Work (2)", the second row would be "Work (2)", which the third row already
// shows, so it becomes "Work (3)".
TEST(BrowserProfiles, RowNamesTellEqualNamesApartByPosition) {
    auto rows = [](std::vector<std::string> names) {
        std::vector<BrowserProfile> profiles;
        for (std::string& name : names)
            profiles.push_back({Uuid::random(), std::move(name)});
        return profileRowNames(profiles);
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(rows({"Default", "Work", "Home"}), (Names{"Default", "Work", "Home"}));
    EXPECT_EQ(rows({"Default", "Default"}), (Names{"Default", "Default (2)"}));
    // The same name as creating compares it: case and canonical equivalence.
    EXPECT_EQ(rows({"Work", "work", "WORK"}), (Names{"Work", "work (2)", "WORK (3)"}));
    EXPECT_EQ(rows({"Caf\u00E9", "Cafe\u0301"}), (Names{"Caf\u00E9", "Cafe\u0301 (2)"}));
    // Names that differ only in what is replaced look the same, so they are numbered too.
    EXPECT_EQ(rows({"A\u0001", "A\u0002"}), (Names{"A\uFFFD", "A\uFFFD (2)"}));
    // A number never gives a row the name another row has.
    EXPECT_EQ(rows({"Work", "Work", "Work (2)"}), (Names{"Work", "Work (3)", "Work (2)"}));
    EXPECT_EQ(rows({"Work (2)", "Work", "Work"}), (Names{"Work (2)", "Work", "Work (3)"}));
}
