#include "settings/SettingsWindowController.h"

#include <utility>

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/messagedialog.h>

#include "platform/ApplicationID.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/toolkit/Alerts.h"
#include "platform/toolkit/Workspace.h"
#include "settings/WebsiteCaches.h"

namespace {
constexpr const char* alertTitle = "Vannic Ostrel Settings";

enum ConfirmationResponse { confirmed = 1, cancelled = 2 };

SettingsModel::Request modelRequest(SettingsWindowController::Request& request,
                                    WebKitNetworkSession* websiteData) {
    // The session is held by the controller, which outlives its model.
    return {request.store,
            request.profiles,
            std::move(request.actions),
            [websiteData] { clearWebsiteCaches(websiteData); },
            request.section,
            std::move(request.defaultBrowser),
            std::move(request.openAddress)};
}
} // namespace

void SettingsWindowController::openOnDesktop(const std::string& address) {
    try {
        platform::workspace::openURL(address);
    } catch (const platform::Error& error) {
        platform::logLine("No application opened " + address + ": " + error.message());
    }
}

SettingsWindowController::SettingsWindowController(Request request)
    : websiteData_(platform::GRef<WebKitNetworkSession>::retain(request.websiteData)),
      model_(modelRequest(request, request.websiteData)), view_(model_) {
    window_.set_title(SettingsModel::windowTitle(request.profiles));
    window_.set_icon_name(std::string(platform::applicationID));
    window_.set_default_size(contentWidth, contentHeight);
    window_.set_resizable(true);
    window_.set_hide_on_close(true);
    // A window cannot be smaller than its content.
    view_.set_size_request(minimumWidth, minimumHeight);
    window_.set_child(view_);

    std::weak_ptr<void> alive = life_.weak();
    window_.signal_show().connect([this, alive] {
        if (!alive.expired())
            model_.appear();
    });
    // A change made in the desktop's own settings shows when the user comes back.
    window_.property_is_active().signal_changed().connect([this, alive] {
        if (!alive.expired() && window_.is_active())
            model_.refreshDefaultBrowser();
    });
    // Escape reaches the window only when the control that has the focus did not take it
    // (an open drop-down closes first); the search field hands it on itself.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                   Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
            if (keyval != GDK_KEY_Escape || (state & modifiers) != Gdk::ModifierType(0))
                return false;
            return escape();
        },
        false);
    window_.add_controller(keys);
    view_.sidebar().onEscape = [this] { escape(); };

    model_.changed().connect([this](SettingsModel::Change change) {
        if (change == SettingsModel::Change::message)
            showMessageAlert();
        else if (change == SettingsModel::Change::confirmation)
            showConfirmationAlert();
        else if (change == SettingsModel::Change::chooseFolder)
            showFolderChooser();
        else if (change == SettingsModel::Change::websiteData)
            showWebsiteDataSheet();
    });
}

SettingsWindowController::~SettingsWindowController() {
    // Alerts still up on this window are answered as closed, so that their sheet marks go
    // with the window instead of waiting for one made later at the same place.
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        // A hidden one was answered already and only waits to be deleted.
        if (auto* alert = dynamic_cast<Gtk::MessageDialog*>(top);
            alert && alert->get_visible() && alert->get_transient_for() == &window_)
            alert->response(Gtk::ResponseType::DELETE_EVENT);
    if (GtkWidget* chooser = std::exchange(folderChooser_, nullptr)) {
        platform::markSheet(window_, platform::SheetChange::detached);
        gtk_window_destroy(GTK_WINDOW(chooser));
        g_object_unref(chooser);
    }
    if (websiteDataSheet_) {
        platform::markSheet(window_, platform::SheetChange::detached);
        websiteDataSheet_.reset();
    }
    window_.unset_child();
    window_.hide();
}

void SettingsWindowController::dispose(std::shared_ptr<SettingsWindowController> controller) {
    if (!controller)
        return;
    controller->close();
    // The window server answers the hide later, and the toolkit hands its answer to the
    // window: the window must outlive it. After the round trip the answer is queued, and
    // an idle handler runs only once the queued events are handled.
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(controller->window().gobj())));
    Glib::signal_idle().connect_once([controller]() mutable { controller.reset(); },
                                     Glib::PRIORITY_DEFAULT_IDLE);
}

void SettingsWindowController::showWindow() {
    window_.present();
}

void SettingsWindowController::updateTitle() {
    window_.set_title(SettingsModel::windowTitle(model_.profiles()));
}

