// The reader extraction in a real engine view against pages from the loopback server, and
// the reader view in a real window. Screenshots go to the build folder.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include "chrome/ReaderArticle.h"
#include "chrome/ReaderView.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Appearance.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

using chrome::ReaderArticle;
using chrome::ReaderOutcome;

namespace {
// Concatenates `count` copies of `text`; a count of zero gives an empty string.
std::string repeat(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}
// A paragraph whose trimmed text is exactly `length` characters (ASCII).
std::string paragraph(std::size_t length, char fill = 'x') {
    return "<p>" + std::string(length, fill) + "</p>";
}
// The default title matches the one the checks below expect, and the utf-8 charset lets the emoji
// cases arrive intact.
std::string page(const std::string& body, const std::string& title = "Fixture") {
    return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

// One engine view in a window, loading pages and running the extraction on them.
class ReaderPage {
public:
    // Builds a presented 800 × 600 window around one engine view and counts finished loads in
    // loads_ through a pointer handed to the signal.
    ReaderPage() {
        testsupport::initGui();
        window_ = gtk_window_new();
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        gtk_window_present(GTK_WINDOW(window_));
        g_signal_connect(view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 ++*static_cast<int*>(data);
                         }),
                         &loads_);
    }
    ~ReaderPage() { gtk_window_destroy(GTK_WINDOW(window_)); }

    // Waits for the count to pass its value from before the request, so a load finished earlier
    // cannot satisfy the wait; on failure the ASSERT returns only from this function.
    void load(const std::string& url) {
        int before = loads_;
        webkit_web_view_load_uri(view_, url.c_str());
        ASSERT_TRUE(testsupport::runUntil([&] { return loads_ > before; }));
    }
    // Runs the extraction and spins the main loop until its callback stores a result; if none
    // arrives, the failure is recorded and a default outcome is returned.
    ReaderOutcome extract() {
        std::optional<ReaderOutcome> outcome;
        ReaderArticle::read(view_, [&](ReaderOutcome result) { outcome = std::move(result); });
        EXPECT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(ReaderOutcome{});
    }
    WebKitWebView* view() { return view_; }

private:
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    int loads_ = 0;
};

using Blocks = std::vector<ReaderArticle::Block>;
} // namespace

