/*
 * Counts the sheets attached to each window in one process-wide map. It builds message dialogs
 * that raise that count while they are shown and lower it from their response handler. The same
 * handler maps the response for the caller and schedules the dialog's deletion.
 */
#include "platform/toolkit/Alerts.h"

#include <map>

#include <glibmm/main.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

namespace platform {

namespace {
std::map<const Gtk::Window*, int>& sheets() {
    static std::map<const Gtk::Window*, int> attached;
    return attached;
}
} // namespace

bool hasAttachedSheet(const Gtk::Window& window) {
    auto it = sheets().find(&window);
    return it != sheets().end() && it->second > 0;
}

void markSheet(const Gtk::Window& window, SheetChange change) {
    // operator[] starts an unseen window at zero; at zero or below the entry is removed, so a
    // detach without an attach leaves no record, and two attaches need two detaches.
    int& count = sheets()[&window];
    count += change == SheetChange::attached ? 1 : -1;
    if (count <= 0)
        sheets().erase(&window);
}

void showAlert(Gtk::Window* window, const AlertOptions& options, std::function<void(int)> done) {
    auto* dialog =
        new Gtk::MessageDialog(options.message, false, Gtk::MessageType::WARNING,
                               options.buttons.empty() ? Gtk::ButtonsType::OK : Gtk::ButtonsType::NONE, true);
    if (!options.informative.empty())
        dialog->set_secondary_text(options.informative, false);
    // The options name the default button first; the desktop's dialogs read from Cancel at
    // the left to the default button at the right end, so the buttons go in backwards.
    for (std::size_t i = options.buttons.size(); i-- > 0;) {
        // Example: buttons {Delete, Cancel} add Cancel first and Delete last, and only index 0
        // (Delete) can get the destructive style.
        auto* button = dialog->add_button(options.buttons[i].title, options.buttons[i].response);
        if (i == 0 && options.destructiveFirst)
            button->add_css_class("destructive-action");
    }
    if (!options.buttons.empty())
        dialog->set_default_response(options.buttons.front().response);
    if (window) {
        dialog->set_transient_for(*window);
        dialog->set_hide_on_close(true);
        markSheet(*window, SheetChange::attached);
    }
    dialog->set_title("");
    dialog->set_modal(true);
    const Gtk::Window* owner = window;
    dialog->signal_response().connect([dialog, owner, done](int response) {
        if (owner)
            markSheet(*owner, SheetChange::detached);
        // OK, which the lone default button of an empty button list answers, becomes 0; closing
        // the window becomes -1; any other response passes through unchanged.
        int answer = response == static_cast<int>(Gtk::ResponseType::OK) ? 0 : response;
        if (response == static_cast<int>(Gtk::ResponseType::DELETE_EVENT) ||
            response == static_cast<int>(Gtk::ResponseType::CLOSE))
            answer = -1;
        dialog->hide();
        if (done)
            done(answer);
        // Deleted on a later turn: the dialog is still inside its own signal here.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
}

bool showSheetUnlessBusy(Gtk::Window& window, const std::string& message, const std::string& informative) {
    if (hasAttachedSheet(window))
        return false;
    // No buttons and no callback: one OK button whose answer is ignored.
    showAlert(&window, AlertOptions{message, informative, {}, false});
    return true;
}

} // namespace platform
