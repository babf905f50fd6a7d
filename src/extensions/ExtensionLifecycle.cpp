/*
 * Restores, enables, disables and removes a profile's installed extensions, using the catalogue
 * for the stored list, the loader for loading and unloading, and the scope for alerts. Each change
 * is ordered so that a failed write can be undone. Disabling and removal commit the list first,
 * and unloadOrRestore writes the old list back if the unload throws. Enabling loads first, and
 * enabled() unloads again if the commit throws. Restore loads a snapshot of the enabled entries
 * one at a time, each step started from the previous load's callback. Callbacks hold weak
 * references, so the chain stops once the lifecycle is destroyed.
 */
#include "extensions/ExtensionLifecycle.h"

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionHostScope.h"
#include "extensions/ExtensionLoader.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Uuid.h"
#include "webext/WebExtensionController.h"

ExtensionLifecycle::ExtensionLifecycle(std::shared_ptr<webext::WebExtensionController> controller,
                                       std::shared_ptr<ExtensionCatalogue> catalogue,
                                       std::shared_ptr<ExtensionLoader> loader,
                                       std::shared_ptr<ExtensionHostScope> scope)
    : controller_(std::move(controller)), catalogue_(std::move(catalogue)), loader_(std::move(loader)),
      scope_(std::move(scope)) {}

// Emits changed_ after the alert, so views reread a list that may no longer match what they show.
void ExtensionLifecycle::saveFailed(const std::string& title, const platform::Error& error) {
    scope_->showFailure(title, error);
    changed_.emit();
}

// Restoring.

void ExtensionLifecycle::restore() {
    // The tabs' first pages load before the restored extensions' background processes
    // start and compete with them.
    controller_->holdBackgroundsWhileTabsLoad(restoredBackgroundsCeiling);
    // Runs at once; only the alert and the loads wait for a later main-loop turn through
    // postToMain.
    std::optional<std::string> problem = catalogue_->restore();
    std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();
    // The weak reference makes the posted task do nothing if the lifecycle is gone by then.
    platform::postToMain([weak, problem] {
        auto self = weak.lock();
        if (!self)
            return;
        // The walk is of the list as it stands once the problem is answered.
        auto walk = [weak] {
            if (auto self = weak.lock())
                self->restoreNext(std::make_shared<std::vector<Entry>>(self->catalogue_->entries()), 0);
        };
        if (problem)
            self->scope_->showFailure("Could not read the installed extensions",
                                      ExtensionErrors::hostError(*problem), walk);
        else
            walk();
    });
}

// Skips disabled entries from index on. Example: for [enabled, disabled, enabled] and index 1, the
// loop stops at 2 and loads the third entry.
void ExtensionLifecycle::restoreNext(std::shared_ptr<std::vector<Entry>> walk, std::size_t index) {
    while (index < walk->size() && !(*walk)[index].enabled)
        ++index;
    // Past the end, an empty list included: releases the hold on backgrounds and tells the views.
    if (index >= walk->size()) {
        // Extensions loaded from now on are the user's: their backgrounds start at once.
        controller_->stopHoldingNewBackgrounds();
        changed_.emit();
        return;
    }
    std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();
    // Each callback keeps the shared snapshot, so later catalogue changes cannot shift the indices
    // of the walk.
    loader_->load((*walk)[index], {}, ExtensionLoader::EnablingDisabled::no,
                  [weak, walk, index](const std::optional<platform::Error>& error) {
                      auto self = weak.lock();
                      if (!self)
                          return;
                      // Like a modal alert, a failure holds the next load until it is answered.
                      auto next = [weak, walk, index] {
                          if (auto self = weak.lock())
                              self->restoreNext(walk, index + 1);
                      };
                      if (error)
                          self->scope_->showFailure("Could not restore an extension", *error, next);
                      else
                          next();
                  });
}

// Enabling and disabling.

