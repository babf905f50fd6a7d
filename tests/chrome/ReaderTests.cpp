// Decoding the extraction's result and laying out the reader's paragraphs and column.
#include <gtest/gtest.h>

#include "chrome/ReaderArticle.h"
#include "chrome/ReaderView.h"

using chrome::ReaderArticle;
using chrome::ReaderParagraph;

namespace {
// Pads with trailing spaces, which JSON allows after the value, so the result still decodes to the
// same article and only its byte count reaches the size under test.
std::string padded(std::string json, std::size_t bytes) {
    json.append(bytes - json.size(), ' ');
    return json;
}
} // namespace

// Each case names one of three outcomes: an equal article, no article (nullopt), or a thrown
// platform::Error. The two 512,000-byte cases show that the size limit is checked before parsing.
// A string of braces that is no JSON at all yields none instead of failing, while 511,999 bytes
// still decode.
TEST(ReaderArticle, DecodesTheResultOrRefusesIt) {
    const std::string good =
        R"({"title":"T","blocks":[{"kind":"p","text":"One"},{"kind":"li","text":"Two"}]})";
    // Blocks keep their order and their kind strings as given. The case with unnamed keys shows
    // that extra members and a different key order within a block decode to this same article.
    const ReaderArticle expected{"T", {{"p", "One"}, {"li", "Two"}}};
    struct Case {
        const char* name;
        std::optional<std::string> result;
        enum { article, none, fails } outcome;
    };
    const Case cases[] = {
        {"absent or not a string", std::nullopt, Case::none},
        {"an article", good, Case::article},
        {"keys it does not name",
         R"({"x":1,"title":"T","blocks":[{"kind":"p","text":"One","y":[]},)"
         R"({"text":"Two","kind":"li"}],"z":null})",
         Case::article},
        {"511,999 bytes", padded(good, 511999), Case::article},
        {"512,000 bytes of an article", padded(good, 512000), Case::none},
        {"512,000 bytes that are no JSON at all", std::string(512000, '{'), Case::none},
        {"missing title", R"({"blocks":[]})", Case::fails},
        {"missing blocks", R"({"title":"T"})", Case::fails},
        {"missing kind", R"({"title":"T","blocks":[{"text":"One"}]})", Case::fails},
        {"title of the wrong type", R"({"title":5,"blocks":[]})", Case::fails},
        {"null title", R"({"title":null,"blocks":[]})", Case::fails},
        {"blocks not a list", R"({"title":"T","blocks":{}})", Case::fails},
        {"block not an object", R"({"title":"T","blocks":["One"]})", Case::fails},
        {"text of the wrong type", R"({"title":"T","blocks":[{"kind":"p","text":7}]})", Case::fails},
        {"not an object", R"(["T"])", Case::fails},
        {"not JSON", "null and more", Case::fails},
        {"a lone surrogate", R"({"title":"\ud83d","blocks":[]})", Case::fails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.outcome) {
        case Case::article:
            EXPECT_EQ(ReaderArticle::fromResult(c.result), expected);
            break;
        case Case::none:
            EXPECT_EQ(ReaderArticle::fromResult(c.result), std::nullopt);
            break;
        case Case::fails:
            // fromResult must throw here; reaching ADD_FAILURE means it returned a value. An
            // exception of another type is not caught, so gtest fails the test as uncaught.
            try {
                ReaderArticle::fromResult(c.result);
                ADD_FAILURE() << "decoded";
            } catch (const platform::Error& error) {
                // Every refusal, whatever its cause, carries this same domain and a non-empty
                // message.
                EXPECT_EQ(error.domain(), "VannicOstrel.Reader");
                EXPECT_FALSE(error.message().empty());
            }
            break;
        }
    }
    // The limit counts bytes of UTF-8: 256,000 "é" are 512,000 bytes but half as many
    // characters.
    std::string accents;
    // Builds 256,000 two-byte characters, which is 512,000 bytes.
    for (int i = 0; i < 256000; ++i)
        accents += "\u00E9";
    // With the 10 bytes before and the 14 after, this is 512,024 bytes, over the limit, though it
    // holds only about 256,000 characters.
    EXPECT_EQ(ReaderArticle::fromResult(R"({"title":")" + accents + R"(","blocks":[]})"), std::nullopt);
    // The first 500,000 bytes end on a character boundary because each "é" takes two. With the
    // wrapper the result is 500,024 bytes and decodes, and the title's size() counts those 500,000
    // bytes.
    EXPECT_EQ(ReaderArticle::fromResult(R"({"title":")" + accents.substr(0, 500000) + R"(","blocks":[]})")
                  ->title.size(),
              500000u);
}

