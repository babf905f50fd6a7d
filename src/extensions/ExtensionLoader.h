#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

#include "extensions/ExtensionCompletion.h"
#include "extensions/ExtensionEntry.h"
#include "extensions/ExtensionReview.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"

namespace webext {
class WebExtensionController;
}

class ExtensionCatalogue;
class ExtensionHostScope;

// The loaded extensions of one profile: reads and checks an entry's package (an unpacked
// copy's fingerprint, a store package's digest and signatures, the one accepted iCloud
// Passwords release), asks the review when given one, grants what the extension asks for
// and loads its context into the controller. Only the iCloud Passwords extension may keep
// native messaging. Main thread only.
class ExtensionLoader : public std::enable_shared_from_this<ExtensionLoader> {
public:
    using Entry = ExtensionEntry;
    using Contexts = std::map<std::string, std::shared_ptr<webext::WebExtensionContext>>;
    // Asks the user about an installation and answers whether it may go ahead.
    using Review = std::function<void(const ExtensionReview&, std::function<void(bool)>)>;
    // Whether a load without a review may load an entry stored as disabled.
    enum class EnablingDisabled { no, yes };

    ExtensionLoader(std::shared_ptr<webext::WebExtensionController> controller,
                    std::shared_ptr<const ExtensionCatalogue> catalogue,
                    std::shared_ptr<ExtensionHostScope> scope);
    ExtensionLoader(const ExtensionLoader&) = delete;
    ExtensionLoader& operator=(const ExtensionLoader&) = delete;

    const Contexts& contexts() const { return contexts_; }
    const std::shared_ptr<webext::WebExtensionContext>& passwordContext() const { return passwordContext_; }
    // The loaded extension's display name; nothing when it is not loaded or has none.
    std::optional<std::string> loadedName(const std::string& id) const;

    // Reads and checks the entry's package, asks `review` when given, grants what it asks
    // for and loads it. Completes on the main thread with nothing (loaded, or skipped: no
    // longer installed and enabled, or loaded already) or the error. Completes nothing when
    // the loader itself is gone.
    void load(const Entry& entry, Review review, EnablingDisabled enablingDisabled,
              ExtensionCompletion completion);
    // Makes the extension from ZIP bytes through a private temporary folder, removed as soon
    // as the extension exists or failed.
    void loadArchive(std::string_view zip, std::function<void(webext::WebExtension::Made)> completion);

    // Unloads the extension if it is loaded and announces it (`signalUnloaded`); throws the
    // controller's error, and the extension stays loaded then.
    void unload(const std::string& id);
    // Unloads everything, logging what does not unload; announces nothing.
    void unloadAll();
    // After `unload(id)` of any id, loaded or not.
    sigc::signal<void(const std::string&)>& signalUnloaded() { return unloaded_; }

private:
    void made(const Entry& entry, Review review, EnablingDisabled enablingDisabled,
              webext::WebExtension::Made made, ExtensionCompletion completion);
    // Whether the user was asked: an unpacked folder is checked again after the question.
    enum class Reviewed { no, yes };
    // Reads an unpacked entry's folder fingerprint off the main thread, then its package.
    void checkFolderThenMake(const Entry& entry, std::function<void(webext::WebExtension::Made)> next,
                             ExtensionCompletion completion);
    void reviewed(const Entry& entry, std::shared_ptr<webext::WebExtension> extension,
                  const std::vector<std::string>& sites, Reviewed reviewedByUser,
                  ExtensionCompletion completion);

    std::shared_ptr<webext::WebExtensionController> controller_;
    std::shared_ptr<const ExtensionCatalogue> catalogue_;
    std::shared_ptr<ExtensionHostScope> scope_;
    Contexts contexts_;
    std::shared_ptr<webext::WebExtensionContext> passwordContext_;
    sigc::signal<void(const std::string&)> unloaded_;
};