// Each case is a whole page served from the loopback server; the article found, or its absence, is
// checked against the case's expectation.
TEST(ReaderExtractionGui, FindsTheArticleOrNone) {
    const std::string p40 = paragraph(40);
    const std::string long200 = paragraph(200, 'k');
    // A single 200-character paragraph, enough to pass the 130 threshold on its own if it were
    // scored.
    const std::string hidden = repeat(paragraph(200, 'h'), 1);
    // Copies of that paragraph inside every kind of region the extraction is expected to skip.
    const std::string excluded = "<nav>" + hidden + "</nav><aside>" + hidden + "</aside><footer>" + hidden +
                                 "</footer><form>" + hidden + "</form><div hidden>" + hidden +
                                 "</div><div aria-hidden=true>" + hidden + "</div><div role=navigation>" +
                                 hidden + "</div><div role=banner>" + hidden + "</div><noscript>" + hidden +
                                 "</noscript>";
    struct Case {
        const char* name;
        std::string html;
        std::function<void(const std::optional<ReaderArticle>&)> check;
    };
    auto none = [](const std::optional<ReaderArticle>& article) { EXPECT_FALSE(article); };
    // Builds a check that captures its expectations by value, since it runs long after this call
    // returns; the title defaults to the page's.
    auto blocks = [](Blocks expected, std::string title = "Fixture") {
        return [expected, title](const std::optional<ReaderArticle>& article) {
            ASSERT_TRUE(article);
            EXPECT_EQ(article->title, title);
            EXPECT_EQ(article->blocks, expected);
        };
    };
    // Taken together, the cases fix the scoring: a paragraph counts only from 36 characters and
    // adds at most 400, a body's total is weighted 0.6, and a candidate needs 130, so six
    // 40-character paragraphs in the body give 240 × 0.6 = 144, which passes. The kept blocks are
    // p, li, pre, blockquote and h2 to h4, at most 180 of them; each is cut at 10,000 UTF-16
    // units, an h1 supplies the title (cut at 300), and a block past 90,000 characters ends the
    // article.
    const std::vector<Case> cases = {
        // 5 × 40 = 200 in the body weighs 120; the same inside an article scores 200.
        {"body only, below the threshold", page(repeat(p40, 5)), none},
        {"the same text in an article", page("<article>" + repeat(p40, 5) + "</article>"),
         blocks(Blocks(5, {"p", std::string(40, 'x')}))},
        {"a body scoring above the threshold", page(repeat(p40, 6)),
         blocks(Blocks(6, {"p", std::string(40, 'x')}))},
        // 35 characters add nothing (35 + 100 scores 100); 36 add 36 (136).
        {"35 characters add nothing", page("<main>" + paragraph(35) + paragraph(100) + "</main>"), none},
        {"36 characters add 36", page("<main>" + paragraph(36, 'a') + paragraph(100, 'b') + "</main>"),
         blocks({{"p", std::string(36, 'a')}, {"p", std::string(100, 'b')}})},
        {"exactly 130 is enough", page("<article>" + paragraph(130) + "</article>"),
         blocks({{"p", std::string(130, 'x')}})},
        {"129 is not", page("<article>" + paragraph(129) + "</article>"), none},
        // The main's paragraph of 1,000 scores 400, so the body (0.6 × 850) beats the
        // article (450) and the main; uncapped, the main (1,000) would win.
        {"a long paragraph adds at most 400",
         page("<main>" + paragraph(1000, 'm') + "</main><article>" + paragraph(300, 'a') +
              paragraph(150, 'b') + "</article>"),
         blocks({{"p", std::string(1000, 'm')}, {"p", std::string(300, 'a')}, {"p", std::string(150, 'b')}})},
        // The main and the article inside it both score 200; the main comes first.
        {"a tie keeps the earlier candidate",
         page("<main><h2>Intro</h2><article>" + paragraph(200, 'f') + "</article></main>"),
         blocks({{"h2", "Intro"}, {"p", std::string(200, 'f')}})},
        {"excluded regions are not scored", page("<article>" + paragraph(100) + excluded + "</article>"),
         none},
        {"excluded regions are not read", page("<article>" + long200 + excluded + "</article>"),
         blocks({{"p", std::string(200, 'k')}})},
        // Script, style and hidden text inside a block is neither read nor scored.
        {"a block's inline script and hidden text are left out",
         page("<article><h1>Head<script>var inTitle = 1;</script></h1><p>Visible " + std::string(130, 'v') +
              "<script>window.leaked = 'script text';</script><span hidden>hidden words" +
              "</span><span aria-hidden=true>aria words</span><noscript>noscript words</noscript><style>p { "
              "color: " +
              "red }</style><template>template words</template> end</p></article>"),
         blocks({{"p", "Visible " + std::string(130, 'v') + " end"}}, "Head")},
        {"hidden text inside a block does not score",
         page("<article><p>Short visible text<script>" + std::string(200, 's') + "</script><span hidden>" +
              std::string(200, 'h') + "</span></p></article>"),
         none},
        {"a paragraph in a list item belongs to the item",
         page("<article><ul><li>Item text <p>" + std::string(150, 'i') + "</p> tail</li></ul>" + p40 +
              "</article>"),
         blocks({{"li", "Item text " + std::string(150, 'i') + " tail"}, {"p", std::string(40, 'x')}})},
        {"pre keeps its lines, a paragraph becomes one line",
         page("<article><pre>\n  first line\n      indented line\n\n</pre><p>\n   spread   over\n\t lines " +
              std::string(140, 'w') + "\n</p></article>"),
         blocks({{"pre", "first line\n      indented line"},
                 {"p", "spread over lines " + std::string(140, 'w')}})},
        {"every block kind, in page order",
         page("<article><h1>  The\n title </h1><h2>Second level</h2><h3>Third</h3><h4>Fourth</h4>" +
              paragraph(150) + "<blockquote>Quoted words</blockquote><h5>not a block</h5></article>"),
         blocks({{"h2", "Second level"},
                 {"h3", "Third"},
                 {"h4", "Fourth"},
                 {"p", std::string(150, 'x')},
                 {"blockquote", "Quoted words"}},
                "The title")},
        {"an empty h1 gives an empty title", page("<article><h1> </h1>" + paragraph(150) + "</article>"),
         blocks({{"p", std::string(150, 'x')}}, "")},
        {"the 181st block is not taken", page("<article>" + repeat(p40, 200) + "</article>"),
         blocks(Blocks(180, {"p", std::string(40, 'x')}))},
        {"the block past 90,000 characters ends the article",
         page("<article>" + paragraph(12000, 'c') + repeat(paragraph(10000), 9) + "</article>"),
         [](const std::optional<ReaderArticle>& article) {
             // The first paragraph counts as its cut 10,000, so with eight repeats the total is
             // exactly 90,000 and the ninth would pass it; counting its full 12,000 would leave
             // eight blocks.
             ASSERT_TRUE(article);
             ASSERT_EQ(article->blocks.size(), 9u); // 9 × 10,000 is not past the limit
             EXPECT_EQ(article->blocks.front().text, std::string(10000, 'c'));
         }},
        // The cut at 10,000 units lands inside the emoji: its lone half is dropped.
        {"an emoji at the cut",
         page("<article><h1>" + std::string(299, 't') + "\U0001F600</h1><p>" + std::string(9999, 'a') +
              "\U0001F600bbb</p></article>"),
         blocks({{"p", std::string(9999, 'a')}}, std::string(299, 't'))},
        {"emoji before the cut are kept",
         page("<article><p>" + std::string(9998, 'a') + "\U0001F600bbb</p></article>"),
         blocks({{"p", std::string(9998, 'a') + "\U0001F600"}})},
    };

    // Every case gets its own path on one loopback server, and a single view loads them in turn.
    testsupport::LoopbackServer server;
    for (std::size_t i = 0; i < cases.size(); ++i)
        server.page("/case" + std::to_string(i), cases[i].html);
    ReaderPage reader;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Names the case in any failure message from this iteration.
        SCOPED_TRACE(cases[i].name);
        reader.load(server.url("/case" + std::to_string(i)));
        ReaderOutcome outcome = reader.extract();
        // The streamed message is evaluated only when the expectation fails, that is, when an
        // error is present.
        EXPECT_FALSE(outcome.error) << outcome.error->message();
        cases[i].check(outcome.article);
    }
}

