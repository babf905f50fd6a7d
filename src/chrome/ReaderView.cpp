/*
 * Shows an extracted article as styled, read-only text in a scrolled view. readerParagraphs turns
 * the article into paragraphs, each with a role, size, weight and spacing. `show` stores the
 * article and its source and calls updateSize, which clears the buffer and inserts each paragraph
 * line by line with a tag from `tag`. Tags are cached in the buffer's tag table by role, size and
 * whether they end a paragraph. Those in the secondary colour are kept so that updateColors can
 * recolour them when the appearance changes. ArticleText centres a column of at most 690 pixels by
 * adjusting its side margins on each allocation.
 */
#include "chrome/ReaderView.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/texttagtable.h>

#include "chrome/ChromeStyle.h"
#include "chrome/Theme.h"
#include "platform/Text.h"

namespace chrome {

namespace {
// The text buffer takes only valid UTF-8 without NUL characters; page text and
// addresses are made so.
std::string displayable(std::string_view raw) {
    std::string text = platform::validUTF8(raw);
    // U+FFFD takes three bytes in UTF-8, so the search resumes just past the replacement it has
    // just inserted.
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 3))
        text.replace(at, 1, "\uFFFD");
    return text;
}
} // namespace

int readerTextSize(std::int64_t requested) {
    // For example, a request of 10 gives 14, 18 stays 18 and 40 gives 30.
    return static_cast<int>(std::clamp<std::int64_t>(requested, 14, 30));
}

std::vector<ReaderParagraph> readerParagraphs(const ReaderArticle& article,
                                              const std::optional<platform::Url>& source,
                                              std::int64_t requestedSize) {
    using Role = ReaderParagraph::Role;
    const double s = readerTextSize(requestedSize);
    std::optional<std::string> host;
    // A missing or empty host adds no host line.
    if (source && source->host() && !source->host()->empty())
        host = displayable(*source->host());

    std::vector<ReaderParagraph> out;
    out.reserve(article.blocks.size() + 2);
    // An untitled article falls back to the host, and then to the word Reader.
    std::string title = !article.title.empty() ? displayable(article.title) : host.value_or("Reader");
    out.push_back({Role::title, title + "\n", s + 16, 700, false, false, 14});
    if (host)
        out.push_back({Role::host, *host + "\n", 13, 500, false, true, 26});
    // With text size 18, the title is 34, headings 22, preformatted text 16 in monospace, and
    // items and body 18; each paragraph ends with a newline, and items also get a bullet.
    for (const ReaderArticle::Block& block : article.blocks) {
        std::string text = displayable(block.text);
        if (block.kind == "h2" || block.kind == "h3" || block.kind == "h4")
            out.push_back({Role::heading, text + "\n", s + 4, 600, false, false, 9});
        else if (block.kind == "pre")
            out.push_back({Role::preformatted, text + "\n", s - 2, 400, true, false, 12});
        else if (block.kind == "li")
            out.push_back({Role::item, "\u2022 " + text + "\n", s, 400, false, false, 8});
        else
            out.push_back({Role::body, text + "\n", s, 400, false, false, 14});
    }
    // Each paragraph's direction is that of its first strong character, whatever the
    // view's: a right-to-left article starts every paragraph with a right-to-left mark,
    // so that one opening with a Latin name, a number or the host still runs and aligns
    // from the right, as on the page.
    if (article.direction == ReaderArticle::Direction::rightToLeft)
        for (ReaderParagraph& paragraph : out)
            paragraph.text.insert(0, rightToLeftMark);
    return out;
}

double readerColumnWidth(double width) {
    // Leaves 32 pixels on each side: a width of 500 gives 436, 1000 gives the cap of 690 and 40
    // gives 0.
    return std::clamp(width - 64, 0.0, 690.0);
}

void ReaderView::ArticleText::size_allocate_vfunc(int width, int height, int baseline) {
    // The margins follow the width before the text is laid out for it.
    int column = static_cast<int>(readerColumnWidth(width));
    // Any odd pixel goes to the right: at width 1001 the column is 690, the left margin 155 and
    // the right margin 156.
    int left = (width - column) / 2;
    int right = width - column - left;
    // Margins are set only when they change, so an allocation at an unchanged width does not set
    // them again.
    if (get_left_margin() != left)
        set_left_margin(left);
    if (get_right_margin() != right)
        set_right_margin(right);
    Gtk::TextView::size_allocate_vfunc(width, height, baseline);
}

