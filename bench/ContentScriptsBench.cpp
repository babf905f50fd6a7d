// Page loads with twenty content-script extensions installed, against the engine's own user
// scripts. Run by hand under a display: xvfb-run -a build/bench/ContentScriptsBench
// [repetitions] (default 15).
//
// Figure: a view with the extension runtime's user-content manager (as a normal tab has),
// reported to the runtime as a tab, loads a loopback page while twenty extensions are
// loaded, each with a background service worker and a content script matching the page
// (document_start, document_end and document_idle in turn), every one of which runs and
// registers its `runtime.onMessage` listener. Floor: a bare view whose own manager carries the same twenty
// script texts as user scripts in twenty worlds of their own, at the same moments. Measured: navigation start
// to the load event, as the page's own navigation timing tells it; alongside, the time from the load request
// to the engine's load-finished signal in the browser process, which also holds what the browser does with
// the scripts' messages. The two views load in turn, so both see the same load on the machine; the medians
// are compared, and so are the ratios of each load to the floor's load beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include "BenchExtensionFiles.h"
#include "ViewTab.h"
#include "platform/Uuid.h"
#include "platform/toolkit/WebViews.h"
#include "webext/ExtensionScheme.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"

namespace {

constexpr int extensionCount = 20;
constexpr double goal = 1.15;

const char* page = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Article</title>
<style>body { font: 16px/1.5 sans-serif; margin: 2em auto; max-width: 40em; } .note { color: #555; }</style>
</head><body><h1>An article</h1>
<p>A page of the size a reader opens: headings, paragraphs, links, a list and a form.</p>
<h2>Section</h2><p class="note">Some text with <a href="/a">a link</a> and <a href="/b">another</a>.</p>
<ul><li>One</li><li>Two</li><li>Three</li><li>Four</li></ul>
<form><label>Name <input name="name"></label><label>Password <input type="password"></label></form>
<p>More text, <em>emphasis</em>, <strong>strong</strong> and <code>code</code>.</p>
</body></html>)html";

void spin(const std::function<bool()>& done, const char* what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "ContentScriptsBench: gave up waiting for %s\n", what);
            std::exit(1);
        }
        g_main_context_iteration(nullptr, TRUE);
    }
}

std::string evaluate(WebKitWebView* view, const char* script) {
    std::optional<std::string> answer;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            auto* out = static_cast<std::optional<std::string>*>(data);
            if (!value) {
                *out = std::string("error: ") + (error ? error->message : "?");
                g_clear_error(&error);
                return;
            }
            char* text = jsc_value_to_string(value);
            *out = text ? text : "";
            g_free(text);
            g_object_unref(value);
        },
        &answer);
    spin([&] { return answer.has_value(); }, "a script's answer");
    return *answer;
}

struct Load {
    double page = 0;    // navigation start to load event, in the page
    double browser = 0; // load request to load finished, in the browser process
    double cpu = 0;     // processor time of the program and the engine's processes meanwhile
};

// The processor time (user and system, ms) of this program and every process under it: the
// engine's web and network processes. Less swayed by other programs than the elapsed time.
double treeProcessorTime() {
    std::map<int, std::vector<int>> children;
    std::map<int, double> times;
    long ticks = sysconf(_SC_CLK_TCK);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long parent = 0, skip = 0, user = 0, system = 0;
        fields >> state >> parent;
        for (int i = 0; i < 9; ++i)
            fields >> skip;
        fields >> user >> system;
        int pid = std::atoi(name.c_str());
        children[static_cast<int>(parent)].push_back(pid);
        times[pid] = 1000.0 * static_cast<double>(user + system) / static_cast<double>(ticks);
    }
    double total = 0;
    std::vector<int> queue = {getpid()};
    while (!queue.empty()) {
        int pid = queue.back();
        queue.pop_back();
        total += times[pid];
        for (int child : children[pid])
            queue.push_back(child);
    }
    return total;
}

