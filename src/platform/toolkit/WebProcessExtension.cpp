#include "platform/toolkit/WebProcessExtension.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <glib/gstdio.h>
#include <unistd.h>

#include "platform/Log.h"
#include "webprocess/Protocol.h"

namespace platform {

namespace {

// The rules of every page, for the web processes that start after they were sent.
std::map<guint64, webprocess::PageRules>& rulesByPage() {
    static std::map<guint64, webprocess::PageRules> table;
    return table;
}

// The expected navigations, the oldest dropped past a bound (most are long done).
constexpr std::size_t keptNavigations = 256;
std::map<std::string, webprocess::PageRules>& rulesByNavigation() {
    static std::map<std::string, webprocess::PageRules> table;
    return table;
}

void keepNavigation(const std::string& address, const webprocess::PageRules& rules) {
    static std::deque<std::string> order;
    auto& table = rulesByNavigation();
    if (table.insert_or_assign(address, rules).second)
        order.push_back(address);
    while (table.size() > keptNavigations && !order.empty()) {
        table.erase(order.front());
        order.pop_front();
    }
}

// The names of the content scripts' worlds sent so far; a world, once made in a web
// process, stays there, so none is ever dropped.
std::set<std::string>& contentWorldNames() {
    static std::set<std::string> names;
    return names;
}

GVariant* contentWorldsVariant() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& name : contentWorldNames())
        g_variant_builder_add(&builder, "s", name.c_str());
    return g_variant_builder_end(&builder);
}

GVariant* rulesTable() {
    webprocess::RulesTable table;
    table.pages.insert(rulesByPage().begin(), rulesByPage().end());
    table.navigations = rulesByNavigation();
    return webprocess::toVariant(table);
}

// The rules file of this browser process, in a folder of the user's own.
const std::filesystem::path& rulesFile() {
    static const std::filesystem::path file = std::filesystem::path(g_get_user_runtime_dir()) / "marrowgate" /
                                              ("page-rules-" + std::to_string(getpid()));
    return file;
}

// Whether a web process has been started: only one reads the rules file, and each starts
// with the whole table in its initialization data, so until then nothing need be written.
bool& webProcessStarted() {
    static bool started = false;
    return started;
}

// The bytes the rules file holds now (empty while none was written).
std::string& writtenRules() {
    static std::string bytes;
    return bytes;
}

// Replaces the rules file whole, so a web process reads either the old table or the new;
// the same table is not written again.
void writeRulesFile() {
    if (!webProcessStarted())
        return;
    GVariant* table = g_variant_ref_sink(rulesTable());
    const std::string_view bytes(static_cast<const char*>(g_variant_get_data(table)),
                                 g_variant_get_size(table));
    if (bytes == writtenRules()) {
        g_variant_unref(table);
        return;
    }
    const auto temporary = rulesFile().string() + ".new";
    GError* error = nullptr;
    if (g_file_set_contents_full(temporary.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                 G_FILE_SET_CONTENTS_NONE, 0600, &error) &&
        g_rename(temporary.c_str(), rulesFile().c_str()) == 0) {
        writtenRules() = bytes;
        g_variant_unref(table);
        return;
    }
    writtenRules().clear();
    g_variant_unref(table);
    platform::logLine(std::string("Vannic Ostrel Browser could not write its page rules: ") +
                      (error ? error->message : g_strerror(errno)));
    g_clear_error(&error);
}

// Requests the web process refused end here, as cancelled, before any network access.
void finishRefused(WebKitURISchemeRequest* request, gpointer) {
    GError* error =
        g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "Load request cancelled");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void onInitialize(WebKitWebContext* context, gpointer) {
    // This process starts with the table as it is now; what changes from here on goes to
    // the file too, for the processes that miss a message while they start.
    webProcessStarted() = true;
    webkit_web_context_set_web_process_extensions_directory(context, webProcessExtensionDirectory().c_str());
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new("(s@(a{t(basba{sb}b)}a{s(basba{sb}b)})@as)", rulesFile().c_str(), rulesTable(),
                               contentWorldsVariant()));
}

void sendToContext(WebKitWebView* view, const char* name, GVariant* parameters) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_send_message_to_all_extensions(context, webkit_user_message_new(name, parameters));
}

} // namespace

std::filesystem::path webProcessExtensionDirectory() {
    if (const char* configured = std::getenv("MARROWGATE_WEB_PROCESS_EXTENSIONS"); configured && *configured)
        return configured;
    // An installed program finds the module at the same place relative to its own folder,
    // whatever prefix it was installed to; a program run from the build has none there.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed =
            (program.parent_path() / MARROWGATE_WEB_PROCESS_EXTENSIONS_FROM_PROGRAM).lexically_normal();
        if (std::filesystem::exists(installed / MARROWGATE_WEB_PROCESS_EXTENSION_FILE, error))
            return installed;
    }
    return MARROWGATE_WEB_PROCESS_EXTENSIONS_BUILT;
}

// The contexts the module was installed in; contexts live as long as the process.
std::set<WebKitWebContext*>& installedContexts() {
    static std::set<WebKitWebContext*> contexts;
    return contexts;
}

void installWebProcessExtension(WebKitWebContext* context) {
    if (!installedContexts().insert(context).second)
        return;
    const std::string directory = webProcessExtensionDirectory().string();
    // Read-only inside the sandbox, when the context has one, like the rules file.
    webkit_web_context_add_path_to_sandbox(context, directory.c_str(), TRUE);
    g_mkdir_with_parents(rulesFile().parent_path().c_str(), 0700);
    // A file left by an earlier process of the same number would hold another browser's
    // rules; this one writes its own once a web process has started.
    g_unlink(rulesFile().c_str());
    webkit_web_context_add_path_to_sandbox(context, rulesFile().parent_path().c_str(), TRUE);
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(onInitialize), nullptr);
    webkit_web_context_register_uri_scheme(context, webprocess::refusedScheme, finishRefused, nullptr,
                                           nullptr);
}

void publishContentWorlds(const std::vector<std::string>& names) {
    bool added = false;
    for (const auto& name : names)
        added = contentWorldNames().insert(name).second || added;
    if (!added)
        return;
    for (WebKitWebContext* context : installedContexts())
        webkit_web_context_send_message_to_all_extensions(
            context, webkit_user_message_new(webprocess::scriptWorldsMessage, contentWorldsVariant()));
}

void publishPageRules(WebKitWebView* view, const webprocess::PageRules& rules) {
    const guint64 page = webkit_web_view_get_page_id(view);
    rulesByPage()[page] = rules;
    writeRulesFile();
    sendToContext(view, webprocess::setRulesMessage,
                  g_variant_new("(t@(basba{sb}b))", page, webprocess::toVariant(rules)));
}

void expectNavigation(WebKitWebView* view, const std::string& url, const webprocess::PageRules& rules) {
    const std::string address = webprocess::navigationKey(url);
    keepNavigation(address, rules);
    writeRulesFile();
    sendToContext(view, webprocess::expectNavigationMessage,
                  g_variant_new("(s@(basba{sb}b))", address.c_str(), webprocess::toVariant(rules)));
}

void forgetPageRules(WebKitWebView* view, std::uint64_t page) {
    if (rulesByPage().erase(page)) {
        writeRulesFile();
        sendToContext(view, webprocess::forgetRulesMessage, g_variant_new_uint64(page));
    }
}

} // namespace platform
