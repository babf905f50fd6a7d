/*
 * Builds and runs one extension's hidden background view. The static helpers decide which package
 * path the view loads and, for scripts or a service worker, generate that page with an inline shim
 * and a policy admitting by SHA-256 hash the shim and every packaged script. The object makes the
 * view with a page guard and two signal handlers, tracks whether its process runs and whether it
 * ever left the extension, and queues work until the document reports ready. After the first
 * process death it remakes the view from a one-second timeout; a second death stops it and runs
 * the queued work.
 */
#include "webext/BackgroundContent.h"

#include <cctype>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "platform/Log.h"
#include "platform/toolkit/WebViews.h"
#include "webext/BuiltInScripts.h"
#include "webext/WebExtensionContext.h"

namespace webext {

namespace {

// Hidden views run every timer at most once a second unless this feature is off.
constexpr const char* hiddenPageTimerThrottling = "HiddenPageDOMTimerThrottling";

// Walks the engine's whole feature list for the identifier and switches it off in this view's
// settings only; a missing feature is logged, not fatal.
void disableHiddenPageTimerThrottling(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        if (g_strcmp0(webkit_feature_get_identifier(feature), hiddenPageTimerThrottling) == 0) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
            found = true;
        }
    }
    webkit_feature_list_unref(features);
    if (!found)
        platform::logLine(
            "The engine has no switch for hidden-page timer throttling; background timers are slow");
}

// A package path as a root-relative address: everything but unreserved characters and
// slashes escaped, so that it is also safe inside an attribute.
std::string addressOfPath(const std::string& path) {
    // Each other byte becomes % and its two uppercase hex digits: "a b.js" gives "/a%20b.js".
    static const char* hex = "0123456789ABCDEF";
    std::string out = "/";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

} // namespace