TEST(ReaderExtractionGui, PageScriptsCannotBreakTheExtraction) {
    // The page's own script writes text with lone surrogates and replaces the methods the
    // extraction uses; the extraction runs in its own world and gets well-formed text.
    testsupport::LoopbackServer server;
    // The script replaces String.prototype.trim and JSON.stringify in the page's world; if the
    // extraction used those, the text would come back empty or unparsable.
    server.page("/scripted",
                page("<article><p id=a></p></article><script>"
                     "document.getElementById('a').textContent = 'lone \\uD800 high, lone \\uDC00 low ' + "
                     "'z'.repeat(140);"
                     "String.prototype.trim = function() { return ''; };"
                     "JSON.stringify = function() { return 'broken'; };"
                     "</script>"));
    ReaderPage reader;
    reader.load(server.url("/scripted"));
    ReaderOutcome outcome = reader.extract();
    ASSERT_FALSE(outcome.error) << outcome.error->message();
    ASSERT_TRUE(outcome.article);
    // Each lone surrogate comes back as U+FFFD, so the text is well-formed UTF-8.
    EXPECT_EQ(outcome.article->blocks,
              (Blocks{{"p", "lone \uFFFD high, lone \uFFFD low " + std::string(140, 'z')}}));
}

TEST(ReaderExtractionGui, WorksWhileThePageMayNotRunScripts) {
    testsupport::LoopbackServer server;
    server.page("/quiet", page("<article><h1>Quiet</h1>" + paragraph(200) + "</article>"));
    ReaderPage reader;
    // Turns off the page's own scripts through the view's settings before loading.
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(reader.view()), FALSE);
    reader.load(server.url("/quiet"));
    ReaderOutcome outcome = reader.extract();
    ASSERT_TRUE(outcome.article);
    EXPECT_EQ(outcome.article->title, "Quiet");
}

