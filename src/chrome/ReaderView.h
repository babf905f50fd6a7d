#pragma once

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/texttag.h>
#include <gtkmm/textview.h>

#include "chrome/ReaderArticle.h"
#include "platform/Url.h"

namespace chrome {

// How one paragraph of the reader is set. Sizes are in points (one point is one pixel
// at the toolkit's scale 1).
struct ReaderParagraph {
    enum class Role { title, host, heading, preformatted, item, body };
    Role role = Role::body;
    // The paragraph's text, ending with a line break.
    std::string text;
    double fontSize = 0;
    int weight = 400; // CSS weights: 400 regular, 500 medium, 600 semibold, 700 bold
    bool monospace = false;
    bool secondaryColor = false; // else the label colour
    int paragraphSpacing = 0;
};

// The space between the lines of one paragraph.
inline constexpr int readerLineSpacing = 4;

// The requested text size kept within 14 … 30. The stored preference is a 64-bit
// integer; it is clamped whole, so a huge value is the largest size, not a wrapped one.
int readerTextSize(std::int64_t requested);

// The mark that makes a paragraph run right to left (U+200F).
inline constexpr const char* rightToLeftMark = "\u200F";

// The paragraphs that render `article`: the title (the article's, else the source's
// host, else "Reader"), the host line when the source has a host, then one paragraph
// per block, styled by its kind; each begins with `rightToLeftMark` when the article
// runs right to left.
std::vector<ReaderParagraph> readerParagraphs(const ReaderArticle& article,
                                              const std::optional<platform::Url>& source,
                                              std::int64_t requestedSize);

// The text column for a content area of `width`: 32 in from each side, at most 690,
// centred.
double readerColumnWidth(double width);
// Space above and below the text, the text's own inset of 8 above and 24 in all included.
inline constexpr int readerTopMargin = 30 + 8;
inline constexpr int readerBottomMargin = 34 + 16;

// A scrolling view that shows one article as a clean, selectable column of styled text
// at a chosen size. The page's text is always inserted as plain text.
class ReaderView : public Gtk::ScrolledWindow {
public:
    ReaderView();
    ~ReaderView() override;

    // Stores the article and its page address, renders at `size` and scrolls to the top.
    void show(const ReaderArticle& article, const std::optional<platform::Url>& source, std::int64_t size);
    // Renders the stored article again at `size`; nothing while no article is stored.
    void updateSize(std::int64_t size);

    const std::optional<ReaderArticle>& article() const { return article_; }
    const std::optional<platform::Url>& source() const { return source_; }
    Gtk::TextView& textView() { return text_; }
    // The text column's place in the view: its left edge and width.
    int columnLeft() const { return text_.get_left_margin(); }
    int columnWidth() const { return text_.get_width() - text_.get_left_margin() - text_.get_right_margin(); }

private:
    // The article's text view: it scrolls itself (so only what is visible is laid out)
    // and keeps its text in a column centred by its margins.
    class ArticleText : public Gtk::TextView {
    protected:
        void size_allocate_vfunc(int width, int height, int baseline) override;
    };

    // Whether a run of text ends its paragraph, which the paragraph's spacing follows.
    enum class ParagraphEnd { no, yes };
    Glib::RefPtr<Gtk::TextTag> tag(const ReaderParagraph& paragraph, ParagraphEnd end);
    void updateColors();

    ArticleText text_;
    std::optional<ReaderArticle> article_;
    std::optional<platform::Url> source_;
    std::vector<Glib::RefPtr<Gtk::TextTag>> secondaryTags_;
};

} // namespace chrome
