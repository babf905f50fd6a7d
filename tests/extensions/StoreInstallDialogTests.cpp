// The store dialog's rules: what fills its field and where the text leads.
#include <gtest/gtest.h>

#include "extensions/StoreInstallDialog.h"

namespace {
using Kind = StoreInstallDialog::Decision::Kind;
// A well-formed lower-case id other than the password extension's, so it takes the ordinary
// install path.
constexpr const char* id = "abcdefghijklmnopabcdefghijklmnop";
constexpr const char* passwordsID = "pejdijmoenmkgeppbflobdenhhabjlaj";
} // namespace

// prefill copies the tab's address unchanged, query and fragment included, only for a store
// listing; a port, plain HTTP, another site or no tab leaves the field empty.
TEST(StoreInstallDialog, TheFieldStartsWithTheActiveTabsAddressOnlyOnAListing) {
    const std::string listing = std::string("https://chromewebstore.google.com/detail/some-slug/") + id;
    struct Case {
        std::optional<std::string> address;
        std::string filled;
    };
    for (const Case& c : std::vector<Case>{
             {listing, listing},
             {listing + "?hl=en#reviews", listing + "?hl=en#reviews"},
             {std::string("https://chrome.google.com/webstore/detail/") + id,
              std::string("https://chrome.google.com/webstore/detail/") + id},
             {std::string("https://chromewebstore.google.com:8443/detail/") + id, ""},
             {std::string("http://chromewebstore.google.com/detail/") + id, ""},
             {"https://example.com/", ""},
             {std::nullopt, ""},
         }) {
        auto url = c.address ? platform::Url::parse(*c.address) : std::nullopt;
        EXPECT_EQ(StoreInstallDialog::prefill(url), c.filled) << c.address.value_or("(no tab)");
    }
}

// decide parses the text as the store id parser does, then picks a kind: alreadyInstalled when an
// entry has that id, passwords for the password extension's id, install otherwise, and invalid
// with an empty id when nothing parses.
TEST(StoreInstallDialog, TextLeadsToAnInstallTheiCloudPasswordsInstallOrAnAlert) {
    std::vector<ExtensionEntry> none;
    std::vector<ExtensionEntry> installed = {{id, "/p/x.crx", "d", true, true, std::nullopt}};
    struct Case {
        std::string text;
        const std::vector<ExtensionEntry>* entries;
        StoreInstallDialog::Decision decision;
    };
    const std::vector<Case> cases = {
        {std::string(" \t") + id + "\n", &none, {Kind::install, id}},
        {std::string("https://chromewebstore.google.com/detail/") + id, &none, {Kind::install, id}},
        {std::string("https://CHROMEWEBSTORE.google.com/detail/slug/") + id, &none, {Kind::install, id}},
        {id, &installed, {Kind::alreadyInstalled, id}},
        {passwordsID, &none, {Kind::passwords, passwordsID}},
        {std::string("https://chrome.google.com/webstore/detail/x/") + passwordsID,
         &none,
         {Kind::passwords, passwordsID}},
        {"", &none, {Kind::invalid, ""}},
        {"ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", &none, {Kind::invalid, ""}},
        {std::string("https://chromewebstore.google.com/detail/a/b/") + id, &none, {Kind::invalid, ""}},
        {std::string("https://example.com/detail/") + id, &none, {Kind::invalid, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreInstallDialog::decide(c.text, *c.entries), c.decision) << c.text;

    // An installed iCloud Passwords extension is "already installed", not asked again.
    std::vector<ExtensionEntry> passwords = {
        {passwordsID, "/p/iCloud Passwords.zip", "d", true, std::nullopt, std::nullopt}};
    EXPECT_EQ(StoreInstallDialog::decide(passwordsID, passwords).kind, Kind::alreadyInstalled);
}
