// The shortcut that record takes for plain addresses and titles must give what the URL
// parser and the full title rules give, for every input: tables of awkward addresses and
// titles, and seeded random mixes of their pieces.
#include <gtest/gtest.h>

#include <random>

#include "data/ImportReaders.h"

namespace {

// Folds a record into one string so a single EXPECT_EQ compares refusal and all three fields at
// once: nullopt gives "refused", and any record gives its title, url and visitedAt joined by " |
// ".
std::string describe(const std::optional<PageRecord>& entry) {
    if (!entry)
        return "refused";
    return entry->title + " | " + entry->url + " | " + std::to_string(entry->visitedAt);
}

// Calls the shortcut and the parsing path with the same address, title and time 5 and compares
// their described forms. On a mismatch it prints the address and title, with "(none)" standing for
// a missing title.
void expectSameRecord(const std::string& address, const std::optional<std::string>& title) {
    EXPECT_EQ(describe(BrowserImporter::record(address, title, 5)),
              describe(BrowserImporter::recordByParsing(address, title, 5)))
        << address << " / " << (title ? *title : "(none)");
}

// The shortcut reads hosts and what follows them sixteen bytes at a time: long ones with
// an odd byte at every offset, and hosts of every length that end the address.
TEST(ImportRecord, ShortcutAgreesWithTheParserOnLongHostsAndPaths) {
    // With at running from 0 to 39, the run of 'h' before the odd piece covers zero, one and two
    // full sixteen-byte reads plus a remainder. The odd piece therefore lands at every position
    // inside a read.
    for (std::size_t at = 0; at < 40; ++at)
        for (std::string odd : {"%", "%4", "%41", ":", "@", " ", "\x7F", "\xC3\xA9", "A", "_", "~", "/", "?",
                                "#", ",", "`", "{", "[", "^"}) {
            // The 20 bytes of 'k' after the odd piece keep the host going, so the read has to
            // handle the piece in mid-host rather than at its end.
            expectSameRecord("https://" + std::string(at, 'h') + odd + std::string(20, 'k') + ".example/",
                             "T");
            expectSameRecord("http://" + std::string(at, 'h'), "T");
            // Here the odd piece is the last byte of the address.
            expectSameRecord("https://" + std::string(at, 'h') + odd, "T");
            // Same sweep in the path after a fixed host, so the piece sits at every offset of the
            // path reads.
            expectSameRecord(
                "https://long-host-name.example/" + std::string(at, 'p') + odd + std::string(20, 'q'), "T");
        }
}

// Crosses each address with each title, so every title rule is checked against every address
// shape.
TEST(ImportRecord, ShortcutAgreesWithTheParserOnAwkwardAddresses) {
    // The last entry passes an explicit length of 20: 8 for the scheme, 9 for the host, then the
    // slash, the NUL and the 'x'. Without it, std::string would stop at the NUL.
    const std::vector<std::string> addresses = {
        "https://a.example/",
        "http://a.example",
        "HTTPS://A.Example/Path?Q=1#F",
        "hTtP://a.example?q",
        "https://a.example#frag",
        "https://a_b.example/",
        "https://-a.example./x",
        "https://127.0.0.1/",
        "https://999.1.1.1/",
        "https://1password.example/",
        "https://0x7f.0.0.1/",
        "https://a.example:443/",
        "https://a.example:/",
        "https://a.example:99999/",
        "https://a.example:x/",
        "https://[::1]/",
        "https://[::1]:8080/",
        "https://[zz]/",
        "https://user@a.example/",
        "https://@a.example/",
        "https://a.example@/",
        "https://a.example;x/",
        "https://a.example/;x",
        "https://a.example/@x:y",
        "https://a%2Eexample/",
        "https://%31%32%37.0.0.1/",
        "https://a.example/%zz%",
        "https://a.example/%4",
        "https://a.example/%41%2F%25%20%00%ff%C3%A9",
        "https://a.example/?q=%00#%00",
        "https://a.example/#%e9",
        "https://a.example/#%",
        "https://a.example/\xC3\xA9",
        "https://\xC3\xA9.example/",
        "https://xn--caf-dma.example/",
        "https://a.example/ space",
        "https://a.example/\t",
        "https://a.example/\x7F",
        "https:/a.example/",
        "http://a",
        "HTTP://a.example",
        "http:/\x0F/a.example/",
        "https:a.example",
        "https://",
        "https:///x",
        "https://?q",
        "https://#f",
        "http//a.example/",
        "httpx://a.example/",
        "htt://a.example/",
        "ftp://a.example/",
        "javascript://a.example/%0Aalert(1)",
        "https://a.example/\\x",
        "https://a\\b.example/",
        "https://a.example/\"<>^`{|}",
        "https://a!$&'()*+,=.example/",
        "https://a~b.example/",
        "",
        "https",
        std::string("https://a.example/\0x", 20),
    };
    // nullopt and an empty string are separate cases, and the lengths 512 and 513 sit on either
    // side of one value. Literals split before "b" keep a hex escape from swallowing the letter.
    // Entries with NULs pass their length: "a", NUL, two bytes and "b" make 5.
    const std::vector<std::optional<std::string>> titles = {
        std::nullopt,
        std::string(),
        std::string("Plain"),
        std::string(" Padded "),
        std::string("Caf\xC3\xA9"),
        std::string("\xC3\xA9t\xC3\xA9"),
        std::string("x\xE3\x80\x80"),
        std::string("\xC2\xA0x"),
        std::string("a\xC0\xAF"
                    "b"),
        std::string("a\0\xC3\xA9"
                    "b",
                    5),
        std::string("a\0b", 3),
        std::string(512, 'x'),
        std::string(513, 'x'),
        "x" + std::string(300, '\0') + std::string("\xC3\xA9", 2) + std::string(300, 'y'),
        [] {
            // Gives 1 + 300 × 2 + 1 = 602 bytes, made mostly of two-byte sequences.
            std::string s = "x";
            for (int i = 0; i < 300; ++i)
                s += "\xC3\xA9";
            return s + "x";
        }(),
        [] {
            // Gives 1 + 200 × 4 = 801 bytes: each group is one letter followed by a three-byte
            // sequence.
            std::string s = "e";
            for (int i = 0; i < 200; ++i)
                s += "e\xCC\x81";
            return s;
        }(),
    };
    // Every pair is checked, including nullopt titles, which the random test never produces.
    for (const std::string& address : addresses)
        for (const auto& title : titles)
            expectSameRecord(address, title);
}

TEST(ImportRecord, ShortcutAgreesWithTheParserOnRandomMixes) {
    const std::vector<std::string> pieces = {
        "http", "https", "HTTP",    "://",  ":", "/",  "//",       "?", "#", "@", ";",
        "%",    "%41",   "%2e",     "[",    "]", ".",  "-",        "_", "~", "a", "Z",
        "0",    "9",     "example", "8080", " ", "\t", "\xC3\xA9", "!", "&", "=", "+",
    };
    // The fixed seed makes every run draw the same 20000 mixes, so a failure repeats exactly.
    std::mt19937 random(31);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Addresses take 1 to 12 pieces. Titles use size / 3, which gives 0 to 4 pieces, so some
    // titles are empty strings but never nullopt.
    std::uniform_int_distribution<int> size(1, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string address = round % 2 ? "https://" : "";
        for (int n = size(random); n > 0; --n)
            address += pieces[pick(random)];
        std::string title;
        for (int n = size(random) / 3; n > 0; --n)
            title += pieces[pick(random)];
        expectSameRecord(address, title);
        // Stops at the first mismatch so one fault does not print thousands of reports.
        if (HasFailure())
            break;
    }
}

} // namespace
