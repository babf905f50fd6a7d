/*
 * Exercises the platform layer's display-free pieces: UUIDs, URL parsing and display, origins,
 * path URLs, Unicode text helpers, JSON reading and writing, and document files. Several tests
 * compare against a reference built inside the test itself: `std::to_chars` for numbers and a
 * byte-by-byte escaping loop for strings. Those tests run over thousands of inputs from fixed-seed
 * generators, so a failure recurs on every run. The file tests use temporary folders and check
 * names, contents and permission bits on disk after each write, failure or cleanup.
 */
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <utility>

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/JsonWriter.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/Uuid.h"
#include "support/Environment.h"
#include "support/InterruptedWrite.h"

using namespace platform;

// Hex digits are accepted in either case and written uppercase, so two spellings of one UUID
// compare equal.
TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    auto lower = Uuid::parse("6f9619ff-8b86-d011-b42d-00cf4fc964ff");
    auto upper = Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->string(), "6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    // Refused: empty text, no hyphens, one digit short, a non-hex G, braces, and an underscore in
    // place of a hyphen.
    for (const char* bad : {"", "6F9619FF8B86D011B42D00CF4FC964FF", "6F9619FF-8B86-D011-B42D-00CF4FC964F",
                            "6F9619FF-8B86-D011-B42D-00CF4FC964FG", "{6F9619FF-8B86-D011-B42D-00CF4FC964}",
                            "6F9619FF-8B86-D011-B42D_00CF4FC964FF"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    EXPECT_NE(Uuid::random(), Uuid::random());
    // The text a random UUID writes must parse back.
    EXPECT_EQ(Uuid::parse(Uuid::random().string()).has_value(), true);
}

TEST(Url, KeepsTextAndSplitsComponents) {
    // `string()` returns the input verbatim (uppercase scheme, host case, percent escapes).
    // `scheme()` is lowercased, while the host, path and query keep their case and escapes
    // undecoded.
    auto url = Url::parse("HTTPS://user:pw@Example.com:8443/a%20b/c?q=1%2B2#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->string(), "HTTPS://user:pw@Example.com:8443/a%20b/c?q=1%2B2#frag");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host().value_or(""), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a%20b/c");
    EXPECT_EQ(url->query().value_or(""), "q=1%2B2");
    EXPECT_EQ(url->fragment().value_or(""), "frag");
    EXPECT_TRUE(url->hasCredentials());

    auto plain = Url::parse("about:blank");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scheme(), "about");
    EXPECT_FALSE(plain->host());
    EXPECT_FALSE(plain->hasCredentials());

    // Refused: empty text, no scheme, a bare path, a space in the host and a trailing newline.
    for (const char* bad : {"", "example.com", "/path/only", "http://exa mple.com/", "http://a.com/\n"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
}

TEST(Url, IsShownWithoutItsUserAndPassword) {
    // The third case has percent-encoded slashes in its user part, which do not end the authority,
    // so the displayed host is the one after the @. Schemes without an authority (mailto, file)
    // keep every @.
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw@host/", "https://host/"},
        {"https://user@host:8443/a?b#c", "https://host:8443/a?b#c"},
        {"http://www.bank.example.com%2Fsecure%2Flogin@evil.host/", "http://evil.host/"},
        // The host follows the last "@" before the path; one in the path or query stays.
        {"http://a@b@evil.host/x@y?z@w", "http://evil.host/x@y?z@w"},
        {"https://host/path@x", "https://host/path@x"},
        {"https://host?q=a@b", "https://host?q=a@b"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///tmp/a@b", "file:///tmp/a@b"},
    };
    for (const auto& [address, shown] : cases) {
        auto url = Url::parse(address);
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(url->withoutCredentials(), shown) << address;
        EXPECT_EQ(url->string(), address);
    }
}

TEST(Url, OriginIsTheOnePagesSee) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://Example.COM/a?b#c", "https://example.com"},
        {"https://example.com:443/", "https://example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"http://example.com:443/", "http://example.com:443"},
        {"https://user:pw@example.com:8443/", "https://example.com:8443"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"http://127.0.0.1:5000/", "http://127.0.0.1:5000"},
        {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/page.html",
         "chrome-extension://abcdefghijklmnopabcdefghijklmnop"},
        {"file:///tmp/a.html", "file://"},
        {"about:blank", "null"},
        {"data:text/html,x", "null"},
    };
    for (const auto& [address, origin] : cases) {
        auto url = Url::parse(address);
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(url->origin(), origin) << address;
    }
}

TEST(Url, FilePathsRoundTrip) {
    // `fromPath` percent-encodes the space and `filePath` decodes it back.
    auto url = Url::fromPath("/tmp/a folder/b.txt");
    EXPECT_TRUE(url.isFile());
    EXPECT_EQ(url.string(), "file:///tmp/a%20folder/b.txt");
    EXPECT_EQ(url.filePath(), "/tmp/a folder/b.txt");
    // Resolving against /a/b/c: the base folder is /a/b/, .. climbs to /a/, and x is appended with
    // its query.
    auto resolved = Url::resolve("../x?y", *Url::parse("https://h.example/a/b/c"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->string(), "https://h.example/a/x?y");
}

TEST(Text, TrimsCountsAndMapsCase) {
    // Trimming removes Unicode white space and line breaks at both ends (U+2028, no-break space,
    // ideographic space, CR LF), and all-space text becomes empty.
    EXPECT_EQ(trimmedWhitespaceAndNewlines(" \t\n\u2028 Hello world\u00A0\r\n\u3000"), "Hello world");
    EXPECT_EQ(trimmedWhitespaceAndNewlines("   "), "");
    // A family emoji and a decomposed é are one user-perceived character each.
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // The family joiner sequence counts as 1, e with combining acute as 1 and x as 1, giving 3; a
    // prefix of 2 keeps the first two whole.
    EXPECT_EQ(graphemeCount(family + "e\u0301x"), 3u);
    EXPECT_EQ(graphemePrefix(family + "e\u0301x", 2), family + "e\u0301");
    // Asking for more graphemes than exist returns the whole text.
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    // Case mapping is full Unicode: İ lowercases to i plus combining dot, and ß folds to ss.
    EXPECT_EQ(lowercased("ÄBC İ"), "äbc i\u0307");
    EXPECT_EQ(caseFolded("Straße"), "strasse");
    EXPECT_EQ(nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(validUTF8("ok\xFF!"), "ok\uFFFD!");
}

// White space and control characters are separate classes. Tab and U+0085 are both; U+3000 and
// U+2029 are white space only; U+0001, DEL and U+0081 are control only; a zero-width space and an
// invalid byte are neither.
TEST(Text, FindsWhiteSpaceAndControlCharactersAnywhere) {
    struct Case {
        const char* text;
        bool whitespace;
        bool control;
    };
    const Case cases[] = {
        {"plain-text.example", false, false},
        {"a b", true, false},
        {"a\u3000b", true, false},
        {"a\u2029b", true, false},
        {"a\tb", true, true},
        {"a\u0085b", true, true},
        {"a\x01"
         "b",
         false, true},
        {"a\x7F"
         "b",
         false, true},
        {"a\u0081b", false, true},
        {"a\u200Bb", false, false},
        {"\xFF", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsWhitespaceOrNewline(c.text), c.whitespace) << c.text;
        EXPECT_EQ(containsControlCharacter(c.text), c.control) << c.text;
    }
}

TEST(Json, CompactWriterKeepsOrderAndReplacesInvalidUTF8) {
    Json value = Json::object();
    value["zeta"] = 1;
    value["alpha"] = "a\xFFz";
    // Keys keep insertion order, so zeta is written before alpha, and the invalid byte becomes
    // U+FFFD.
    EXPECT_EQ(compactJson(value), "{\"zeta\":1,\"alpha\":\"a\uFFFDz\"}");
}

// NUL is valid UTF-8 and survives repair. In the last case C3 starts a two-byte sequence that NUL
// cuts short, so C3 alone becomes one U+FFFD while the NUL and ( stay.
TEST(Text, NulIsValidTextAndSurvivesRepair) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"\0"s, true, "\0"s},
        {"a\0b\0"s, true, "a\0b\0"s},
        {"\0\xFF"s, false, "\0\uFFFD"s},
        {"\xC3\0\x28"s, false, "\uFFFD\0("s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
        EXPECT_EQ(validUTF8(c.text), c.repaired) << testing::PrintToString(c.text);
    }
}

TEST(Json, WritersKeepNulAndWriteNumbersInRange) {
    using namespace std::string_literals;
    JsonWriter writer;
    writer.beginArray();
    writer.value(std::string_view("a\0b"s));
    writer.endArray();
    EXPECT_EQ(writer.text(), R"(["a\u0000b"])");
    EXPECT_EQ(parseJson(writer.text())[0].get<std::string>(), "a\0b"s);

    // Members, nested and after values, with the commas between them.
    JsonWriter members;
    // The writer places commas itself between members and array items at every nesting level; an
    // empty object writes `{}`.
    members.beginObject();
    members.key("a");
    members.value(1.0);
    members.key("list");
    members.beginArray();
    members.beginObject();
    members.key("b");
    members.value("x");
    members.key("c");
    members.null();
    members.endObject();
    members.value(true);
    members.endArray();
    members.key("d");
    members.beginObject();
    members.endObject();
    members.endObject();
    EXPECT_EQ(members.text(), R"({"a":1,"list":[{"b":"x","c":null},true],"d":{}})");

    // Whole values within the exact-integer range are written without a fraction;
    // anything else stays a double (and non-finite values become null).
    struct Case {
        double value;
        const char* text;
    };
    // 1.0 and -86400 are whole and below 9e15 in magnitude, so they are written as integers; 1e16
    // lies beyond that bound and keeps the double form 1e+16; infinity and NaN become null.
    const Case cases[] = {
        {3, "3"},
        {-86400, "-86400"},
        {2.5, "2.5"},
        {1e300, "1e+300"},
        {-1e300, "-1e+300"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
        {1e16, "1e+16"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compactJson(jsonNumber(c.value)), c.text) << c.value;
}

// Numbers read back as the doubles written, in the digits the general shortest conversion
// gives: dates of a microsecond clock (and doubles just off that grid), whole numbers, and
// doubles of any size and sign.
TEST(Json, WriterNumbersReadBackAndMatchTheShortestConversion) {
    // The fixed seed makes all 20000 rounds the same on every run.
    std::mt19937_64 random(44);
    // Hand-picked values: the smallest positive double, negative zero, halves near the large whole
    // numbers, and values on either side of the 9e15 bound.
    std::vector<double> numbers = {0.5,           -0.25,
                                   1.5,           1e-7,
                                   123456.000001, 8589934591.999999,
                                   8589934592.5,  9e15,
                                   -9e15,         4503599627370495.5,
                                   1e22,          5e-324,
                                   -0.0};
    // Microsecond counts up to 2e15 become values up to 2e9 with six decimals.
    std::uniform_int_distribution<std::int64_t> micros(0, 2'000'000'000'000'000);
    for (int i = 0; i < 20000; ++i) {
        double date = static_cast<double>(micros(random)) / 1e6;
        numbers.push_back(date);
        numbers.push_back(-date);
        // The neighbouring doubles lie just off the microsecond grid, where the shortest digits
        // are longest.
        numbers.push_back(std::nextafter(date, 0.0));
        numbers.push_back(std::nextafter(date, 1e300));
        // The fraction stays under 1000, well below the constant, so every value here is negative.
        numbers.push_back(static_cast<double>(micros(random) % 1'000'000'000) / 1e6 - 978307200.0);
        // Random bit patterns cover every exponent and sign. Non-finite ones are skipped because
        // the writer turns them into null.
        std::uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any))
            numbers.push_back(any);
    }
    JsonWriter writer;
    for (double number : numbers) {
        // `clear()` empties the writer so that each round's text is one lone value.
        writer.clear();
        writer.value(number);
        char expected[64];
        auto whole = static_cast<long long>(number);
        // The expected text mirrors the writer's rule: integer digits when the value is whole and
        // below 9e15, else the shortest `to_chars` form. Negative zero casts to 0 and compares
        // equal, so it expects "0".
        bool isWhole = std::fabs(number) < 9e15 && static_cast<double>(whole) == number;
        char* end = isWhole ? std::to_chars(expected, expected + sizeof expected, whole).ptr
                            : std::to_chars(expected, expected + sizeof expected, number).ptr;
        ASSERT_EQ(writer.text(), std::string_view(expected, static_cast<std::size_t>(end - expected)))
            << testing::PrintToString(number);
        // Parsing must give back exactly the written double; for negative zero, 0 compares equal.
        ASSERT_EQ(parseJson(writer.text()).get<double>(), number) << writer.text();
    }
}

// The writer escapes and checks a string in one pass, sixteen bytes at a time: what it
// writes must be what escaping the repaired text byte by byte gives, wherever in a block
// the special bytes and the broken sequences fall.
TEST(Json, WriterEscapesAndRepairsStringsLikeAPlainLoop) {
    auto plainly = [](std::string_view text) {
        std::string valid = validUTF8(text), out = "\"";
        static const char hex[] = "0123456789abcdef";
        for (unsigned char c : valid) {
            if (c == '"' || c == '\\')
                out += {'\\', static_cast<char>(c)};
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\b')
                out += "\\b";
            else if (c == '\f')
                out += "\\f";
            else if (c < 0x20)
                out += std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
            else
                out += static_cast<char>(c);
        }
        return out + "\"";
    };
    using namespace std::string_literals;
    // Valid pieces include each byte needing an escape, two-, three- and four-byte sequences, two
    // noncharacters and the highest code point.
    const std::vector<std::string> pieces = {
        "\"", "\\", "\n", "\r", "\t", "\b", "\f", "\x01", "\x1F", "\0"s, "\x7F", " ", "/", "\xC3\xA9",
        "\xE2\x80\x93", "\xF0\x9F\x98\x80", "\xEF\xBF\xBE", "\xEF\xB7\x90", "\xF4\x8F\xBF\xBF",
        // Ill-formed: lone continuations, overlong forms, surrogates, values above U+10FFFF,
        // cut-off sequences and bytes that never start one.
        "\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3", "\xE2\x80", "\xF0\x9F\x98",
        "\xFE", "\xFF"};
    // Lead lengths 0 to 19 move the piece across every offset of a sixteen-byte block and into the
    // next. Tails of 0, 1, 5 and 17 end the text before, inside and past the following block.
    for (std::size_t lead = 0; lead < 20; ++lead)
        for (const std::string& piece : pieces)
            for (std::size_t tail : {0, 1, 5, 17}) {
                std::string text = std::string(lead, 'a') + piece + std::string(tail, 'z');
                JsonWriter writer;
                writer.value(text);
                ASSERT_EQ(writer.text(), plainly(text)) << "lead " << lead << ", tail " << tail;
            }

    std::mt19937 random(44);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), letters(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Round 0 writes an empty string; later rounds join up to 11 pieces, each after a run of 0
        // to 40 x's.
        for (int n = round % 12; n > 0; --n)
            text += std::string(letters(random), 'x') + pieces[pick(random)];
        JsonWriter writer;
        // Writing the text twice in one array checks the comma, and that nothing carries over from
        // one string to the next.
        writer.beginArray();
        writer.value(text);
        writer.value(text);
        writer.endArray();
        ASSERT_EQ(writer.text(), "[" + plainly(text) + "," + plainly(text) + "]") << round;
    }
}

TEST(Json, StrictReadersRejectWrongTypes) {
    // Typed readers throw `JsonReadError` on a wrong type or a missing key. Optional readers give
    // nothing for null or missing keys but still throw on a wrong type. The parser refuses a
    // cut-off document and invalid UTF-8 inside a string.
    Json doc = parseJson(R"({"s":"x","n":1.5,"b":true,"l":[],"nul":null})");
    EXPECT_EQ(json::string(doc, "s"), "x");
    EXPECT_EQ(json::number(doc, "n"), 1.5);
    EXPECT_TRUE(json::boolean(doc, "b"));
    EXPECT_TRUE(json::array(doc, "l").empty());
    EXPECT_FALSE(json::optionalString(doc, "nul"));
    EXPECT_FALSE(json::optionalString(doc, "missing"));
    EXPECT_THROW(json::string(doc, "n"), JsonReadError);
    EXPECT_THROW(json::number(doc, "s"), JsonReadError);
    EXPECT_THROW(json::boolean(doc, "nul"), JsonReadError);
    EXPECT_THROW(json::array(doc, "missing"), JsonReadError);
    EXPECT_THROW(json::optionalNumber(doc, "s"), JsonReadError);
    EXPECT_THROW(parseJson("{"), JsonReadError);
    EXPECT_THROW(parseJson("\"\xFF\""), JsonReadError);
}

TEST(Json, DocumentsNestedTooDeeplyAreRefusedBeforeTheyAreBuilt) {
    auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // Exactly `maximumJsonDepth` levels parse; one more, or 100000 of arrays or objects, throws
    // `JsonDepthError`.
    Json deepest = parseJson(nested(maximumJsonDepth, "[", "]"));
    EXPECT_TRUE(deepest.is_array());
    EXPECT_THROW(parseJson(nested(maximumJsonDepth + 1, "[", "]")), JsonDepthError);
    EXPECT_THROW(parseJson(nested(100000, "{\"a\":", "}")), JsonDepthError);
    // Brackets inside strings, escaped quotes included, are text.
    std::string inString = "[\"\\\"" + std::string(2000, '[') + "\"]";
    EXPECT_EQ(parseJson(inString)[0].get<std::string>().size(), 2001u);
    try {
        parseJson(nested(100000, "[", "]"));
        ADD_FAILURE() << "a deep document was read";
    } catch (const JsonDepthError& error) {
        // The message must match this exact text.
        EXPECT_STREQ(error.what(), "The document is nested more than 512 levels deep.");
    }
}

// `jsonArrayItems` gives each top-level item's own source text, with surrounding white space
// dropped, only when the whole input is one valid array. Otherwise it gives nothing: not an array,
// a trailing comma, extra content, a bad escape, invalid UTF-8, empty input or too deep.
TEST(Json, ArrayItemsAreSplitOnlyFromValidArrays) {
    struct Case {
        std::string text;
        std::optional<std::vector<std::string>> items;
    };
    // One level deeper than the limit allows.
    std::string deep = std::string(maximumJsonDepth + 1, '[') + std::string(maximumJsonDepth + 1, ']');
    const Case cases[] = {
        {"[]", std::vector<std::string>{}},
        {" [ ] ", std::vector<std::string>{}},
        {"[1]", std::vector<std::string>{"1"}},
        {"[ 1 , \"a,]\\\"}\" ,{\"b\":[2,{}]},[[]], null ]",
         std::vector<std::string>{"1", "\"a,]\\\"}\"", "{\"b\":[2,{}]}", "[[]]", "null"}},
        {"\n[true,false]\t", std::vector<std::string>{"true", "false"}},
        {"{}", std::nullopt},
        {"1", std::nullopt},
        {"[1,]", std::nullopt},
        {"[1] 2", std::nullopt},
        {"[\"\\x\"]", std::nullopt},
        {"[\"\xff\"]", std::nullopt},
        {"", std::nullopt},
        {deep, std::nullopt},
    };
    for (const auto& c : cases) {
        auto items = jsonArrayItems(c.text);
        ASSERT_EQ(items.has_value(), c.items.has_value()) << c.text;
        if (!items)
            continue;
        EXPECT_EQ(std::vector<std::string>(items->begin(), items->end()), *c.items) << c.text;
        // The items are the array's own values.
        Json whole = parseJson(c.text);
        ASSERT_EQ(whole.size(), items->size());
        for (std::size_t index = 0; index < items->size(); ++index)
            EXPECT_EQ(parseJson((*items)[index]), whole[index]);
    }
    // `isJson` validates without building anything, and the depth limit applies there too.
    EXPECT_TRUE(isJson("{\"a\": [1, 2.5e3, \"x\"]}"));
    EXPECT_FALSE(isJson("{\"a\": }"));
    EXPECT_FALSE(isJson(deep));
}

// A second write replaces the first, and reading a missing file gives nothing rather than
// throwing.
TEST(Files, AtomicWriteReplacesAndFailsWithoutDamage) {
    testsupport::TempDir dir;
    auto file = dir / "doc.json";
    writeFileAtomically(file, "one");
    writeFileAtomically(file, "two");
    EXPECT_EQ(readFile(file).value_or(""), "two");
    EXPECT_FALSE(readFile(dir / "missing"));
    // A folder where a file must go: the write fails with the system's reason, and nothing
    // else moves (its temporary file is gone too).
    std::filesystem::create_directories(dir / "taken");
    // Writing onto a folder fails with the system's EISDIR text, and the listing afterwards shows
    // that no temporary file was left.
    try {
        writeFileAtomically(dir / "taken", "x");
        ADD_FAILURE() << "A file was written over a folder";
    } catch (const Error& error) {
        EXPECT_NE(error.message().find(std::strerror(EISDIR)), std::string::npos) << error.message();
    }
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"doc.json", "taken"}));
    testsupport::writeFile(dir / "plain", "x");
    // Creating folders under a regular file throws.
    EXPECT_THROW(createDirectories(dir / "plain" / "sub"), Error);
}

// `userCacheDirectory` must honour XDG_CACHE_HOME on every call. `ScopedEnv` restores the variable
// when its scope ends, so the first answer returns.
TEST(Files, TheCacheFolderFollowsTheEnvironmentAfterItsFirstUse) {
    // GLib reads the variable once; a process that names a new folder later must get it.
    const std::filesystem::path first = userCacheDirectory();
    testsupport::TempDir dir;
    {
        testsupport::ScopedEnv named("XDG_CACHE_HOME", dir.path().string());
        EXPECT_EQ(userCacheDirectory(), dir.path());
    }
    EXPECT_EQ(userCacheDirectory(), first);
}

// Only regular files named dot, document, dot, the write marker, a hyphen and exactly six letters
// or digits are removed, and only for documents the predicate accepts. Five or seven characters, a
// hyphen among them, a missing leading dot or separator, another document or an empty document
// name all stay.
TEST(Files, OnlyTheTemporaryFilesOfTheNamedDocumentsAreRemoved) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {".doc.json.vannicostrel-write-2O6O03", true},
        {".doc.json.vannicostrel-write-abcXYZ", true},
        {"doc.json", false},
        {".doc.json.vannicostrel-write-2O6O0", false},
        {".doc.json.vannicostrel-write-2O6O033", false},
        {".doc.json.vannicostrel-write-2O6-03", false},
        {"doc.json.vannicostrel-write-2O6O03", false},
        {".other.json.vannicostrel-write-2O6O03", false},
        {".doc.jsonvannicostrel-write-2O6O03", false},
        {".doc.json.vannicostrel-write2O6O03", false},
        {"..vannicostrel-write-2O6O03", false},
        {".vannicostrel-write-2O6O03", false},
        // The names an earlier version's writes left are the names of a user's copies too.
        {"doc.json.2O6O03", false},
        {"doc.json.backup", false},
        {"doc.json.unreadable", false},
    };
    for (const auto& c : cases)
        testsupport::writeFile(dir / c.name, "{");
    // A folder and a link of the temporary naming stay as well.
    std::filesystem::create_directory(dir / ".doc.json.vannicostrel-write-FOLDER");
    std::filesystem::create_symlink(dir / "doc.json", dir / ".doc.json.vannicostrel-write-LINKED");
    removeStaleTemporaryFiles(dir.path(), [](std::string_view document) { return document == "doc.json"; });
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".doc.json.vannicostrel-write-FOLDER"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".doc.json.vannicostrel-write-LINKED"));
    // A missing folder is no failure.
    removeStaleTemporaryFiles(dir / "missing", [](std::string_view) { return true; });
}

