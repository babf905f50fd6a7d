/*
 * Shows a modal sheet listing the website data records of one network session, with buttons to
 * remove the selected records or all of them. The first map starts an asynchronous fetch.
 * showRecords sorts the results into records_ and rebuilds the rows so that row index equals
 * record index. Each removal ends in removalEnded, which fetches again. Every asynchronous
 * completion carries a Pending whose weak token is checked before the view is touched, so results
 * arriving after destruction are dropped. Done, the close button, Return and Escape all just call
 * onDone; the owner decides what happens next.
 */
#include "settings/WebsiteDataView.h"

#include <gtkmm/eventcontrollerkey.h>

#include "platform/toolkit/Alerts.h"
#include "settings/WebsiteDataOrder.h"

namespace {
// Only removeAllConfirmed acts; Cancel or any other answer leaves the data alone.
enum RemoveAllResponse { removeAllConfirmed = 1, removeAllCancelled = 2 };

// An asynchronous call's owner, as its completion finds it.
struct Pending {
    // Expires when life_ is destroyed with the view, so view is dereferenced only while this stays
    // alive.
    std::weak_ptr<void> alive;
    WebsiteDataView* view;
};

WebKitWebsiteDataManager* managerOf(WebKitNetworkSession* session) {
    return webkit_network_session_get_website_data_manager(session);
}
} // namespace

// Builds the layout only. The first fetch waits for the map handler below, so a sheet that is
// never shown fetches nothing.
WebsiteDataView::WebsiteDataView(WebKitNetworkSession* session)
    : session_(platform::GRef<WebKitNetworkSession>::retain(session)),
      content_(Gtk::Orientation::VERTICAL, 12), buttons_(Gtk::Orientation::HORIZONTAL, 6),
      removeSelected_("Remove Selected"), removeAll_("Remove All\u2026"), done_("Done") {
    set_title("Website Data");
    set_modal(true);
    set_resizable(false);
    set_default_size(560, 410);
    set_hide_on_close(true);

    content_.set_margin(20);
    content_.set_size_request(520, 370);
    title_.set_text("Website Data");
    title_.add_css_class("title-2");
    title_.set_xalign(0);
    note_.set_text("Removing cookies and other website data can sign you out of sites.");
    note_.add_css_class("dim-label");
    note_.set_xalign(0);
    note_.set_wrap(true);

    list_.set_selection_mode(Gtk::SelectionMode::MULTIPLE);
    list_.add_css_class("rich-list");
    scroller_.set_child(list_);
    scroller_.set_has_frame(true);
    scroller_.set_vexpand(true);
    overlay_.set_child(scroller_);
    progress_.set_halign(Gtk::Align::CENTER);
    progress_.set_valign(Gtk::Align::CENTER);
    progress_.set_size_request(32, 32);
    overlay_.add_overlay(progress_);
    empty_.set_text("No website data is stored.");
    empty_.add_css_class("dim-label");
    empty_.set_halign(Gtk::Align::CENTER);
    empty_.set_valign(Gtk::Align::CENTER);
    // updateControls switches between these two pages by name.
    area_.add(overlay_, "list");
    area_.add(empty_, "empty");
    area_.set_vexpand(true);

    spacer_.set_hexpand(true);
    buttons_.set_valign(Gtk::Align::CENTER);
    buttons_.append(removeSelected_);
    buttons_.append(removeAll_);
    buttons_.append(spacer_);
    buttons_.append(done_);
    done_.add_css_class("suggested-action");

    content_.append(title_);
    content_.append(note_);
    content_.append(area_);
    content_.append(buttons_);
    set_child(content_);
    set_default_widget(done_);

    removeSelected_.signal_clicked().connect([this] { removeSelectedRecords(); });
    removeAll_.signal_clicked().connect([this] { askRemoveAll(); });
    done_.signal_clicked().connect([this] {
        if (onDone)
            onDone();
    });
    // Connected before the default handler and returning false, so the hide-on-close still happens
    // after onDone runs.
    signal_close_request().connect(
        [this] {
            if (onDone)
                onDone();
            return false;
        },
        false);
    list_.signal_selected_rows_changed().connect([this] { updateControls(); });
    // Return closes the sheet, as its default button, unless a button has the focus;
    // Escape closes it too, as on any dialog.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            bool returnKey = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter;
            if (!returnKey && key != GDK_KEY_Escape)
                return false;
            // With Remove Selected focused, Return is not taken here, so the sheet stays open.
            if (returnKey && dynamic_cast<Gtk::Button*>(get_focus()) && get_focus() != &done_)
                return false;
            if (onDone)
                onDone();
            return true;
        },
        false);
    add_controller(keys);
    signal_map().connect([this] {
        // ready_ is never set back to false, so showing the sheet again keeps the current list
        // instead of fetching again.
        if (!ready_ && !fetching_)
            refresh();
    });
    updateControls();
}

WebsiteDataView::~WebsiteDataView() {
    // Cancelling makes the pending callback free its list; its token has expired anyway once life_
    // goes.
    if (fetching_)
        g_cancellable_cancel(fetching_.get());
    clearRecords();
}

std::vector<std::string> WebsiteDataView::names() const {
    std::vector<std::string> out;
    for (const Record& record : records_)
        out.push_back(record.name);
    return out;
}