Load load(WebKitWebView* view, const std::string& address) {
    bool finished = false;
    gulong handler = g_signal_connect(view, "load-changed",
                                      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                          if (event == WEBKIT_LOAD_FINISHED)
                                              *static_cast<bool*>(data) = true;
                                      }),
                                      &finished);
    double processorStart = treeProcessorTime();
    auto started = std::chrono::steady_clock::now();
    webkit_web_view_load_uri(view, address.c_str());
    spin([&] { return finished; }, "a load");
    auto ended = std::chrono::steady_clock::now();
    double processorEnd = treeProcessorTime();
    g_signal_handler_disconnect(view, handler);
    Load result;
    result.browser = std::chrono::duration<double, std::milli>(ended - started).count();
    result.cpu = processorEnd - processorStart;
    // The load event's own start, which comes before the engine reports the load finished.
    std::string timing = evaluate(view, "performance.getEntriesByType('navigation')[0].loadEventStart");
    result.page = std::atof(timing.c_str());

    // Every content script ran (document_idle ones by the load event's end at the latest).
    std::string count;
    for (int tries = 0; tries < 1000; ++tries) {
        count = evaluate(
            view,
            "Object.keys(document.documentElement.dataset).filter((k) => k.startsWith('bench')).length");
        if (count == std::to_string(extensionCount))
            break;
    }
    if (count != std::to_string(extensionCount)) {
        std::fprintf(stderr, "ContentScriptsBench: %s of %d content scripts ran in %s\n", count.c_str(),
                     extensionCount, address.c_str());
        std::exit(1);
    }
    return result;
}

