#include <gtest/gtest.h>

#include "shell/ProfileButton.h"

TEST(ProfileButton, NamesOfFifteenCharactersOrMoreAreCutToThirteenAndAnEllipsis) {
    struct Case {
        std::string name, title;
    } cases[] = {
        {"", ""},
        {"Work", "Work"},
        {"Fourteen chars", "Fourteen chars"},
        {"Fifteen charsXY", "Fifteen chars…"},
        {"A much longer profile name", "A much longer…"},
        // Emoji with modifiers and joiners count as one character each.
        {"👩‍👩‍👧‍👦👍🏽abcdefghijkl", "👩‍👩‍👧‍👦👍🏽abcdefghijkl"},
        {"👩‍👩‍👧‍👦👍🏽abcdefghijklm", "👩‍👩‍👧‍👦👍🏽abcdefghijk…"},
        // A letter with combining marks is one character and is never split.
        {"e\u0301\u0302bcdefghijklmn", "e\u0301\u0302bcdefghijklmn"},
        {"abcdefghijkle\u0301\u0302op", "abcdefghijkle\u0301\u0302…"},
        {"🇩🇪🇫🇷🇯🇵🇧🇷🇨🇦🇮🇹🇪🇸🇬🇧🇺🇸🇲🇽🇦🇺🇳🇱🇸🇪🇳🇴🇫🇮", "🇩🇪🇫🇷🇯🇵🇧🇷🇨🇦🇮🇹🇪🇸🇬🇧🇺🇸🇲🇽🇦🇺🇳🇱🇸🇪…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileButtonTitle(c.name), c.title) << c.name;
}