void SettingsWindowController::close() {
    window_.hide();
}

bool SettingsWindowController::escape() {
    switch (model_.escapeAction()) {
    case SettingsModel::EscapeAction::none:
        return false;
    case SettingsModel::EscapeAction::clearSearch:
        view_.sidebar().clearSearch();
        return true;
    case SettingsModel::EscapeAction::closeWindow:
        close();
        return true;
    }
    return false;
}

void SettingsWindowController::showMessageAlert() {
    if (!model_.message() || messageAlertUp_)
        return;
    messageAlertUp_ = true;
    std::weak_ptr<void> alive = life_.weak();
    platform::showAlert(&window_, {alertTitle, *model_.message(), {{"OK", 0}}, false}, [this, alive](int) {
        if (alive.expired())
            return;
        messageAlertUp_ = false;
        model_.dismissMessage();
    });
}

void SettingsWindowController::showConfirmationAlert() {
    if (!model_.confirmation() || confirmationAlertUp_)
        return;
    confirmationAlertUp_ = true;
    // The alert carries out the case it was built for, whatever is pending later.
    SettingsConfirmation shown = *model_.confirmation();
    std::weak_ptr<void> alive = life_.weak();
    platform::AlertOptions options{
        shown.title(),
        std::string(shown.message()),
        {{std::string(shown.destructiveButton()), confirmed}, {"Cancel", cancelled}},
        true};
    platform::showAlert(&window_, options, [this, alive, shown](int response) {
        if (alive.expired())
            return;
        confirmationAlertUp_ = false;
        if (response == confirmed)
            model_.confirm(shown);
        model_.dismissConfirmation();
    });
}

void SettingsWindowController::showFolderChooser() {
    if (!model_.chooseFolder() || folderChooser_)
        return;
    // The toolkit's own chooser type: a wrapper subclass fails its template teardown.
    GtkWidget* panel = gtk_file_chooser_dialog_new(
        "Choose Downloads Folder", window_.gobj(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Cancel",
        GTK_RESPONSE_CANCEL, "Choose", GTK_RESPONSE_ACCEPT, nullptr);
    g_object_ref_sink(panel);
    folderChooser_ = panel;
    gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(panel), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(panel), TRUE);
    platform::markSheet(window_, platform::SheetChange::attached);
    struct Context {
        SettingsWindowController* controller;
        std::weak_ptr<void> alive;
    };
    g_signal_connect_data(
        panel, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            auto* context = static_cast<Context*>(data);
            std::optional<std::filesystem::path> folder;
            bool local = true;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
                    if (char* path = g_file_get_path(file)) {
                        folder = std::filesystem::path(path);
                        g_free(path);
                    } else {
                        local = false;
                    }
                    g_object_unref(file);
                }
            }
            SettingsWindowController* controller = context->controller;
            if (context->alive.expired())
                return;
            controller->folderChooser_ = nullptr;
            platform::markSheet(controller->window_, platform::SheetChange::detached);
            // Destroying the dialog frees the context: everything needed is copied above.
            // The emission holds the dialog until the signal returns.
            gtk_window_destroy(GTK_WINDOW(dialog));
            g_object_unref(dialog);
            if (local)
                controller->model_.folderChosen(folder);
            else
                controller->model_.folderChoiceFailed("Choose a folder on this computer.");
        }),
        new Context{this, life_.weak()}, [](gpointer data, GClosure*) { delete static_cast<Context*>(data); },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(panel));
}

void SettingsWindowController::showWebsiteDataSheet() {
    if (!model_.websiteData()) {
        if (!websiteDataSheet_)
            return;
        platform::markSheet(window_, platform::SheetChange::detached);
        // The sheet may be running one of its own handlers: it goes on a later turn.
        std::shared_ptr<WebsiteDataView> closing(websiteDataSheet_.release());
        closing->hide();
        platform::postToMain([closing]() mutable { closing.reset(); });
        return;
    }
    if (websiteDataSheet_)
        return;
    if (!websiteData_) {
        // Without a data store there is nothing to list.
        model_.setWebsiteData(false);
        return;
    }
    websiteDataSheet_ = std::make_unique<WebsiteDataView>(websiteData_.get());
    websiteDataSheet_->set_transient_for(window_);
    std::weak_ptr<void> alive = life_.weak();
    websiteDataSheet_->onDone = [this, alive] {
        if (!alive.expired())
            model_.setWebsiteData(false);
    };
    platform::markSheet(window_, platform::SheetChange::attached);
    websiteDataSheet_->present();
}
