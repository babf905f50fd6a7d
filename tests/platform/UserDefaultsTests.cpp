/*
 * Tests the UserDefaults store, where the standard suite and each named suite keep their values in
 * a JSON document of their own under the config folder. A write through one object is seen at once
 * through another object of the same suite, and removing a key clears it from that suite only.
 * Byte strings written with setData come back unchanged, while values not stored that way read as
 * no data. An unparseable document reads as empty and is copied aside before the first write, and
 * a write that cannot create the folder throws platform::Error.
 */
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/Environment.h"

using namespace platform;

namespace {
// Each test starts from no stored suites at all.
class UserDefaultsTest : public testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(UserDefaults::folder()); }
};
} // namespace

TEST_F(UserDefaultsTest, SuitesAreDocumentsOfTheirOwnUnderTheConfigFolder) {
    auto standard = UserDefaults::standard();
    auto profile =
        UserDefaults::suite("com.vannicostrel.Browser.profile.6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    // Both handles must exist before their documents and values are checked; a null suite here
    // would make every later line fail.
    ASSERT_TRUE(standard && profile);
    EXPECT_EQ(standard->documentPath(),
              userConfigDirectory() / "com.vannicostrel.Browser" / "com.vannicostrel.Browser.json");
    EXPECT_FALSE(standard->value("k"));

    standard->setValue("k", "standard");
    profile->setValue("k", 7);
    EXPECT_EQ(standard->value("k"), Json("standard"));
    EXPECT_EQ(profile->value("k"), Json(7));
    // Another object of the same suite sees the write at once.
    EXPECT_EQ(UserDefaults::standard()->value("k"), Json("standard"));

    profile->removeValue("k");
    EXPECT_FALSE(profile->value("k"));
    EXPECT_EQ(standard->value("k"), Json("standard"));

    // Each name here is refused: empty, a bare dot or dot-dot, or one holding a slash, so no suite
    // name reaches outside its own folder.
    for (const char* bad : {"", ".", "..", "a/b", "../escape"})
        EXPECT_FALSE(UserDefaults::suite(bad)) << bad;
    // The length of 3 keeps the embedded NUL in the string; built from a plain C string it would
    // stop at the NUL and test only "a".
    EXPECT_FALSE(UserDefaults::suite(std::string("a\0b", 3)));
}

TEST_F(UserDefaultsTest, ByteStringsSurviveAnyContentAndOtherValuesAreNoData) {
    auto defaults = UserDefaults::standard();
    std::string bytes("\0\xff[\"text\"]\n", 11);
    defaults->setData("bytes", bytes);
    EXPECT_EQ(defaults->data("bytes"), bytes);
    defaults->setData("empty", "");
    EXPECT_EQ(defaults->data("empty"), "");

    defaults->setValue("string", "W10=");
    defaults->setValue("lookalike", Json{{"data", "W10="}, {"more", 1}});
    defaults->setValue("badBase64", Json{{"data", "not base64!"}});
    // Each key ends up with no data: a plain string, a map with extra members, a map whose data
    // member does not decode, and a key never written.
    for (const char* key : {"string", "lookalike", "badBase64", "missing"})
        EXPECT_FALSE(defaults->data(key)) << key;
}

TEST_F(UserDefaultsTest, AnUnreadableDocumentIsKeptAsideBeforeTheFirstWrite) {
    auto defaults = UserDefaults::standard();
    testsupport::writeFile(defaults->documentPath(), "{\"k\": [1,");
    // The truncated JSON reads as a missing value rather than throwing.
    EXPECT_FALSE(defaults->value("k"));
    defaults->setValue("new", true);
    EXPECT_EQ(defaults->value("new"), Json(true));
    auto aside = defaults->documentPath();
    aside += ".unreadable";
    EXPECT_EQ(testsupport::readFile(aside), "{\"k\": [1,");

    // A file where the suites' folder must go: the write fails and says so.
    std::filesystem::remove_all(UserDefaults::folder());
    // A plain file now sits at the folder's path, so the next write cannot create the folder.
    testsupport::writeFile(UserDefaults::folder(), "");
    EXPECT_THROW(defaults->setValue("k", 1), platform::Error);
}
