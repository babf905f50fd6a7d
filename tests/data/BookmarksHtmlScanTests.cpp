// The byte scan that reads bookmarks HTML must give what the regular expressions give on
// the decoded text, for every input: tables of awkward markup and seeded random mixes of it.
#include <gtest/gtest.h>

#include <random>

#include "data/ImportReaders.h"

namespace {

const std::string marker = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";

// Titles and addresses, or the failure's message.
std::vector<std::string> outcome(ImportedPages (*read)(std::string_view), const std::string& bytes) {
    std::vector<std::string> out;
    try {
        for (const auto& r : read(bytes)) {
            out.emplace_back(r.title);
            out.emplace_back(r.url);
        }
    } catch (const platform::Error& error) {
        out = {"failure", error.message()};
    }
    return out;
}

void expectSameReading(const std::string& bytes) {
    EXPECT_EQ(outcome(BrowserImporter::bookmarksHTML, bytes),
              outcome(BrowserImporter::bookmarksHTMLByPatterns, bytes))
        << bytes;
}

TEST(BookmarksHtmlScan, AgreesWithThePatternsOnAwkwardMarkup) {
    const std::string x = "https://x.example/";
    const std::vector<std::string> bodies = {
        "<A HREF=\"" + x + "\">Upper</A>",
        "<a href='" + x + "'>lower</a>",
        "<a ADD_DATE=\"1\" HrEf = \"" + x + "\" ICON=\"i\">Mixed</a >",
        "<a data-href=\"https://no.example/\" href=\"" + x + "\">boundary</a>",
        "<a xhref=\"https://no.example/\">no boundary</a><a _href=\"" + x + "\">word char</a>",
        "<a href=\"" + x + "'>mixed quotes</a>",
        "<a href=\"\" href=\"" + x + "\">empty first</a>",
        "<a href=\"https://x.example/\r\">cr</a><a href=\n\"" + x + "\">newline space</a>",
        "<a\thref=\"" + x + "\"\n>tab</a\t\n>",
        "<ab href=\"" + x + "\">not a link</ab><abbr>x</abbr>",
        "<a>no href</a><a href=" + x + ">unquoted</a>",
        "<a href=\"" + x + "\"><b>Bold</b> <i>and</i> <<x>> <> plain</a>",
        "<a href=\"" + x + "\">a < b and c > d</a>",
        "<a href=\"" + x + "\"><img src=x></a>",
        "<a href=\"" + x +
            "?a=1&amp;b=2&AMP;c&#x41;&#X41;&#65;&#0;&#xD800;&#x110000;&#99999999999;&nbsp;&bogus;&;&#;&#x;\">"
            "&lt;t&gt; &quot;q&quot; &apos;&amp;amp;&#x1F600;&#233;</a>",
        // The same references where the link is kept, so that their decoding is compared:
        // hexadecimal digits that are letters in either case, and the forms kept as written.
        "<a href=\"" + x +
            "?a=1&amp;b=2&AMP;c&#x41;&#X41;&#65;&#x4a;&#x6B;&#xe9;&#xC9;&#x1F600;&#xFEFF;\">"
            "&lt;t&gt; &quot;q&quot; &apos;&amp;amp;&#x1F600;&#xE9;&#xe9;&#xAbC;&#xFFFD;&#233;&#0;&#xD800;"
            "&#x110000;&#99999999999;&#x0000000000041;&nbsp;&bogus;&;&#;&#x;&#xG1;&#x41</a>",
        "<a href=\"" + x + "&#xE9;&#xD7FF;&#xFFFFFFFFF;&#xdfff;&#x10FFFF;\">&#xa;&#xD;&#x9;&#x7F;&#xC;</a>",
        "<a href=\"" + x + "\">&amp</a><a href=\"" + x + "\">&&amp;&#x41&#65</a>",
        "<a href=\"" + x + "\">x</a<a href=\"" + x + "\">y</A>",
        "<a href=\"" + x + "\">unclosed",
        "<a href=\"" + x + "\"",
        "<a",
        "<a href=\"" + x + "\">one</a><a href=\"" + x + "\">two</a>",
        "<DT><A HREF=\"" + x + "\">item</A>\r\n<dt><a href='" + x + "'>lower item</a><Dt><ab>x</ab>",
        "<DT>x<A HREF=\"" + x + "\">after text</A><DT><<A HREF=\"" + x + "\">two opens</A><DT><DT><A",
        "<a href=\"" + x + "\">last</a><DT><",
        "<a href=\"" + x + "\">caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80</a>",
        "<a\xC3\xA9 href=\"" + x + "\">letter after a</a>",
        "<a\xC2\xA0href=\"" + x + "\">no-break space after a</a>",
        "<a href\xC2\xA0=\xE3\x80\x80\"" + x + "\">wide spaces</a>",
        "<a \xC3\xA9href=\"" + x + "\">letter before href</a>",
        "<a href=\"" + x + "\">x</a\xC2\xA0>",
        "<a href=\"" + x + "\">x</a\xE2\x80\xA8><a href=\"" + x + "\">y</a>",
        "<a href=\"" + x + "\">x</a\xC2\x85>",
        "<a href=\"https://x.example/\xC3\xA9\">non-ASCII address</a>",
        "<a href=\"" + x + "\">" + std::string(600, 'T') + "</a>",
        "<a href=\"https://x.example/" + std::string(20000, 'p') + "\">long address</a>",
        "<a title=\"" + std::string(100000, 't') + "\" href=\"" + x + "\">huge attribute</a>",
        "<a href=\"" + x +
            "\">   </a><a href=\"ftp://x.example/\">ftp</a><a href=\"https://u:p@x.example/\">creds</a>",
    };
    for (const std::string& body : bodies)
        expectSameReading(marker + body);

    // Ill-formed UTF-8 and texts without the marker fail alike.
    for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"})
        expectSameReading(marker + "<a href=\"https://x.example/\">" + bad + "</a>");
    expectSameReading("<a href=\"https://x.example/\">no marker</a>");
    // Both readers could share one mistake: what a link with letter digits must give.
    EXPECT_EQ(outcome(BrowserImporter::bookmarksHTML,
                      marker + "<a href=\"https://x.example/&#x4A;&#x6b;\">&#x1F600;&#xE9;&#xc9;</a>"),
              (std::vector<std::string>{"\xF0\x9F\x98\x80\xC3\xA9\xC3\x89", "https://x.example/Jk"}));
    using namespace std::string_literals;
    expectSameReading("<!doctype netscape-bookmark-file-1>\0<a href=\"https://x.example/\">nul</a>"s);
}

// The UTF-8 check runs through large texts in blocks: characters and broken sequences at
// every offset around the power-of-two positions where a block may end.
TEST(BookmarksHtmlScan, AgreesWithThePatternsAcrossLargeTexts) {
    const std::vector<std::string> characters = {"\xC3\xA9", "\xE2\x80\x93", "\xF0\x9F\x98\x80",
                                                 "\x80",     "\xE2\x80",     "\xF0\x9F\x98\x80\x80"};
    const std::string link = "<a href=\"https://x.example/\">caf\xC3\xA9</a>\n";
    for (std::size_t boundary : {std::size_t(1) << 14, std::size_t(1) << 15, std::size_t(1) << 16})
        for (std::size_t offset = boundary - 4; offset <= boundary + 1; ++offset)
            for (const std::string& character : characters) {
                std::string body = marker + link;
                body.append(offset - body.size(), 'x');
                body += character + "x" + link;
                expectSameReading(body);
                if (HasFailure())
                    return;
            }
}

// The scan's searches check the text sixteen and sixty-four bytes at a time: characters
// and broken sequences at every offset of a long attribute, of a title and between links.
TEST(BookmarksHtmlScan, AgreesWithThePatternsWhereverACharacterFalls) {
    const std::vector<std::string> characters = {"\xC3\xA9", "\xE2\x80\x93", "\xF0\x9F\x98\x80",
                                                 "\x80",     "\xE2\x80",     "\xED\xA0\x80"};
    const std::string link = "<a href=\"https://x.example/\">t</a>";
    for (std::size_t at = 0; at < 140; ++at)
        for (const std::string& character : characters) {
            std::string pad(at, 'x');
            expectSameReading(marker + "<a icon=\"" + pad + character +
                              "\" href=\"https://x.example/\">t</a>");
            expectSameReading(marker + "<a href=\"https://x.example/\">" + pad + character + "</a>" + link);
            expectSameReading(marker + pad + character + link + pad + character);
            if (HasFailure())
                return;
        }
}

TEST(BookmarksHtmlScan, AgreesWithThePatternsOnRandomMixes) {
    const std::vector<std::string> pieces = {
        "<a",
        "<A",
        "<a ",
        "<ab",
        "</a>",
        "</A >",
        "</a",
        "</a\n>",
        ">",
        "<",
        "<b>",
        "</b>",
        "<>",
        "href",
        "HREF",
        " href",
        "=",
        " = ",
        "\"",
        "'",
        "https://h.example/",
        "http://h.example/p?q",
        "&amp;",
        "&#x41;",
        "&#xE9;",
        "&#x1f600;",
        "&#xAb;",
        "&#65;",
        "&lt;",
        "&nbsp;",
        "&",
        ";",
        "#",
        " ",
        "\n",
        "\r",
        "\t",
        "x",
        "_",
        "<a href=\"https://h.example/",
        "<A HREF='http://h.example/q?",
        "\">",
        "'>",
        "<a x=1 href=\"https://h.example/\">",
        "\xC3\xA9",
        "\xC2\xA0",
        "\xE2\x80\xA8",
        "\xCC\x81",
    };
    std::mt19937 random(2026);
    // The last four pieces leave ASCII, where the scan may hand the text to the patterns;
    // half of the rounds go without them.
    std::uniform_int_distribution<std::size_t> pickAny(0, pieces.size() - 1), pickASCII(0, pieces.size() - 5);
    std::uniform_int_distribution<int> size(1, 60);
    for (int round = 0; round < 3000; ++round) {
        std::string body = marker;
        for (int n = size(random); n > 0; --n)
            body += pieces[round % 2 ? pickAny(random) : pickASCII(random)];
        expectSameReading(body);
        if (HasFailure())
            break;
    }
}

} // namespace