TEST(ReaderExtractionGui, OnlyAStringResultIsText) {
    testsupport::initGui();
    // A bare JavaScript context is enough to produce each kind of value; no page is needed.
    JSCContext* context = jsc_context_new();
    struct Case {
        const char* script;
        std::optional<std::string> text;
    };
    // Only strings are text: a string holding JSON stays as written, and the empty string is text,
    // unlike undefined, null, a number or an object.
    const Case cases[] = {{"undefined", std::nullopt}, {"null", std::nullopt},       {"42", std::nullopt},
                          {"({})", std::nullopt},      {"'{\"a\":1}'", "{\"a\":1}"}, {"''", ""}};
    for (const Case& c : cases) {
        JSCValue* value = jsc_context_evaluate(context, c.script, -1);
        EXPECT_EQ(ReaderArticle::stringResult(value), c.text) << c.script;
        // jsc_context_evaluate returns a new reference, which is released after each case.
        g_object_unref(value);
    }
    g_object_unref(context);
}

TEST(ReaderExtractionGui, ACancelledReadNeverCompletes) {
    testsupport::LoopbackServer server;
    server.page("/article", page("<article>" + paragraph(300) + "</article>"));
    ReaderPage reader;
    reader.load(server.url("/article"));
    GCancellable* cancellable = g_cancellable_new();
    bool cancelledCompleted = false;
    // The read is cancelled right after it starts, before the main loop has run again, so its
    // reply could only arrive afterwards.
    ReaderArticle::read(
        reader.view(), [&](ReaderOutcome) { cancelledCompleted = true; }, cancellable);
    g_cancellable_cancel(cancellable);
    // A later read on the same page completes; by then the first would have too.
    ReaderOutcome outcome = reader.extract();
    EXPECT_TRUE(outcome.article);
    // Flushes callbacks that are still queued, so a late completion of the first read would have
    // set the flag by now.
    testsupport::drainMainLoop();
    EXPECT_FALSE(cancelledCompleted);
    g_object_unref(cancellable);
}

namespace {
// A fixed article that uses every block kind, shared by the view tests and the screenshots.
const ReaderArticle sampleArticle{
    "The Quiet Work of Keeping Bridges Standing",
    {{"p",
      "Every morning before the traffic builds, a small crew walks the length of the old river bridge. They "
      "listen more than they look: a loose bearing has a voice of its own, and the people who have done this "
      "work for decades can hear it over the wind."},
     {"h2", "Listening for trouble"},
     {"p",
      "Inspection starts with the deck and ends beneath it. Cracks in the concrete are measured and "
      "photographed, rust stains are traced back to their source, and every joint is checked for movement "
      "that should not be there."},
     {"li", "Bearings are greased and checked for seizing."},
     {"li", "Expansion joints are cleared of gravel and leaves."},
     {"li", "Drainage is tested so water never pools on the steel."},
     {"blockquote", "\u201CA bridge tells you what it needs, if you are patient enough to hear it.\u201D"},
     {"h3", "The numbers behind the work"},
     {"pre", "span      412 m\nclearance  18 m\nbuilt     1931"},
     {"p", "None of it is dramatic, and that is the point. The best outcome of a year of maintenance is that "
           "nobody "
           "notices anything at all."}}};

// Waits for the text to be laid out at its final height (the engine of the text view
// lays out in the background).
void settle(chrome::ReaderView& view) {
    // The height must be positive and unchanged over five consecutive polls; any change or a zero
    // height restarts the count.
    int last = -1;
    int stable = 0;
    testsupport::runUntil([&] {
        int height = view.textView().get_height();
        stable = height == last && height > 0 ? stable + 1 : 0;
        last = height;
        return stable >= 5;
    });
}
} // namespace