void WebsiteDataView::clearRecords() {
    // Each record holds one reference from the fetch; dropping it here is how records_ releases
    // its data.
    for (Record& record : records_)
        webkit_website_data_unref(record.data);
    records_.clear();
}

void WebsiteDataView::refresh() {
    // Only the latest fetch may show its result. An earlier one sees the cancel error and discards
    // its list.
    if (fetching_)
        g_cancellable_cancel(fetching_.get());
    fetching_ = platform::GRef<GCancellable>::adopt(g_cancellable_new());
    webkit_website_data_manager_fetch(
        managerOf(session_.get()), WEBKIT_WEBSITE_DATA_ALL, fetching_.get(),
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            GList* fetched = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                                      result, &error);
            bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            // Any other error still reaches showRecords, which ends the spinner and shows whatever
            // list came back.
            if (cancelled || pending->alive.expired()) {
                g_list_free_full(fetched, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                return;
            }
            pending->view->showRecords(fetched);
        },
        new Pending{life_.weak(), this});
}

void WebsiteDataView::showRecords(GList* fetched) {
    // Clearing fetching_ first lets a later map or removal start a new fetch.
    fetching_.reset();
    clearRecords();
    Records unsorted;
    for (GList* item = fetched; item; item = item->next) {
        auto* data = static_cast<WebKitWebsiteData*>(item->data);
        const char* name = webkit_website_data_get_name(data);
        // A record with no name gets an empty string, so the sort and the label always have text.
        unsorted.push_back({data, name ? name : ""});
    }
    // The list now owns the references the fetch gave.
    g_list_free(fetched);
    std::vector<std::string> names;
    for (const Record& record : unsorted)
        names.push_back(record.name);
    // For example, fetched names ["b10", "a", "b9"] give the order [1, 2, 0]. records_ then reads
    // a, b9, b10, and the rows below follow it.
    for (std::size_t index : naturalOrder(names))
        records_.push_back(unsorted[index]);

    // Rows are rebuilt from scratch in records_ order, which removeSelectedRecords relies on to
    // map a row index to its record.
    while (Gtk::Widget* row = list_.get_first_child())
        list_.remove(*row);
    for (const Record& record : records_) {
        auto* label = Gtk::make_managed<Gtk::Label>(record.name);
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        list_.append(*label);
    }
    ready_ = true;
    // Only the fetch started by removalEnded clears removing_, so the remove buttons stay disabled
    // until the refreshed list is shown.
    if (removalFetch_) {
        removalFetch_ = false;
        removing_ = false;
    }
    updateControls();
}

void WebsiteDataView::updateControls() {
    // Before the first result the list page shows with the spinner over it; the empty label
    // appears only once a fetch has ended with no records.
    area_.set_visible_child(ready_ && records_.empty() ? "empty" : "list");
    progress_.set_visible(!ready_);
    progress_.set_spinning(!ready_);
    removeSelected_.set_sensitive(!removing_ && !list_.get_selected_rows().empty());
    removeAll_.set_sensitive(!removing_ && !records_.empty());
}

void WebsiteDataView::removeSelectedRecords() {
    GList* chosen = nullptr;
    // Row indices are checked against records_ in case the rows and the records disagree.
    for (Gtk::ListBoxRow* row : list_.get_selected_rows()) {
        int index = row->get_index();
        if (index >= 0 && static_cast<std::size_t>(index) < records_.size())
            chosen = g_list_prepend(chosen, records_[index].data);
    }
    // Does nothing with no selection or while a removal is running.
    if (!chosen || removing_)
        return;
    removing_ = true;
    updateControls();
    // Not cancelled with the sheet: the removal completes in the session.
    webkit_website_data_manager_remove(
        managerOf(session_.get()), WEBKIT_WEBSITE_DATA_ALL, chosen, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
            if (!pending->alive.expired())
                pending->view->removalEnded();
        },
        new Pending{life_.weak(), this});
    // Only the list cells are freed; the data they point to stays owned by records_ until the
    // refresh replaces it.
    g_list_free(chosen);
}

void WebsiteDataView::askRemoveAll() {
    // asking_ keeps a second alert from opening while one is up.
    if (asking_ || removing_)
        return;
    asking_ = true;
    std::weak_ptr<void> alive = life_.weak();
    platform::showAlert(this,
                        {"Remove all website data?",
                         "",
                         {{"Remove All", removeAllConfirmed}, {"Cancel", removeAllCancelled}},
                         true},
                        [this, alive](int response) {
                            if (alive.expired())
                                return;
                            // Cleared on any answer, so the button works again after a cancel.
                            asking_ = false;
                            if (response == removeAllConfirmed)
                                removeAllRecords();
                        });
}

void WebsiteDataView::removeAllRecords() {
    // Set before the call, so the buttons are disabled until the refetch after it ends.
    removing_ = true;
    updateControls();
    // A time span of 0 clears everything, also what was stored after the last fetch.
    webkit_website_data_manager_clear(
        managerOf(session_.get()), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
            if (!pending->alive.expired())
                pending->view->removalEnded();
        },
        new Pending{life_.weak(), this});
}

void WebsiteDataView::removalEnded() {
    // The list shows what the session really holds afterwards, with nothing selected;
    // the removal lasts until that fetch has ended.
    removalFetch_ = true;
    refresh();
}
