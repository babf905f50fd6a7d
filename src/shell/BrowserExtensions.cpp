#include "shell/BrowserExtensions.h"

#include <algorithm>

#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionWindow.h"
#include "platform/Features.h"
#include "shell/ProfileContext.h"

BrowserExtensions::BrowserExtensions(TabList& tabs, Shell shell) : tabs_(tabs), shell_(std::move(shell)) {
    observations_.push_back(tabs_.signalAdded().connect([this](BrowserTab& tab) { added(tab); }));
    observations_.push_back(tabs_.signalSelected().connect([this](BrowserTab& tab) { selected(tab); }));
    observations_.push_back(tabs_.signalMoved().connect([this](BrowserTab& tab) { moved(tab); }));
    observations_.push_back(tabs_.signalRemoved().connect([this](BrowserTab& tab) { removed(tab); }));
}

BrowserExtensions::~BrowserExtensions() {
    for (auto& connection : observations_)
        connection.disconnect();
    deactivate();
}

void BrowserExtensions::activate(ProfileContext& profile) {
    deactivate();
    if (!platform::features::webExtensions)
        return;
    // Each profile's list lives in its own folder; the id names the profile to the engine.
    std::optional<platform::Uuid> profileID;
    if (profile.profile().id != BrowserProfile::primaryID())
        profileID = profile.profile().id;
    host_ = ExtensionHost::create(profile.directory(), profileID, profile.session());
    hostChanges_ = host_->signalChanged().connect([this] { changed_.emit(); });

    // The hooks hold this object weakly; the host may be kept alive a little longer by its
    // own pending work. Only the active host may open tabs.
    std::weak_ptr<ExtensionHost> made = host_;
    host_->getTabs = life_.guard([this] { return adapters(); });
    host_->getActiveTab = life_.guard([this] { return activeAdapter(); });
    host_->getWindow =
        life_.guard([this]() -> Gtk::Window* { return shell_.window ? shell_.window() : nullptr; });
    host_->openTab = life_.guard([this, made](const std::optional<platform::Url>& url) {
        auto self = made.lock();
        if (!self || self != host_ || !shell_.openTab)
            return std::shared_ptr<ExtensionTab>();
        BrowserTab& tab = shell_.openTab(TabRequest::page(url));
        return adapter(tab.id());
    });
    lastSelected_ = tabs_.selectedID();
    order_ = publicOrder();
}

void BrowserExtensions::restore() {
    if (host_)
        host_->restore();
}

void BrowserExtensions::deactivate() {
    if (!host_)
        return;
    // Dropped before it is deactivated, so nothing the deactivation sets off finds it.
    std::shared_ptr<ExtensionHost> old = std::move(host_);
    hostChanges_.disconnect();
    extensionTabs_.clear();
    old->deactivate();
}

platform::GRef<WebKitUserContentManager> BrowserExtensions::userContentManager(TabPrivacy privacy) const {
    if (!host_ || privacy == TabPrivacy::privateBrowsing)
        return {};
    return host_->controller().makeUserContentManager();
}

bool BrowserExtensions::allowsNavigation(const platform::Url& target,
                                         const std::optional<platform::Url>& source) const {
    return host_ && host_->controller().allowsNavigation(target, source);
}

std::vector<std::shared_ptr<ExtensionTab>> BrowserExtensions::adapters() const {
    std::vector<std::shared_ptr<ExtensionTab>> out;
    for (const auto& tab : tabs_)
        if (auto found = adapter(tab->id()))
            out.push_back(found);
    return out;
}

std::shared_ptr<ExtensionTab> BrowserExtensions::activeAdapter() const {
    auto id = tabs_.selectedID();
    return id ? adapter(*id) : nullptr;
}

std::shared_ptr<ExtensionTab> BrowserExtensions::adapter(const platform::Uuid& id) const {
    auto found = extensionTabs_.find(id);
    return found == extensionTabs_.end() ? nullptr : found->second;
}

std::vector<platform::Uuid> BrowserExtensions::publicOrder() const {
    std::vector<platform::Uuid> out;
    for (const auto& tab : tabs_)
        if (!tab->isPrivate())
            out.push_back(tab->id());
    return out;
}

void BrowserExtensions::added(BrowserTab& tab) {
    order_ = publicOrder();
    if (!host_ || tab.isPrivate())
        return;
    auto made = std::make_shared<ExtensionTab>(tab.webView(), host_);
    platform::Uuid id = tab.id();
    // By id, not by the tab itself: the tab may be gone when the extension asks.
    made->activateTab = life_.guard([this, id] { tabs_.select(id); });
    made->closeTab = life_.guard([this, id] {
        if (shell_.closeTab)
            shell_.closeTab(id);
    });
    made->moveTab = life_.guard([this, id](std::size_t index) { moveAmongPublic(id, index); });
    made->shownWithoutPage = life_.guard([this, id]() -> ExtensionTab::Shown {
        BrowserTab* shown = tabs_.withID(id);
        if (!shown)
            return {};
        // The start page stands where no page is: a blank document, as a web page reads it.
        if (shown->isBlank())
            return {shown->title(), platform::Url::parse("about:blank")};
        return {shown->pageTitle(), shown->pageAddress()};
    });
    extensionTabs_[id] = made;
    host_->controller().didOpenTab(made);
}

void BrowserExtensions::selected(BrowserTab& tab) {
    std::optional<platform::Uuid> previous = lastSelected_;
    lastSelected_ = tab.id();
    if (!host_)
        return;
    auto current = adapter(tab.id());
    if (!current)
        return;
    // Selecting the selected tab again is reported too, with itself as the previous one.
    host_->controller().didActivateTab(current, previous ? adapter(*previous) : nullptr);
}

void BrowserExtensions::moveAmongPublic(const platform::Uuid& id, std::size_t index) {
    // Positions in the whole list, private tabs included, of the tab and of the tab that is
    // to follow it once moved (none: it goes after the last tab that is not private).
    std::optional<std::size_t> from;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->id() == id)
            from = i;
        else if (!tabs_[i]->isPrivate())
            others.push_back(i);
    }
    if (!from || others.empty())
        return;
    // The slot counts the tab's own place, as a drop does.
    std::size_t slot = index < others.size() ? others[index] : others.back() + 1;
    if (slot == *from || slot == *from + 1)
        return;
    tabs_.move(id, static_cast<int>(slot));
}

void BrowserExtensions::moved(BrowserTab& tab) {
    std::vector<platform::Uuid> before = std::move(order_);
    order_ = publicOrder();
    auto moving = adapter(tab.id());
    if (!host_ || !moving)
        return;
    auto from = std::find(before.begin(), before.end(), tab.id());
    if (from == before.end())
        return;
    host_->controller().didMoveTab(moving, static_cast<std::size_t>(from - before.begin()),
                                   *host_->browserWindow());
}

void BrowserExtensions::removed(BrowserTab& tab) {
    order_ = publicOrder();
    auto found = extensionTabs_.find(tab.id());
    if (found == extensionTabs_.end())
        return;
    std::shared_ptr<ExtensionTab> closed = found->second;
    extensionTabs_.erase(found);
    if (host_)
        host_->controller().didCloseTab(closed, webext::WindowClosing::no);
}