TEST(ReaderViewGui, ColumnIsCentredAndAtMost690Wide) {
    testsupport::initGui();
    struct Case {
        int width, column;
    };
    // At 600 the column is 536, 32 from each side; at 1200 it stops at 690 and sits (1200 − 690) /
    // 2 = 255 from the left.
    for (const Case& c : {Case{600, 536}, Case{1200, 690}}) {
        SCOPED_TRACE(c.width);
        Gtk::Window window;
        window.set_default_size(c.width, 700);
        chrome::ReaderView view;
        window.set_child(view);
        view.show(sampleArticle, platform::Url::parse("https://bridges.example/keeping"), 17);
        window.present();
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return view.get_width() == c.width && view.textView().get_width() > 0; }));
        settle(view);
        EXPECT_EQ(view.columnWidth(), c.column);
        EXPECT_EQ(view.columnLeft(), (c.width - c.column) / 2);
        // The first line of text starts where the column does.
        Gdk::Rectangle first;
        // Takes the first character's rectangle in buffer coordinates and converts it to the
        // widget's, where it should start at the column's left edge and the top margin.
        view.textView().get_iter_location(view.textView().get_buffer()->begin(), first);
        int x = 0, y = 0;
        view.textView().buffer_to_window_coords(Gtk::TextWindowType::WIDGET, first.get_x(), first.get_y(), x,
                                                y);
        EXPECT_EQ(x, view.columnLeft());
        EXPECT_EQ(y, chrome::readerTopMargin);
    }
}