TEST(Files, AWriteCutShortLeavesTheDocumentWholeAndOnlyItsLeftoverIsRemoved) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path file = dir / "session.json";
    writeFileAtomically(file, "old");
    // The user's own copies beside it, named as earlier versions named their temporary files.
    const char* copies[] = {"session.json.backup", "session.json.mycopy", "session.json.2O6O03"};
    for (const char* copy : copies)
        testsupport::writeFile(dir / copy, copy);
    const std::string bytes(64 * 1024, 'x');
    // `interruptedWrite` leaves a cut-off temporary file beside the document and returns its path;
    // the document still holds its old text.
    const fs::path leftover = testsupport::interruptedWrite(file, bytes);
    EXPECT_EQ(readFile(file).value_or(""), "old");
    EXPECT_LT(fs::file_size(leftover), bytes.size());
    // Its bytes were private from the start.
    EXPECT_EQ(static_cast<int>(fs::status(leftover).permissions()), 0600);

    // Cleanup removes that leftover and nothing else: neither the user's similarly named copies
    // nor the document.
    removeStaleTemporaryFiles(dir.path(),
                              [](std::string_view document) { return document == "session.json"; });
    EXPECT_FALSE(fs::exists(leftover)) << leftover;
    for (const char* copy : copies)
        EXPECT_EQ(readFile(dir / copy).value_or(""), copy);
    EXPECT_EQ(readFile(file).value_or(""), "old");
}