ReaderView::ReaderView() {
    ensureChromeStyle();
    add_css_class("reader-view");
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_hexpand(true);
    set_vexpand(true);

    text_.set_editable(false);
    text_.set_cursor_visible(false);
    // Word-char wrapping also breaks words that are longer than the column, and horizontal
    // scrolling is off.
    text_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    text_.set_top_margin(readerTopMargin);
    text_.set_bottom_margin(readerBottomMargin);
    text_.set_pixels_inside_wrap(readerLineSpacing);
    text_.set_accepts_tab(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(text_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Reader article", -1);

    set_child(text_);

    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &ReaderView::updateColors));
}

ReaderView::~ReaderView() = default;

void ReaderView::show(const ReaderArticle& article, const std::optional<platform::Url>& source,
                      std::int64_t size) {
    article_ = article;
    source_ = source;
    updateSize(size);
    // A new article always opens at the top.
    get_vadjustment()->set_value(0);
}

Glib::RefPtr<Gtk::TextTag> ReaderView::tag(const ReaderParagraph& paragraph, ParagraphEnd end) {
    const bool lastLine = end == ParagraphEnd::yes;
    auto table = text_.get_buffer()->get_tag_table();
    // Weight, family and colour follow from the role, so the role, the size and the end flag are
    // enough to tell tags apart.
    std::string name = std::to_string(static_cast<int>(paragraph.role)) + "-" +
                       std::to_string(paragraph.fontSize) + (lastLine ? "" : "-inner");
    if (auto existing = table->lookup(name))
        return existing;
    auto created = Gtk::TextTag::create(name);
    PangoFontDescription* font = pango_font_description_new();
    if (paragraph.monospace)
        pango_font_description_set_family(font, "monospace");
    pango_font_description_set_absolute_size(font, paragraph.fontSize * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(paragraph.weight));
    g_object_set(created->gobj(), "font-desc", font, "pixels-below-lines",
                 readerLineSpacing + (lastLine ? paragraph.paragraphSpacing : 0), "pixels-inside-wrap",
                 readerLineSpacing, nullptr);
    pango_font_description_free(font);
    table->add(created);
    // Only a newly made tag is recorded, so each secondary tag appears in the list once.
    if (paragraph.secondaryColor) {
        created->property_foreground_rgba() = toGdk(SystemColors::secondaryLabel.current());
        secondaryTags_.push_back(created);
    }
    return created;
}

void ReaderView::updateSize(std::int64_t size) {
    // Before the first show there is nothing to lay out.
    if (!article_)
        return;
    // The view's direction sets the side of the empty lines and the caret of selection.
    text_.set_direction(article_->direction == ReaderArticle::Direction::rightToLeft
                            ? Gtk::TextDirection::RTL
                            : Gtk::TextDirection::LTR);
    auto buffer = text_.get_buffer();
    // Every size change rebuilds the whole text.
    buffer->set_text("");
    for (const ReaderParagraph& paragraph : readerParagraphs(*article_, source_, size)) {
        // Inner line breaks of pre-formatted text keep the block together: the spacing
        // after a paragraph comes only after its last line.
        std::string_view text = paragraph.text;
        std::size_t start = 0;
        // For preformatted text "a\nb\n", "a\n" gets the inner tag and "b\n" the ending one; every
        // other role uses the ending tag on each line.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string_view::npos ? text.size() : end + 1;
            bool last = end >= text.size();
            buffer->insert_with_tag(
                buffer->end(), Glib::ustring(std::string(text.substr(start, end - start))),
                tag(paragraph, last || paragraph.role != ReaderParagraph::Role::preformatted
                                   ? ParagraphEnd::yes
                                   : ParagraphEnd::no));
            start = end;
        }
    }
}

void ReaderView::updateColors() {
    // Each tag's colour was fixed when the tag was made, so it is resolved again for the current
    // scheme.
    for (const auto& secondary : secondaryTags_)
        secondary->property_foreground_rgba() = toGdk(SystemColors::secondaryLabel.current());
    queue_draw();
}

} // namespace chrome