WebKitWebView* shownView(WebKitUserContentManager* manager) {
    platform::WebViewConfiguration configuration;
    configuration.userContentManager = manager;
    auto view = platform::makeWebView(configuration);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
    gtk_window_present(GTK_WINDOW(window));
    return view.get();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const char* label, const std::vector<double>& figures, const std::vector<double>& floors,
            std::optional<double> target) {
    double figure = median(figures), floor = median(floors), ratio = figure / floor;
    std::printf("%-44s %9.2f ms %9.2f ms %7.2fx", label, figure, floor, ratio);
    if (target)
        std::printf(" %7.2fx %s", *target, ratio <= *target ? "met" : "NOT MET");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
    if (repetitions < 1) {
        std::fprintf(stderr, "usage: %s [repetitions]\n", argv[0]);
        return 2;
    }
    gtk_init();
    webext::ExtensionScheme::install();
    // Where the engine's views keep their page rules, as the browser's own launch makes it.
    std::filesystem::create_directories(std::filesystem::path(g_get_user_cache_dir()) / "marrowgate");

    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_headers_append(soup_server_message_get_response_headers(message), "Cache-Control",
                                        "no-store");
            soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, page,
                                             std::char_traits<char>::length(page));
        },
        nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::fprintf(stderr, "ContentScriptsBench: no loopback server: %s\n", error->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    int port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    // The extensions, as folders a user would install.
    char folderTemplate[] = "/tmp/marrowgate-content-bench-XXXXXX";
    std::filesystem::path root = mkdtemp(folderTemplate);
    webext::WebExtensionController controller({});
    std::vector<std::shared_ptr<webext::WebExtensionContext>> contexts;
    for (int index = 0; index < extensionCount; ++index) {
        std::filesystem::path folder = root / ("extension-" + std::to_string(index));
        bench::writeExtension(folder, index);
        std::optional<webext::WebExtension::Made> made;
        webext::WebExtension::make(folder, nullptr,
                                   [&](webext::WebExtension::Made result) { made = result; });
        spin([&] { return made.has_value(); }, "an extension's package");
        auto* extension = std::get_if<std::shared_ptr<webext::WebExtension>>(&*made);
        if (!extension) {
            std::fprintf(stderr, "ContentScriptsBench: %s\n",
                         std::get<platform::Error>(*made).message().c_str());
            return 1;
        }
        auto context = std::make_shared<webext::WebExtensionContext>(*extension);
        context->setUniqueIdentifier(platform::Uuid::random().string());
        for (const auto& permission : (*extension)->requestedPermissions())
            context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, permission);
        for (const auto& pattern : (*extension)->allRequestedMatchPatterns())
            context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, pattern);
        controller.loadExtensionContext(context);
        contexts.push_back(context);
    }
    int ready = 0;
    for (const auto& context : contexts)
        controller.services().whenBackgroundReady(*context, [&] { ++ready; });
    spin([&] { return ready == extensionCount; }, "the backgrounds");

    auto managed = controller.makeUserContentManager();
    WebKitWebView* figureView = shownView(managed.get());
    // Reported as a tab, as the browser reports its tabs' views.
    auto tab = std::make_shared<ViewTab>(figureView);
    controller.didOpenTab(tab);

    // The floor: the same texts, each in a world of its own, at the same moments.
    auto bare = platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    const char* allow[] = {"http://127.0.0.1/*", nullptr};
    for (int index = 0; index < extensionCount; ++index) {
        std::string world = "bench_" + std::to_string(index);
        auto time = index % 3 == 0 ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                   : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
        WebKitUserScript* script = webkit_user_script_new_for_world(bench::contentScript(index).c_str(),
                                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                    time, world.c_str(), allow, nullptr);
        webkit_user_content_manager_add_script(bare.get(), script);
        webkit_user_script_unref(script);
    }
    WebKitWebView* floorView = shownView(bare.get());

    std::string base = "http://127.0.0.1:" + std::to_string(port) + "/article?run=";
    // Unmeasured loads first: the web processes start and the engine's caches fill.
    for (int warm = 0; warm < 3; ++warm) {
        load(figureView, base + "warm-figure-" + std::to_string(warm));
        load(floorView, base + "warm-floor-" + std::to_string(warm));
    }
    std::vector<double> figurePage, floorPage, figureBrowser, floorBrowser, figureCpu, floorCpu;
    for (int run = 0; run < repetitions; ++run) {
        // Which view goes first alternates too.
        bool figureFirst = run % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            bool figure = (side == 0) == figureFirst;
            Load measured = load(figure ? figureView : floorView,
                                 base + (figure ? "figure-" : "floor-") + std::to_string(run));
            (figure ? figurePage : floorPage).push_back(measured.page);
            (figure ? figureBrowser : floorBrowser).push_back(measured.browser);
            (figure ? figureCpu : floorCpu).push_back(measured.cpu);
        }
    }

    double loads[3];
    if (getloadavg(loads, 3) < 1)
        loads[0] = -1;
    std::printf(
        "Page load with %d content-script extensions, medians of %d alternating loads (load average %.2f)\n",
        extensionCount, repetitions, loads[0]);
    std::printf("%-44s %12s %12s %8s %8s\n", "figure / floor", "figure", "floor", "ratio", "goal");
    report("navigation start -> load event (page)", figurePage, floorPage, goal);
    report("load request -> load finished (browser)", figureBrowser, floorBrowser, std::nullopt);
    report("processor time of all processes meanwhile", figureCpu, floorCpu, std::nullopt);
    std::printf("  floor: a bare view, the same %d scripts as user scripts in %d worlds\n", extensionCount,
                extensionCount);
    // Each figure beside the floor measured right before or after it: a burst of load on the
    // machine falls on both sides of a pair.
    std::vector<double> pairRatios;
    for (int run = 0; run < repetitions; ++run)
        if (floorPage[run] > 0)
            pairRatios.push_back(figurePage[run] / floorPage[run]);
    if (!pairRatios.empty()) {
        double pairs = median(pairRatios);
        std::printf("median of the %zu pairs' ratios (page)  %7.2fx %7.2fx %s\n", pairRatios.size(), pairs,
                    goal, pairs <= goal ? "met" : "NOT MET");
    }
    std::printf("Samples (page ms, figure | floor):");
    for (int run = 0; run < repetitions; ++run)
        std::printf(" %.1f|%.1f", figurePage[run], floorPage[run]);
    std::printf("\n");

    contexts.clear();
    soup_server_disconnect(server);
    g_object_unref(server);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