TEST(Files, FoldersAndDocumentsAreTheOwnersOnly) {
    namespace fs = std::filesystem;
    // The usual umask lets group and others read; the modes must not depend on it.
    mode_t previous = umask(022);
    testsupport::TempDir dir;
    fs::create_directory(dir / "existing");
    fs::permissions(dir / "existing", fs::perms(0755));
    createDirectories(dir / "existing" / "made" / "deeper");
    writeFileAtomically(dir / "existing" / "made" / "doc.json", "{}");
    testsupport::writeFile(dir / "existing" / "old.json", "{}");
    fs::permissions(dir / "existing" / "old.json", fs::perms(0644));
    // Replacing an existing 0644 document leaves it at 0600.
    writeFileAtomically(dir / "existing" / "old.json", "[]");
    umask(previous);

    auto mode = [](const fs::path& path) { return static_cast<int>(fs::status(path).permissions()); };
    EXPECT_EQ(mode(dir / "existing"), 0755); // a folder that was there keeps its mode
    EXPECT_EQ(mode(dir / "existing" / "made"), 0700);
    EXPECT_EQ(mode(dir / "existing" / "made" / "deeper"), 0700);
    EXPECT_EQ(mode(dir / "existing" / "made" / "doc.json"), 0600);
    EXPECT_EQ(mode(dir / "existing" / "old.json"), 0600);
}

