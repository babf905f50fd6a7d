#pragma once

#include <memory>
#include <string>

#include <sigc++/connection.h>

#include "extensions/ExtensionCompletion.h"

namespace Gtk {
class Popover;
}
namespace webext {
class WebExtensionAction;
class WebExtensionContext;
} // namespace webext

class ExtensionHostScope;
class ExtensionLoader;

// The one action popup of a profile on screen: shown in the browser window's top right,
// under the toolbar's menu button, and closed when another replaces it, its extension
// unloads or the window goes. Main thread only.
class ExtensionPopupPresenter {
public:
    ExtensionPopupPresenter(std::shared_ptr<ExtensionHostScope> scope, ExtensionLoader& loader);
    ~ExtensionPopupPresenter();
    ExtensionPopupPresenter(const ExtensionPopupPresenter&) = delete;
    ExtensionPopupPresenter& operator=(const ExtensionPopupPresenter&) = delete;

    // Shows the action's popover; a popover shown before is closed and goes. Fails when
    // there is no window or the action has no popup.
    void present(webext::WebExtensionAction& action, webext::WebExtensionContext& context,
                 const ExtensionCompletion& completion);
    // Closes the popover and lets it go.
    void close();
    // The popover last shown (closed or not), until another replaces it.
    Gtk::Popover* popover() const { return popup_.get(); }

private:
    std::shared_ptr<ExtensionHostScope> scope_;
    std::unique_ptr<Gtk::Popover> popup_;
    // The id of the extension whose popup it is.
    std::string extension_;
    sigc::connection parentGone_;
    sigc::connection unloads_;
};
