#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/MainThread.h"

// The website data sheet: the sites that hold data in one network session, in the order
// a file manager uses, with the removal of the chosen sites' data or of all of it. Made
// anew each time it is shown; it fetches once it is on screen. A removal that is running
// when the sheet goes completes in the session, and its answer touches nothing.
class WebsiteDataView : public Gtk::Window {
public:
    explicit WebsiteDataView(WebKitNetworkSession* session);
    ~WebsiteDataView() override;

    // Called when the user closes the sheet (Done, Return, the close button).
    std::function<void()> onDone;

    // The names listed, in list order.
    std::vector<std::string> names() const;
    bool ready() const { return ready_; }
    bool removing() const { return removing_; }
    Gtk::ListBox& list() { return list_; }
    Gtk::Button& removeSelectedButton() { return removeSelected_; }
    Gtk::Button& removeAllButton() { return removeAll_; }
    Gtk::Button& doneButton() { return done_; }
    Gtk::Label& emptyText() { return empty_; }
    Gtk::Spinner& progress() { return progress_; }

    // Fetches, sorts and shows the records.
    void refresh();

private:
    struct Record {
        WebKitWebsiteData* data;
        std::string name;
    };
    using Records = std::vector<Record>;

    void showRecords(GList* fetched);
    void removeSelectedRecords();
    void askRemoveAll();
    void removeAllRecords();
    void removalEnded();
    void updateControls();
    void clearRecords();

    platform::GRef<WebKitNetworkSession> session_;
    platform::GRef<GCancellable> fetching_;
    Records records_;
    bool ready_ = false;
    bool removing_ = false;
    bool asking_ = false;
    // The next fetch ends a removal.
    bool removalFetch_ = false;

    Gtk::Box content_;
    Gtk::Label title_;
    Gtk::Label note_;
    Gtk::Stack area_;
    Gtk::Overlay overlay_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Spinner progress_;
    Gtk::Label empty_;
    Gtk::Box buttons_;
    Gtk::Button removeSelected_;
    Gtk::Button removeAll_;
    Gtk::Box spacer_;
    Gtk::Button done_;
    platform::LifeToken life_;
};