// Only checks that the built-in script names the block selectors and returns a value; the script
// is never run.
TEST(ReaderArticle, TheExtractionScriptIsBuiltIn) {
    const std::string& script = ReaderArticle::extractionScript();
    EXPECT_NE(script.find("h2,h3,h4,p,blockquote,pre,li"), std::string::npos);
    EXPECT_NE(script.find("return"), std::string::npos);
}

// Seven paragraphs come from five blocks plus a title and a host line. The body size is the
// request clamped to 14 through 30, and other sizes follow it: title +16, heading +4, preformatted
// −2, while the host line stays at 13. A blockquote gets the body role and style, and a list item
// gets a bullet.
TEST(ReaderParagraphs, TextSizesAreClampedAndEachKindHasItsStyle) {
    const ReaderArticle article{
        "Title",
        {{"h2", "Heading"}, {"p", "Body"}, {"pre", "code\n  more"}, {"li", "Item"}, {"blockquote", "Quote"}}};
    auto source = platform::Url::parse("https://Example.org/page");
    struct Case {
        std::int64_t requested;
        double body;
    };
    // Stored sizes are 64-bit: values past the 32-bit range clamp, they do not wrap.
    for (const Case& c :
         {Case{10, 14}, Case{14, 14}, Case{19, 19}, Case{30, 30}, Case{40, 30}, Case{2147483648, 30},
          Case{4294967315, 30}, Case{-4294967277, 14}, Case{INT64_MAX, 30}, Case{INT64_MIN, 14}}) {
        SCOPED_TRACE(c.requested);
        // 4294967315 is 2³² + 19 and −4294967277 is −2³² + 19; cut to 32 bits, both would read as
        // 19, yet they clamp to 30 and 14. 2147483648 is 2³¹, which would turn negative in a
        // signed 32-bit value.
        auto paragraphs = chrome::readerParagraphs(article, source, c.requested);
        // ASSERT rather than EXPECT, so a wrong count stops the case before the loop indexes
        // expected past its seven entries.
        ASSERT_EQ(paragraphs.size(), 7u);
        using Role = ReaderParagraph::Role;
        struct Expected {
            Role role;
            const char* text;
            double size;
            int weight;
            bool monospace;
            bool secondary;
            int spacing;
        };
        // Every text ends in a newline, and the host keeps the capital E as written in the URL.
        const Expected expected[] = {
            {Role::title, "Title\n", c.body + 16, 700, false, false, 14},
            {Role::host, "Example.org\n", 13, 500, false, true, 26},
            {Role::heading, "Heading\n", c.body + 4, 600, false, false, 9},
            {Role::body, "Body\n", c.body, 400, false, false, 14},
            {Role::preformatted, "code\n  more\n", c.body - 2, 400, true, false, 12},
            {Role::item, "\u2022 Item\n", c.body, 400, false, false, 8},
            {Role::body, "Quote\n", c.body, 400, false, false, 14},
        };
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            const ReaderParagraph& p = paragraphs[i];
            const Expected& e = expected[i];
            EXPECT_EQ(p.role, e.role) << i;
            EXPECT_EQ(p.text, e.text) << i;
            EXPECT_EQ(p.fontSize, e.size) << i;
            EXPECT_EQ(p.weight, e.weight) << i;
            EXPECT_EQ(p.monospace, e.monospace) << i;
            EXPECT_EQ(p.secondaryColor, e.secondary) << i;
            EXPECT_EQ(p.paragraphSpacing, e.spacing) << i;
        }
    }
}