std::string BackgroundContent::scriptHashSource(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // Base64 of the 32-byte digest takes 4 × 11 = 44 characters, plus one for the terminator
    // EVP_EncodeBlock writes; its return value excludes it.
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

std::optional<std::string> BackgroundContent::pagePath(const Manifest& manifest) {
    if (!manifest.background)
        return std::nullopt;
    if (manifest.background->page)
        return manifest.background->page;
    if (manifest.background->serviceWorker || !manifest.background->scripts.empty())
        return std::string(generatedPagePath);
    return std::nullopt;
}

std::optional<BackgroundContent::GeneratedPage>
BackgroundContent::generatedPage(const Manifest& manifest, const ExtensionResources& resources) {
    if (!manifest.background || manifest.background->page)
        return std::nullopt;
    std::vector<std::string> scripts = manifest.background->scripts;
    // A service worker replaces the script list, so it alone is loaded.
    if (manifest.background->serviceWorker)
        scripts = {*manifest.background->serviceWorker};
    if (scripts.empty())
        return std::nullopt;
    const std::string& shim = builtInScript("worker-shim.js");
    // A service worker's imports resolve against its own address, as a worker's do.
    std::string workerAddress = manifest.background->serviceWorker
                                    ? "'" + addressOfPath(*manifest.background->serviceWorker) + "'"
                                    : "";
    // The shim is called with the quoted worker address, or with no argument for plain scripts.
    std::string shimText = "(" + shim + ")(" + workerAddress + ");";
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<script>" + shimText + "</script>\n";
    const char* type = manifest.background->module ? " type=\"module\"" : "";
    for (const auto& path : scripts)
        html += "<script" + std::string(type) + " src=\"" + addressOfPath(path) + "\"></script>\n";
    html += "</head><body></body></html>\n";

    // The shim runs inline, so it is admitted by the hash of exactly the text placed in its tag.
    std::string sources = scriptHashSource(shimText);
    // The shim runs an imported file as the text its request decodes, which has lost a
    // leading byte-order mark.
    for (const auto& path : resources.paths())
        if (path.ends_with(".js"))
            if (auto text = resources.text(path))
                sources += " " + scriptHashSource(*text);
    std::string base =
        manifest.extensionPagesPolicy ? *manifest.extensionPagesPolicy : defaultExtensionPagesPolicy;
    return GeneratedPage{std::move(html), withScriptSources(base, sources)};
}

BackgroundContent::BackgroundContent(const std::shared_ptr<WebExtensionContext>& context, Setup setup)
    : context_(context), setup_(std::move(setup)) {
    auto path = pagePath(context->webExtension().manifest());
    // Without a background path the view still loads the generated page's address.
    address_ = context->baseURL().string() + (path ? *path : std::string(generatedPagePath));
    makeView();
}

BackgroundContent::~BackgroundContent() {
    // A pending restart would call makeView on a destroyed object, and both handlers were given
    // `this`.
    if (restartSource_)
        g_source_remove(restartSource_);
    terminated_.disconnect();
    addressChanged_.disconnect();
}

void BackgroundContent::makeView() {
    platform::WebViewConfiguration configuration;
    configuration.networkSession = setup_.networkSession;
    configuration.userContentManager = setup_.userContentManager.get();
    // The old guard goes before the old view is released by the assignment below.
    guard_.reset();
    view_ = platform::makeWebView(configuration);
    guard_ = std::make_unique<platform::PageGuard>(view_.get());
    guard_->setRules(setup_.pageRules);
    WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
    disableHiddenPageTimerThrottling(settings);
    // The gestures keep a picture of each page left for another, which the engine takes
    // from the window the view is in; this view is in none, so a background page going to
    // another address would take the browser down.
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    terminated_ = platform::SignalConnection(
        view_.get(), g_signal_connect(view_.get(), "web-process-terminated",
                                      G_CALLBACK(&BackgroundContent::processTerminated), this));
    addressChanged_ = platform::SignalConnection(
        view_.get(),
        g_signal_connect_swapped(view_.get(), "notify::uri", G_CALLBACK(+[](BackgroundContent* self) {
                                     // Sticky: once any address outside the extension is seen,
                                     // coming back does not clear it until the view is remade.
                                     self->leftExtension_ =
                                         self->leftExtension_ || !self->showsExtensionPage();
                                 }),
                                 this));
    // Each view made counts toward generation_ and starts with its process running and no record
    // of leaving the extension.
    ++generation_;
    processRunning_ = true;
    leftExtension_ = false;
    // Called before the load, so the caller can set up the view before its first request.
    if (setup_.viewMade)
        setup_.viewMade(view_.get());
    webkit_web_view_load_uri(view_.get(), address_.c_str());
}

bool BackgroundContent::showsExtensionPage() const {
    auto context = context_.lock();
    const char* uri = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
    auto url = uri ? platform::Url::parse(uri) : std::nullopt;
    // False once the context is gone, with no view or URI, or when the URI does not parse.
    return context && url && context->isURLForThisExtension(*url);
}

WebKitWebView* BackgroundContent::processToShare() const {
    return processRunning_ && !leftExtension_ && showsExtensionPage() ? view_.get() : nullptr;
}

void BackgroundContent::setPageRules(webprocess::PageRules rules) {
    // Stored in the setup as well, so a view remade after a restart gets the new rules.
    setup_.pageRules = std::move(rules);
    if (guard_)
        guard_->setRules(setup_.pageRules);
}

void BackgroundContent::processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<BackgroundContent*>(data);
    self->ready_ = false;
    self->processRunning_ = false;
    if (self->setup_.processGone)
        self->setup_.processGone();
    // Only one restart: the flag stays set, so a second death ends here.
    if (self->restarted_) {
        platform::logLine("An extension's background stopped again and stays stopped");
        // What waits for it would wait forever: it runs now and finds nobody to answer.
        self->stopped_ = true;
        // Moved out first, so work that calls whenReady runs at once (stopped_ is set) instead of
        // growing the list being walked.
        auto waiting = std::move(self->waiting_);
        self->waiting_.clear();
        for (auto& work : waiting)
            work();
        return;
    }
    self->restarted_ = true;
    self->restartSource_ = g_timeout_add_seconds(
        1,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<BackgroundContent*>(data);
            // Zeroed before remaking so the destructor never removes a source that has already
            // run; the old view's handlers are dropped before the new view's are connected.
            self->restartSource_ = 0;
            self->terminated_.disconnect();
            self->addressChanged_.disconnect();
            self->makeView();
            return G_SOURCE_REMOVE;
        },
        self);
}

void BackgroundContent::whenReady(std::function<void()> work) {
    if (ready_ || stopped_) {
        work();
        return;
    }
    waiting_.push_back(std::move(work));
}

void BackgroundContent::documentReady() {
    // A second report from the same document is ignored; after a restart ready_ is false again, so
    // the new document's report runs anything queued meanwhile.
    if (ready_)
        return;
    ready_ = true;
    // Ready is set before the queue runs, so work that queues more runs at once.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& work : waiting)
        work();
}

} // namespace webext
