#include "settings/SettingsWindowController.h"

#include "platform/toolkit/Alerts.h"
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
            std::move(request.defaultBrowser)};
}
} // namespace

SettingsWindowController::SettingsWindowController(Request request)
    : websiteData_(platform::GRef<WebKitNetworkSession>::retain(request.websiteData)),
      model_(modelRequest(request, request.websiteData)), view_(model_) {
    window_.set_title(SettingsModel::windowTitle(request.profiles));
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
    model_.changed().connect([this](SettingsModel::Change change) {
        if (change == SettingsModel::Change::message)
            showMessageAlert();
        else if (change == SettingsModel::Change::confirmation)
            showConfirmationAlert();
    });
}

SettingsWindowController::~SettingsWindowController() {
    window_.unset_child();
    window_.hide();
}

void SettingsWindowController::dispose(std::shared_ptr<SettingsWindowController> controller) {
    if (!controller)
        return;
    controller->close();
    platform::postToMain([controller = std::move(controller)]() mutable { controller.reset(); });
}

void SettingsWindowController::showWindow() {
    window_.present();
}

void SettingsWindowController::close() {
    window_.hide();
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
