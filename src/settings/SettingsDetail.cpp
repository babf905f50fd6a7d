/*
 * Builds the detail side of the settings window: a heading label, a warning banner and a scrolled
 * form holding the shown section's pane, in that order. It listens to the model's change signal,
 * rebuilding the form on selection changes and updating the banner on banner changes; every other
 * change kind is left to the pane's own form. The constructor calls both handlers once, so the
 * first section and any existing banner show before any signal arrives.
 */
#include "settings/SettingsDetail.h"

#include <gtk/gtk.h>

#include "platform/toolkit/Symbols.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPanes.h"

namespace {
// Used as a width request only; the height of -1 keeps the natural height.
constexpr int detailMinimumWidth = 490;
constexpr int horizontalPadding = 24;
constexpr int headerTopPadding = 20;
constexpr int bannerTopPadding = 8;
} // namespace

SettingsDetail::SettingsDetail(SettingsModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model), banner_(Gtk::Orientation::HORIZONTAL, 6) {
    set_size_request(detailMinimumWidth, -1);
    set_hexpand(true);

    // The accessible role can only be given when the label is made.
    header_ = Gtk::manage(Glib::wrap(
        GTK_LABEL(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_HEADING, nullptr))));

    header_->add_css_class("title-2");
    header_->set_use_markup(false);
    header_->set_use_underline(false);
    header_->set_xalign(0);
    header_->set_margin_start(horizontalPadding);
    header_->set_margin_end(horizontalPadding);
    header_->set_margin_top(headerTopPadding);
    header_->set_margin_bottom(4);
    append(*header_);

    platform::setSymbolImage(bannerIcon_, "exclamationmark.triangle", {});
    bannerIcon_.add_css_class("warning");
    bannerText_.set_use_markup(false);
    bannerText_.set_wrap(true);
    bannerText_.set_xalign(0);
    bannerText_.set_hexpand(true);
    banner_.append(bannerIcon_);
    banner_.append(bannerText_);
    banner_.set_margin_start(horizontalPadding);
    banner_.set_margin_end(horizontalPadding);
    banner_.set_margin_top(bannerTopPadding);
    append(banner_);

    // Only selection and banner changes matter here; drafts, filter and the rest reach the
    // controls through the form's own refresh.
    model_.changed().connect([this](SettingsModel::Change change) {
        if (change == SettingsModel::Change::selection)
            showSection();
        else if (change == SettingsModel::Change::banner)
            showBanner();
    });
    showSection();
    showBanner();
}

void SettingsDetail::showSection() {
    SettingsSection section = model_.shownSection();
    header_->set_text(std::string(section.title()));
    // On the first call there is no form yet. Otherwise the old scroller goes first, so the new
    // one appended below is always the box's last child, under the banner.
    if (form_)
        remove(*form_);
    form_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    form_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    form_->set_vexpand(true);
    form_->set_margin_top(12);
    // The pane gets the same side padding as the header and banner, plus padding at the bottom of
    // the scrolled content.
    Gtk::Widget* pane = makeSettingsPane(section, model_);
    pane->set_margin_start(horizontalPadding);
    pane->set_margin_end(horizontalPadding);
    pane->set_margin_bottom(horizontalPadding);
    form_->set_child(*pane);
    append(*form_);
}

void SettingsDetail::showBanner() {
    const std::optional<std::string>& problem = model_.banner();
    // With no problem the text is emptied and the banner hidden, not removed, so it keeps its
    // place between header and form.
    bannerText_.set_text(problem.value_or(""));
    banner_.set_visible(problem.has_value());
}
