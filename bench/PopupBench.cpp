// Benchmarks, in real engine views under a real window:
// - an extension's action popup: from the action's click to the popup on screen at the size
//   it keeps (mapped, its loaded page measured, a frame painted at that size);
// - its floor: a bare web view in the same window loading the same page from the same files
//   (from the load's start to a frame painted after its load event).
// The page has a style sheet, a logo of no declared size and a list its script fills at the
// load event. Wall time: both wait on the engine's processes, not on this one's CPU.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gdkmm/frameclock.h>
#include <glib.h>
#include <gtkmm/box.h>
#include <gtkmm/init.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "FloorReport.h"
#include "platform/Files.h"
#include "platform/Uuid.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "webext/ExtensionScheme.h"
#include "webext/PopupBin.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"

namespace {

const std::map<std::string, std::string> popupFiles = {
    {"manifest.json", R"({"manifest_version": 3, "name": "Reading List", "version": "1",
        "action": {"default_title": "Reading list", "default_popup": "popup.html"}})"},
    {"popup.html", R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="popup.css"></head>
<body><img src="logo.svg" alt="Reading List"><h1>Saved for later</h1><ul id="list"></ul>
<script src="popup.js"></script></body></html>)"},
    {"popup.css",
     "body { font: 14px sans-serif; margin: 12px } img { display: block } li { padding: 4px 0 }"},
    {"logo.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="80">
<rect width="300" height="80" fill="#2a7"/></svg>)"},
    {"popup.js", R"(window.addEventListener('load', () => {
    for (const title of ['The long read', 'A recipe for bread', 'Notes on typography', 'Maps'])
        document.getElementById('list').appendChild(document.createElement('li')).textContent = title;
});)"},
};

// Runs the main loop until `done`; false after 30 s without it.
bool runUntil(const std::function<bool()>& done) {
    bool late = false;
    guint timer = g_timeout_add_seconds(
        30,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!done() && !late)
        g_main_context_iteration(nullptr, TRUE);
    if (!late)
        g_source_remove(timer);
    return !late;
}

// Shows popups as the browser does, under the window's top right.
class PopupShower : public webext::WebExtensionControllerDelegate {
public:
    explicit PopupShower(Gtk::Widget& parent) : parent_(parent) {}
    ~PopupShower() override { close(); }

    void presentPopup(webext::WebExtensionController&, webext::WebExtensionAction& action,
                      webext::WebExtensionContext&, Completion completion) override {
        close();
        popover_ = action.popupPopover();
        if (!popover_) {
            completion(platform::Error("bench", "no popover"));
            return;
        }
        popover_->set_parent(parent_);
        popover_->set_pointing_to(Gdk::Rectangle(parent_.get_width() - 40, 40, 1, 1));
        popover_->set_position(Gtk::PositionType::BOTTOM);
        popover_->set_autohide(false);
        webext::WebExtensionAction::popupWhenSized(*popover_);
        completion(std::nullopt);
    }

    Gtk::Popover* popover() const { return popover_.get(); }
    void close() {
        if (!popover_)
            return;
        popover_->popdown();
        popover_->unparent();
        popover_.reset();
    }

private:
    Gtk::Widget& parent_;
    std::unique_ptr<Gtk::Popover> popover_;
};

// The toolkit and the engine's scheme and module, before any widget or view is made.
struct Toolkit {
    Toolkit() {
        gtk_init();
        Gtk::init_gtkmm_internals();
        webext::ExtensionScheme::install();
        platform::installWebProcessExtension(webkit_web_context_get_default());
    }
};

struct Scene : Toolkit {
    Scene() {
        window.set_default_size(1200, 800);
        window.set_child(content);
        window.present();
        runUntil([&] { return content.get_width() > 0; });

        folder = std::filesystem::temp_directory_path() /
                 ("marrowgate-popup-bench-" + platform::Uuid::random().string());
        std::filesystem::create_directories(folder);
        for (const auto& [name, text] : popupFiles)
            platform::writeFileAtomically(folder / name, text);
        std::optional<webext::WebExtension::Made> made;
        webext::WebExtension::make(folder, nullptr,
                                   [&](webext::WebExtension::Made result) { made = result; });
        runUntil([&] { return made.has_value(); });
        auto* extension = std::get_if<std::shared_ptr<webext::WebExtension>>(&*made);
        if (!extension)
            g_error("popup bench: the extension does not load");
        context = std::make_shared<webext::WebExtensionContext>(*extension);
        context->setUniqueIdentifier(platform::Uuid::random().string());
        controller.setDelegate(&shower);
        controller.loadExtensionContext(context);
    }
    ~Scene() {
        shower.close();
        controller.setDelegate(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Waits for the next frame of the window that paints `widget` at the size it asks for.
    static bool paintedAtSize(Gtk::Widget& widget, const std::function<bool()>& atSize) {
        bool painted = false;
        auto connection =
            widget.get_frame_clock()->signal_paint().connect([&] { painted = painted || atSize(); });
        widget.queue_draw();
        bool ok = runUntil([&] { return painted; });
        connection.disconnect();
        return ok;
    }

    Gtk::Window window;
    Gtk::Box content;
    PopupShower shower{content};
    webext::WebExtensionController controller{webext::WebExtensionController::Configuration{}};
    std::filesystem::path folder;
    std::shared_ptr<webext::WebExtensionContext> context;
};

Scene& scene() {
    static Scene* shared = new Scene();
    return *shared;
}

using Clock = std::chrono::steady_clock;

void ActionPopupShown(benchmark::State& loop) {
    Scene& s = scene();
    for (auto _ : loop) {
        auto start = Clock::now();
        s.context->performActionForTab(nullptr);
        Gtk::Popover* popover = s.shower.popover();
        auto* bin = popover ? dynamic_cast<webext::PopupBin*>(popover->get_child()) : nullptr;
        if (!bin || !runUntil([&] { return popover->get_mapped(); }) || !Scene::paintedAtSize(*bin, [&] {
                return bin->isSettled() && bin->get_width() == bin->size().width &&
                       bin->get_height() == bin->size().height;
            })) {
            loop.SkipWithError("the popup was not shown");
            break;
        }
        loop.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        loop.counters["width"] = bin->size().width;
        loop.counters["height"] = bin->size().height;
        s.shower.close();
    }
}

void FloorBareViewLoad(benchmark::State& loop) {
    Scene& s = scene();
    std::string address = "file://" + (s.folder / "popup.html").string();
    for (auto _ : loop) {
        auto start = Clock::now();
        GtkWidget* view = webkit_web_view_new();
        gtk_widget_set_size_request(view, 324, 273);
        gtk_box_append(s.content.gobj(), view);
        bool finished = false;
        gulong handler = g_signal_connect(
            view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                if (event == WEBKIT_LOAD_FINISHED)
                    *static_cast<bool*>(flag) = true;
            }),
            &finished);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
        bool ok = runUntil([&] { return finished; }) &&
                  Scene::paintedAtSize(*Glib::wrap(view), [] { return true; });
        g_signal_handler_disconnect(view, handler);
        gtk_box_remove(s.content.gobj(), view);
        if (!ok) {
            loop.SkipWithError("the bare view did not load");
            break;
        }
        loop.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

} // namespace

BENCHMARK(ActionPopupShown)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorBareViewLoad)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runWithFloors(argc, argv,
                                {{"ActionPopupShown", "FloorBareViewLoad", 1.2, bench::Clock::real}});
}
