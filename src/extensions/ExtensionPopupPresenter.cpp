#include "extensions/ExtensionPopupPresenter.h"

#include <algorithm>

#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionHostScope.h"
#include "extensions/ExtensionLoader.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionContext.h"

namespace {
// The popup points at this place, from the window content's top right corner.
constexpr int popupAnchorRight = 10;
constexpr int popupAnchorTop = 40;
} // namespace

ExtensionPopupPresenter::ExtensionPopupPresenter(std::shared_ptr<ExtensionHostScope> scope,
                                                 ExtensionLoader& loader)
    : scope_(std::move(scope)) {
    // Its popup's page could no longer reach an extension that unloads.
    unloads_ = loader.signalUnloaded().connect([this](const std::string& id) {
        if (popup_ && extension_ == id)
            close();
    });
}

ExtensionPopupPresenter::~ExtensionPopupPresenter() {
    unloads_.disconnect();
    close();
}

void ExtensionPopupPresenter::close() {
    if (!popup_)
        return;
    // Closed first, so its view goes the way a closing by the user takes it.
    popup_->popdown();
    if (popup_->get_parent())
        popup_->unparent();
    popup_.reset();
    extension_.clear();
    parentGone_.disconnect();
}

void ExtensionPopupPresenter::present(webext::WebExtensionAction& action,
                                      webext::WebExtensionContext& context,
                                      const ExtensionCompletion& completion) {
    Gtk::Window* window = scope_->window();
    Gtk::Widget* content = window ? window->get_child() : nullptr;
    std::unique_ptr<Gtk::Popover> popover = content ? action.popupPopover() : nullptr;
    if (!popover) {
        completion(ExtensionErrors::hostError("Extension popup unavailable"));
        return;
    }
    // A popup left open would stay on screen with nothing holding it.
    close();
    popup_ = std::move(popover);
    extension_ = context.uniqueIdentifier();
    popup_->set_parent(*content);
    // A window that goes first takes the popup with it, not leaving it a dangling parent.
    parentGone_ = content->signal_destroy().connect([this] { close(); });
    // Under the toolbar's right end, where the menu that runs the action opens.
    Gdk::Rectangle anchor(std::max(content->get_width() - popupAnchorRight, 0), popupAnchorTop, 1, 1);
    popup_->set_pointing_to(anchor);
    popup_->set_position(Gtk::PositionType::BOTTOM);
    webext::WebExtensionAction::popupWhenSized(*popup_);
    completion(std::nullopt);
}