TEST(ReaderViewGui, RendersPlainTextAtTheChosenSize) {
    testsupport::initGui();
    Gtk::Window window;
    window.set_default_size(700, 400);
    chrome::ReaderView view;
    window.set_child(view);
    window.present();

    view.updateSize(20); // nothing stored: nothing shown
    EXPECT_EQ(view.textView().get_buffer()->get_text().raw(), "");
    EXPECT_FALSE(view.article());

    // Markup and entities in the article are shown as literal text, not interpreted.
    ReaderArticle article{"<b>Not bold</b> &amp;",
                          {{"p", "<i>kept</i> as written " + std::string(3000, 'w')}}};
    view.show(article, platform::Url::parse("https://markup.example/"), 19);
    // The buffer holds the title, the source's host, then each block, with every line ending in a
    // newline.
    EXPECT_EQ(view.textView().get_buffer()->get_text().raw(),
              "<b>Not bold</b> &amp;\nmarkup.example\n<i>kept</i> as written " + std::string(3000, 'w') +
                  "\n");
    EXPECT_EQ(view.source()->string(), "https://markup.example/");

    // Reads the font size in points (Pango units over PANGO_SCALE) from the first tag at that
    // offset, or 0 when the text there has no tag.
    auto sizeAt = [&](int offset) {
        auto iter = view.textView().get_buffer()->get_iter_at_offset(offset);
        for (auto& tag : iter.get_tags()) {
            PangoFontDescription* font = nullptr;
            g_object_get(tag->gobj(), "font-desc", &font, nullptr);
            double size = pango_font_description_get_size(font) / double(PANGO_SCALE);
            pango_font_description_free(font);
            return size;
        }
        return 0.0;
    };
    // Buffer offsets count characters, not bytes, hence g_utf8_strlen; the body starts after the
    // title and host lines.
    const int bodyOffset = static_cast<int>(g_utf8_strlen("<b>Not bold</b> &amp;\nmarkup.example\n", -1));
    // At size 19 the title is 35 and the body 19; updateSize restyles the text already shown, and
    // at 40 the body is 30 and the title 46.
    EXPECT_EQ(sizeAt(0), 35);
    EXPECT_EQ(sizeAt(bodyOffset), 19);
    view.updateSize(40);
    EXPECT_EQ(sizeAt(0), 46);
    EXPECT_EQ(sizeAt(bodyOffset), 30);

    // The host line's colour follows the appearance; the rest is the view's text colour.
    auto hostColor = [&] {
        auto iter = view.textView().get_buffer()->get_iter_at_line(1);
        for (auto& tag : iter.get_tags())
            if (tag->property_foreground_set())
                return tag->property_foreground_rgba().get_value();
        return Gdk::RGBA();
    };
    EXPECT_NEAR(hostColor().get_alpha(), chrome::SystemColors::secondaryLabel.light.alpha, 0.01);
    platform::Appearance::shared().setPreference(platform::AppearancePreference::dark);
    EXPECT_NEAR(hostColor().get_alpha(), chrome::SystemColors::secondaryLabel.dark.alpha, 0.01);
    // In dark mode the host colour's red channel is expected at a full 1.0.
    EXPECT_NEAR(hostColor().get_red(), 1.0, 0.01);
    platform::Appearance::shared().setPreference(platform::AppearancePreference::light);

    // Showing scrolls back to the top.
    settle(view);
    auto adjustment = view.get_vadjustment();
    // The text must be taller than the visible page, or moving to the end would not scroll at all.
    ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size());
    adjustment->set_value(adjustment->get_upper());
    // Shown again with no source, the view returns to the top and starts with the title line.
    view.show(article, std::nullopt, 19);
    EXPECT_EQ(adjustment->get_value(), 0);
    EXPECT_EQ(view.textView().get_buffer()->get_text().raw().substr(0, 22), "<b>Not bold</b> &amp;\n");
}

TEST(ReaderViewGui, ScreenshotsInLightAndDark) {
    testsupport::initGui();
    auto& appearance = platform::Appearance::shared();
    Gtk::Window window;
    window.set_default_size(900, 760);
    chrome::ReaderView view;
    window.set_child(view);
    view.show(sampleArticle, platform::Url::parse("https://bridges.example/keeping"), 17);
    // Each appearance is applied before presenting; then the view is rendered and saved under its
    // own name.
    for (auto [preference, name] :
         {std::pair{platform::AppearancePreference::light, "reader-view-light.png"},
          std::pair{platform::AppearancePreference::dark, "reader-view-dark.png"}}) {
        appearance.setPreference(preference);
        window.present();
        ASSERT_TRUE(testsupport::runUntil([&] { return view.get_width() == 900; }));
        settle(view);
        // The expected background is read after the preference changes, so it is the colour for
        // that appearance.
        chrome::Rgba background = chrome::SystemColors::windowBackground.current();
        testsupport::WidgetImage image;
        ASSERT_TRUE(testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(view.gobj()));
            if (image.empty())
                return false;
            // Only red and blue are compared, within 2, at a pixel near the top-left corner.
            auto pixel = image.at(4, 4);
            return std::abs(pixel.red - int(background.red * 255 + 0.5)) <= 2 &&
                   std::abs(pixel.blue - int(background.blue * 255 + 0.5)) <= 2;
        }));
        image.savePng(testsupport::screenshotFolder() / name);
    }
    // Restores light so tests that run later start from it.
    appearance.setPreference(platform::AppearancePreference::light);
}
