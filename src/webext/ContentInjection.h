#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/MainThread.h"
#include "platform/Url.h"
#include "webext/Manifest.h"

namespace webext {

class Bridge;
class WebExtensionContext;
class WebExtensionTab;

// Puts every loaded context's content into every tab manager (a background's manager gets
// its own context's only): per context the page bridge and the `chrome` object for its own
// documents, the content bridge, content scripts and styles in its content world. A
// context's scripts are made once and the same objects go into every manager; managers are
// held weakly.
class ContentInjection {
public:
    // Finds the tab of a manager for a call's sender.
    using TabLookup = std::function<std::shared_ptr<WebExtensionTab>(WebKitUserContentManager*)>;

    // A top document's content world under the manager made its first "listen" request.
    using Listening = std::function<void(const WebExtensionContext& context,
                                         WebKitUserContentManager* manager, const std::string& instance)>;
    // `instanceGone` hears of every bridge instance whose document went away.
    ContentInjection(TabLookup tabLookup, std::function<void(const std::string& instance)> instanceGone,
                     Listening listening = {});
    ~ContentInjection();
    ContentInjection(const ContentInjection&) = delete;
    ContentInjection& operator=(const ContentInjection&) = delete;

    // With `only`, the manager carries that context alone (a background view's).
    void addManager(WebKitUserContentManager* manager, const WebExtensionContext* only = nullptr);
    void addContext(const std::shared_ptr<WebExtensionContext>& context);
    void removeContext(const WebExtensionContext& context);
    // Makes the context's scripts again, with the data they carry as it stands now (its
    // permissions changed); bridges and their documents stay.
    void refreshContext(const WebExtensionContext& context);

    // The content bridge for the context's content world, as a script that defines the
    // world's `chrome` object: the shared text, then the context's start.
    static std::string contentBridgeSource(const WebExtensionContext& context);
    // The part of the content bridge that is the same in every extension's world.
    static const std::string& sharedContentBridgeSource();
    // Run in a content world: the extension addresses this document now, so its listeners
    // ask for events at once instead of at the load event (the bridge's
    // `__marrowgateAskNow`; a world whose bridge has not started yet keeps it for the start).
    static const char* askNowSource();
    // What starts the shared bridge in the context's world, with its script data
    // (`api::scriptData` as JSON).
    static std::string contentBridgeStart(const WebExtensionContext& context, const std::string& data);

    // The context's bridges in every live manager (page and content bridges).
    std::vector<Bridge*> bridges(const WebExtensionContext& context);

    // Whether an entry applies to an address exactly (matches, exclusions and globs).
    static bool entryMatches(const ContentScript& entry, const platform::Url& url);
    // Whether entry `entry` runs in a frame: by its own address, or for an about:blank or
    // about:srcdoc frame (and a data: or blob: one) by its creator's, as the entry asks.
    static bool entryMatchesFrame(const ContentScript& entry, const platform::Url& url,
                                  const std::optional<platform::Url>& creator);
    // about:, data: and blob: frames have no address of their own to match.
    static bool isCreatorFrameScheme(std::string_view scheme);
    // Whether the engine's own filtering would be wider than the entry (a port in a
    // pattern, globs), so the entry is checked by the runtime in each frame instead.
    static bool needsPreciseMatching(const ContentScript& entry);
    // Whether the entry needs the content bridge in the frames it matches.
    static bool needsContentBridge(const ContentScript& entry);
    // "*" any run and "?" one character, over the whole text.
    static bool globMatches(std::string_view glob, std::string_view text);

private:
    struct ContextScripts;
    struct Installed;
    struct ManagerRecord;
    using ScriptHandle = std::unique_ptr<WebKitUserScript, void (*)(WebKitUserScript*)>;

    void install(ManagerRecord& record, WebKitUserContentManager* manager,
                 const std::shared_ptr<WebExtensionContext>& context);
    // The context's scripts, made on first use and kept until it changes or goes.
    std::shared_ptr<const ContextScripts> scriptsFor(const std::shared_ptr<WebExtensionContext>& context);
    static void makeScripts(ContextScripts& made, const WebExtensionContext& context);
    static void addScripts(Installed& installed, WebKitUserContentManager* manager,
                           std::shared_ptr<const ContextScripts> content);
    static void removeScripts(Installed& installed, WebKitUserContentManager* manager);
    // What defines `chrome` in extension documents, the same for every extension: each
    // manager carries it once, and each context's start (allowed only on its own pages)
    // calls it with the context's data.
    static const std::string& sharedPageAPISource();
    WebKitUserScript* sharedPageAPIScript();
    // Drops the records of managers that went with their views, and with them their bridges'
    // documents (whose ends reach the documents they messaged or held ports with).
    void prune();
    // Called as a manager is finalized: its documents are dropped on the next turn, so that a
    // closed popup's or tab's ports end then, not at whatever event comes next.
    static void managerFinalized(gpointer data, GObject* manager);

    TabLookup tabLookup_;
    std::function<void(const std::string& instance)> instanceGone_;
    Listening listening_;
    std::vector<std::unique_ptr<ManagerRecord>> managers_;
    std::vector<std::weak_ptr<WebExtensionContext>> contexts_;
    std::map<const WebExtensionContext*, std::shared_ptr<const ContextScripts>> built_;
    ScriptHandle sharedPageAPI_{nullptr, &webkit_user_script_unref};
    // Last, so that work posted by finalized managers does nothing once this is gone.
    platform::LifeToken life_;
};

} // namespace webext