void ExtensionLifecycle::setEnabled(const std::string& id, Enabled enabled, std::function<void()> done) {
    // Captures done by reference, which is valid because finish is only called before setEnabled
    // returns.
    auto finish = [&done] {
        if (done)
            done();
    };
    // While an enable of this id is under way, a second call in either direction only runs done.
    if (enabling_.count(id))
        return finish();
    const Entry* entry = catalogue_->find(id);
    if (!entry)
        return finish();
    if (enabled == Enabled::yes) {
        if (loader_->contexts().count(id))
            return finish();
        // Marked before the asynchronous load, so setEnabled and remove ignore this id until the
        // callback erases it.
        enabling_.insert(id);
        std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();
        loader_->load(*entry, {}, ExtensionLoader::EnablingDisabled::yes,
                      [weak, id, done](const std::optional<platform::Error>& error) {
                          auto self = weak.lock();
                          if (!self)
                              return;
                          self->enabling_.erase(id);
                          // A failed load records nothing; a successful one is recorded only while
                          // the id is still in the list.
                          if (error)
                              self->saveFailed("Could not enable the extension", *error);
                          else if (self->catalogue_->find(id))
                              self->enabled(id);
                          if (done)
                              done();
                      });
        return;
    }
    // Recorded first, so that a list that cannot be written leaves the extension running.
    std::vector<Entry> before = catalogue_->entries();
    // Example: with a and b both enabled, disabling b commits [a enabled, b disabled], while
    // before keeps both enabled for a write-back.
    std::vector<Entry> next = before;
    for (auto& stored : next)
        if (stored.id == id)
            stored.enabled = false;
    try {
        catalogue_->commit(std::move(next));
    } catch (const platform::Error& error) {
        saveFailed("Could not disable the extension", error);
        return finish();
    }
    // done runs whether or not the unload succeeded; a failure there is already alerted.
    unloadOrRestore(id, std::move(before), "Could not disable the extension");
    finish();
}

void ExtensionLifecycle::enabled(const std::string& id) {
    // Also stores the name the loader found, so the list shows the loaded extension's name.
    std::vector<Entry> next = catalogue_->entries();
    for (auto& stored : next)
        if (stored.id == id) {
            stored.enabled = true;
            stored.displayName = loader_->loadedName(id);
        }
    try {
        catalogue_->commit(std::move(next));
    } catch (const platform::Error& failure) {
        // Not recorded, so not enabled: the next launch would not load it.
        try {
            // This failure is only logged; the alert is for the save failure.
            loader_->unload(id);
        } catch (const platform::Error& error) {
            platform::logLine("extensions: " + id + " did not unload: " + error.message());
        }
        saveFailed("Could not enable the extension", failure);
    }
}

bool ExtensionLifecycle::unloadOrRestore(const std::string& id, std::vector<Entry> before,
                                         const std::string& title) {
    try {
        loader_->unload(id);
        return true;
    } catch (const platform::Error& error) {
        // The list without the change is already stored, so writing before back makes it match the
        // extension that is still loaded.
        try {
            catalogue_->commit(std::move(before));
        } catch (const platform::Error& failure) {
            platform::logLine("extensions: the list before the change to " + id +
                              " could not be written back: " + failure.message());
        }
        scope_->showFailure(title, error);
        return false;
    }
}

// Removing.

void ExtensionLifecycle::remove(const std::string& id) {
    // Ignored while an enable of this id is under way, as in setEnabled.
    if (enabling_.count(id))
        return;
    const Entry* found = catalogue_->find(id);
    if (!found)
        return;
    // Copied, since the commit below replaces the list that found points into.
    Entry entry = *found;
    std::vector<Entry> before = catalogue_->entries();
    std::vector<Entry> next = before;
    std::erase_if(next, [&](const Entry& e) { return e.id == id; });
    // Forgotten first: an extension whose removal cannot be recorded stays whole.
    try {
        catalogue_->commit(std::move(next));
    } catch (const platform::Error& error) {
        saveFailed("Could not remove the extension", error);
        return;
    }
    // A failed unload has restored the entry, so the package and data are kept.
    if (!unloadOrRestore(id, std::move(before), "Could not remove the extension"))
        return;
    deletePackage(entry);
    controller_->removeData(id);
}

void ExtensionLifecycle::deletePackage(const Entry& entry) {
    const std::filesystem::path& folder = catalogue_->extensionDirectory();
    std::error_code ignored;
    // Removal errors go to ignored, so a package that is already missing does not count as a
    // failure.
    switch (ExtensionEntries::kind(entry)) {
    case PackageKind::passwords:
        std::filesystem::remove(folder / "iCloud Passwords.zip", ignored);
        break;
    case PackageKind::chromeWebStore:
        std::filesystem::remove(folder / (entry.id + ".crx"), ignored);
        break;
    case PackageKind::unpacked:
        // Only the copy the installation made is deleted: a stored path that points
        // anywhere else is never followed into a deletion.
        if (platform::Uuid::parse(entry.id) && !entry.fromChromeWebStore.value_or(false) &&
            std::filesystem::path(entry.path).lexically_normal() == (folder / entry.id).lexically_normal())
            std::filesystem::remove_all(folder / entry.id, ignored);
        break;
    }
}
