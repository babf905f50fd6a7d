#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Url.h"

namespace Gtk {
class Popover;
}

namespace webext {

class WebExtensionContext;
class WebExtensionTab;

// A badge colour as red, green, blue and alpha, each 0–255.
using ActionColour = std::array<int, 4>;

// An icon drawn by the extension: RGBA rows, width × height × 4 bytes.
struct ActionImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const ActionImage&) const = default;
};

// An action icon by size: package paths or drawn images (a single path is size 0).
struct ActionIcon {
    std::map<int, std::string> paths;
    std::map<int, ActionImage> images;
    bool operator==(const ActionIcon&) const = default;
};

// The toolbar action of one extension (`action`, or `browser_action` / `page_action`):
// its popup, title, icon, badge and enabled state. Each value has a default for every tab
// and may be overridden for one tab until that tab closes; setting a tab's value to none
// ends its override, setting the default to none goes back to the manifest's value.
// Owned by the context; main thread only.
class WebExtensionAction {
public:
    explicit WebExtensionAction(WebExtensionContext& context);
    ~WebExtensionAction();
    WebExtensionAction(const WebExtensionAction&) = delete;
    WebExtensionAction& operator=(const WebExtensionAction&) = delete;

    WebExtensionContext& context() const { return context_; }
    // Whether the manifest declares an action at all.
    bool isDeclared() const { return declared_; }

    // A null tab stands for the default of every tab.
    std::string title(const WebExtensionTab* tab = nullptr) const;
    void setTitle(std::optional<std::string> title, const WebExtensionTab* tab = nullptr);
    // A package path; none when the action has no popup (clicks then reach `onClicked`).
    std::optional<std::string> popupPath(const WebExtensionTab* tab = nullptr) const;
    void setPopupPath(std::optional<std::string> path, const WebExtensionTab* tab = nullptr);
    std::optional<platform::Url> popupURL(const WebExtensionTab* tab = nullptr) const;
    std::string badgeText(const WebExtensionTab* tab = nullptr) const;
    void setBadgeText(std::optional<std::string> text, const WebExtensionTab* tab = nullptr);
    ActionColour badgeBackgroundColor(const WebExtensionTab* tab = nullptr) const;
    void setBadgeBackgroundColor(std::optional<ActionColour> colour, const WebExtensionTab* tab = nullptr);
    ActionColour badgeTextColor(const WebExtensionTab* tab = nullptr) const;
    void setBadgeTextColor(std::optional<ActionColour> colour, const WebExtensionTab* tab = nullptr);
    ActionIcon icon(const WebExtensionTab* tab = nullptr) const;
    void setIcon(std::optional<ActionIcon> icon, const WebExtensionTab* tab = nullptr);
    bool isEnabled(const WebExtensionTab* tab = nullptr) const;
    void setEnabled(std::optional<bool> enabled, const WebExtensionTab* tab = nullptr);

    // The tab's overrides end with it.
    void tabClosed(const WebExtensionTab* tab);

    // The tab the popup is about to be shown for (none for a private tab or no tab).
    void setPresentingTab(const std::shared_ptr<WebExtensionTab>& tab) { presentingTab_ = tab; }
    // A new popover holding a fresh popup view of the presenting tab's popup, sized to its
    // content; null when there is no popup or no toolkit. The caller owns it, parents it,
    // anchors it and shows it with `popupWhenSized`, and unparents it before it goes.
    // Closing it destroys the view; `window.close()` in the popup closes it; addresses that
    // leave the extension open in a new tab.
    std::unique_ptr<Gtk::Popover> popupPopover();
    // Shows the popover once, at its final size: when its popup measured its content after
    // the page loaded (see `PopupBin::whenSized` for the page that never does).
    static void popupWhenSized(Gtk::Popover& popover);

    // The user style sheet of the popup view: its content at its own width, at most 800.
    static constexpr const char* popupStyleSheet = "html { width: max-content; max-width: 800px }";

private:
    template <typename T> struct Value {
        T fallback;
        std::optional<T> global;
        std::map<const WebExtensionTab*, T> perTab;

        const T& get(const WebExtensionTab* tab) const {
            if (tab)
                if (auto found = perTab.find(tab); found != perTab.end())
                    return found->second;
            return global ? *global : fallback;
        }
        void set(std::optional<T> value, const WebExtensionTab* tab) {
            if (tab && value)
                perTab[tab] = std::move(*value);
            else if (tab)
                perTab.erase(tab);
            else
                global = std::move(value);
        }
    };
    WebExtensionContext& context_;
    bool declared_ = false;
    Value<std::string> title_;
    // An empty path is "no popup", so a tab can drop the default popup.
    Value<std::string> popup_;
    Value<std::string> badgeText_;
    Value<ActionColour> badgeBackground_;
    Value<ActionColour> badgeTextColour_;
    Value<ActionIcon> icon_;
    Value<bool> enabled_;
    std::weak_ptr<WebExtensionTab> presentingTab_;
};

} // namespace webext
