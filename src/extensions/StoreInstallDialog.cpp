/*
 * Gives the store-install dialog's widget-free rules and the dialog itself. prefill and decide act
 * on text alone, so they can be tested without GTK. present builds a message dialog holding one
 * entry field. Its response handler reports the field's text or nullopt once and then frees the
 * dialog on a later idle turn.
 */
#include "extensions/StoreInstallDialog.h"

#include <algorithm>

#include <glibmm/main.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>

#include "extensions/ChromeWebStore.h"
#include "extensions/PasswordExtension.h"

namespace StoreInstallDialog {

namespace {
// Positive ids, apart from GTK's built-in responses, which are negative; closing the window
// therefore never reads as Continue.
constexpr int continueResponse = 1;
constexpr int cancelResponse = 2;
} // namespace

std::string prefill(const std::optional<platform::Url>& activeTabURL) {
    if (!activeTabURL || !ChromeWebStore::extensionID(activeTabURL->string()))
        return "";
    return activeTabURL->string();
}

Decision decide(std::string_view text, const std::vector<ExtensionEntry>& entries) {
    auto id = ChromeWebStore::extensionID(text);
    if (!id)
        return {Decision::Kind::invalid, ""};
    // Checked before the password case, so an installed password extension reports
    // alreadyInstalled.
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const ExtensionEntry& entry) { return entry.id == *id; }))
        return {Decision::Kind::alreadyInstalled, *id};
    if (*id == PasswordExtension::extensionID)
        return {Decision::Kind::passwords, *id};
    return {Decision::Kind::install, *id};
}

void present(Gtk::Window* parent, const std::string& text,
             std::function<void(std::optional<std::string>)> done) {
    // Allocated raw; the response handler alone frees it.
    auto* dialog =
        new Gtk::MessageDialog(message, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(informative, false);
    dialog->set_title("");
    // Managed, so it is owned by the message area it is appended to and goes with the dialog.
    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_placeholder_text(placeholder);
    field->set_text(text);
    field->set_size_request(360, -1);
    // Together with the default response below, Return in the field acts as Continue.
    field->set_activates_default(true);
    field->set_margin_top(6);
    dialog->get_message_area()->append(*field);
    // Cancel at the left, Continue at the right end, as the desktop's dialogs read.
    dialog->add_button(cancelTitle, cancelResponse);
    dialog->add_button(continueTitle, continueResponse);
    dialog->set_default_response(continueResponse);
    if (parent) {
        dialog->set_transient_for(*parent);
        dialog->set_hide_on_close(true);
    }
    dialog->set_modal(true);
    dialog->signal_response().connect([dialog, field, done = std::move(done)](int response) {
        std::optional<std::string> chosen;
        if (response == continueResponse)
            chosen = field->get_text();
        dialog->hide();
        // Deleted on a later turn: the dialog is still inside its own signal here.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
        // Runs before the idle deletion, so the dialog still exists while done runs.
        if (done)
            done(chosen);
    });
    // Presented, not only shown, so that the field takes the keyboard at once.
    dialog->present();
    field->grab_focus();
}

} // namespace StoreInstallDialog