// With an empty title, a source with a host supplies both the title and the host line, so the host
// text appears twice. A file URL or no source gives no host line, and the title becomes "Reader".
TEST(ReaderParagraphs, TheTitleFallsBackToTheHostThenToReader) {
    const ReaderArticle untitled{"", {{"p", "Body"}}};
    struct Case {
        const char* source;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"https://news.example/a", {"news.example\n", "news.example\n", "Body\n"}},
        {"file:///home/me/page.html", {"Reader\n", "Body\n"}},
        {nullptr, {"Reader\n", "Body\n"}},
    };
    for (const Case& c : cases) {
        auto source = c.source ? platform::Url::parse(c.source) : std::nullopt;
        std::vector<std::string> texts;
        for (const auto& p : chrome::readerParagraphs(untitled, source, 17))
            texts.push_back(p.text);
        EXPECT_EQ(texts, c.texts) << (c.source ? c.source : "no source");
    }
    // A non-empty title is used as it is, ahead of any host.
    auto titled = chrome::readerParagraphs({"Own title", {}}, platform::Url::parse("https://a.example/"), 17);
    EXPECT_EQ(titled.front().text, "Own title\n");
    // NUL characters (a page's script can write them) cannot go into the text view.
    using namespace std::string_literals;
    // The s suffix makes std::string literals that keep the embedded NUL characters, whereas a
    // plain character literal would end at the first one. Each NUL becomes one U+FFFD.
    auto nul = chrome::readerParagraphs({"a\0b"s, {{"p", "\0\0c"s}}}, std::nullopt, 17);
    EXPECT_EQ(nul[0].text, "a\uFFFDb\n");
    EXPECT_EQ(nul[1].text, "\uFFFD\uFFFDc\n");
}

// Only the exact text "rtl" gives right to left. A missing member or any other text, including
// "RTL " with different case and a trailing space, gives left to right.
TEST(ReaderArticle, TheArticleKeepsThePagesDirection) {
    using Direction = ReaderArticle::Direction;
    struct Case {
        const char* direction; // the member's JSON, or none
        Direction decoded;
    };
    const Case cases[] = {
        {R"("rtl")", Direction::rightToLeft},
        {R"("ltr")", Direction::leftToRight},
        {nullptr, Direction::leftToRight},
        {R"("RTL ")", Direction::leftToRight},
    };
    for (const Case& c : cases) {
        std::string json = R"({"title":"T","blocks":[{"kind":"p","text":"One"}])";
        // Appended before the closing brace, so the member joins the top-level object.
        if (c.direction)
            json += std::string(R"(,"direction":)") + c.direction;
        json += "}";
        EXPECT_EQ(ReaderArticle::decode(json).direction, c.decoded) << json;
    }
    // A direction that is no text is a broken result, as any other member of the wrong type.
    EXPECT_THROW(ReaderArticle::decode(R"({"title":"T","blocks":[],"direction":7})"), platform::Error);

    // Every paragraph of a right-to-left article, the host line and a list item's bullet
    // included, starts with the mark; a left-to-right article's have none.
    ReaderArticle article{"T", {{"p", "Body"}, {"li", "Item"}}, Direction::rightToLeft};
    std::vector<std::string> texts;
    for (const auto& p : chrome::readerParagraphs(article, platform::Url::parse("https://a.example/"), 17))
        texts.push_back(p.text);
    const std::string mark = chrome::rightToLeftMark;
    // The mark comes before the bullet as well as before plain text.
    EXPECT_EQ(texts, (std::vector<std::string>{mark + "T\n", mark + "a.example\n", mark + "Body\n",
                                               mark + "\u2022 Item\n"}));
    article.direction = Direction::leftToRight;
    // With no source there is no host line, so index 1 is the first block.
    EXPECT_EQ(chrome::readerParagraphs(article, std::nullopt, 17)[1].text, "Body\n");
}

// The column is the width less 32 on each side, capped at 690 and never below 0: 600 gives 536,
// 754 is the first width reaching 690, and 40 gives 0 instead of −24.
TEST(ReaderColumn, ThirtyTwoInFromEachSideAtMost690Wide) {
    struct Case {
        double width, column;
    };
    for (const Case& c : {Case{600, 536}, Case{754, 690}, Case{1200, 690}, Case{100, 36}, Case{40, 0}})
        EXPECT_EQ(chrome::readerColumnWidth(c.width), c.column) << c.width;
}
