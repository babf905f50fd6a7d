#pragma once

#include <memory>
#include <vector>

namespace webext {

class WebExtensionContext;
class WebExtensionTab;

// A browser window as the runtime sees it; the browser implements it. What is not
// overridden takes the defaults below (a normal, not private window).
class WebExtensionWindow {
public:
    enum class Type { normal, popup };
    enum class State { normal, minimized, maximized, fullscreen };

    virtual ~WebExtensionWindow() = default;

    virtual std::vector<std::shared_ptr<WebExtensionTab>> tabs(const WebExtensionContext&) const {
        return {};
    }
    virtual std::shared_ptr<WebExtensionTab> activeTab(const WebExtensionContext&) const { return nullptr; }
    virtual Type windowType(const WebExtensionContext&) const { return Type::normal; }
    virtual State windowState(const WebExtensionContext&) const { return State::normal; }
    virtual bool isPrivate(const WebExtensionContext&) const { return false; }
};

} // namespace webext