// With `ExistingFolder::makePrivate`, the named folder becomes 0700 even when it already exists,
// while its parents keep their modes. Through a link, the folder it names keeps 0755; `fs::status`
// follows the link, so the target is checked directly.
TEST(Files, AFolderOnlyTheBrowserNamesIsMadePrivateEvenWhenItExists) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    fs::create_directories(dir / "parent" / "own");
    fs::permissions(dir / "parent", fs::perms(0755));
    fs::permissions(dir / "parent" / "own", fs::perms(0755));
    fs::create_directory(dir / "elsewhere");
    fs::permissions(dir / "elsewhere", fs::perms(0755));
    fs::create_directory_symlink(dir / "elsewhere", dir / "link");

    createDirectories(dir / "parent" / "own", ExistingFolder::makePrivate);
    createDirectories(dir / "link", ExistingFolder::makePrivate);
    createDirectories(dir / "parent" / "new", ExistingFolder::makePrivate);

    auto mode = [](const fs::path& path) { return static_cast<int>(fs::status(path).permissions()); };
    EXPECT_EQ(mode(dir / "parent" / "own"), 0700);
    EXPECT_EQ(mode(dir / "parent"), 0755); // its parents keep theirs
    EXPECT_EQ(mode(dir / "parent" / "new"), 0700);
    EXPECT_EQ(mode(dir / "elsewhere"), 0755); // what a link names is not the browser's to change
}
