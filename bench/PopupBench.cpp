// Benchmarks, in real engine views under a real window:
// - an extension's action popup: from the action's click to the popup on screen at the size
//   it keeps (mapped, its loaded page measured, a frame painted at that size), for an
//   extension without a background (the popup starts a web process of its own) and for one
//   whose background runs (the popup joins that process);
// - their floor: a bare web view in the same window loading the same page from the same
//   files (from the load's start to a frame painted after its load event).
// The page has a style sheet, a logo of no declared size and a list its script fills at the
// load event. Wall time: both wait on the engine's processes, not on this one's CPU.
// `--busy=N` keeps N threads of this process spinning for the whole run, figures and floor
// alike, as other work on the machine would.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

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
#include "support/ReadingListPopup.h"
#include "webext/ExtensionScheme.h"
#include "webext/PopupBin.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"

namespace {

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

        controller.setDelegate(&shower);
        plain = load("plain", testsupport::WithBackground::no);
        withBackground = load("background", testsupport::WithBackground::yes);
        // Its background started and loaded its page before the first click.
        if (!runUntil([&] {
                WebKitWebView* view = controller.backgroundWebView(*withBackground);
                return view && !webkit_web_view_is_loading(view) &&
                       controller.extensionProcessView(*withBackground);
            }))
            g_error("popup bench: the background does not start");
    }
    ~Scene() {
        shower.close();
        controller.setDelegate(nullptr);
        std::error_code ignored;
        for (const auto& folder : folders)
            std::filesystem::remove_all(folder, ignored);
    }

    std::shared_ptr<webext::WebExtensionContext> load(const std::string& name,
                                                      testsupport::WithBackground background) {
        auto folder = std::filesystem::temp_directory_path() /
                      ("marrowgate-popup-bench-" + name + "-" + platform::Uuid::random().string());
        folders.push_back(folder);
        std::filesystem::create_directories(folder);
        for (const auto& [path, text] : testsupport::readingListPopupFiles(background))
            platform::writeFileAtomically(folder / path, text);
        std::optional<webext::WebExtension::Made> made;
        webext::WebExtension::make(folder, nullptr,
                                   [&](webext::WebExtension::Made result) { made = result; });
        runUntil([&] { return made.has_value(); });
        auto* extension = std::get_if<std::shared_ptr<webext::WebExtension>>(&*made);
        if (!extension)
            g_error("popup bench: the extension does not load");
        auto context = std::make_shared<webext::WebExtensionContext>(*extension);
        context->setUniqueIdentifier(platform::Uuid::random().string());
        controller.loadExtensionContext(context);
        return context;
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
    std::vector<std::filesystem::path> folders;
    std::shared_ptr<webext::WebExtensionContext> plain;
    std::shared_ptr<webext::WebExtensionContext> withBackground;
};

Scene& scene() {
    static Scene* shared = new Scene();
    return *shared;
}

using Clock = std::chrono::steady_clock;

void popupsShown(benchmark::State& loop, webext::WebExtensionContext& context) {
    Scene& s = scene();
    for (auto _ : loop) {
        auto start = Clock::now();
        context.performActionForTab(nullptr);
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

void ActionPopupShown(benchmark::State& loop) {
    popupsShown(loop, *scene().plain);
}

void ActionPopupShownBesideItsBackground(benchmark::State& loop) {
    popupsShown(loop, *scene().withBackground);
}

void FloorBareViewLoad(benchmark::State& loop) {
    Scene& s = scene();
    std::string address = "file://" + (s.folders.front() / "popup.html").string();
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

// Threads that use up processor time until it goes.
class BusyMachine {
public:
    explicit BusyMachine(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!done_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyMachine() {
        done_ = true;
        for (auto& thread : threads_)
            thread.join();
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

} // namespace

BENCHMARK(ActionPopupShown)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(ActionPopupShownBesideItsBackground)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorBareViewLoad)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Our own option goes before the benchmark library reads the rest.
    unsigned busy = 0;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--busy=", 0) == 0)
            busy = static_cast<unsigned>(std::strtoul(argument.c_str() + 7, nullptr, 10));
        else
            arguments.push_back(argv[i]);
    }
    std::printf("busy threads: %u\n", busy);
    BusyMachine machine(busy);
    return bench::runWithFloors(
        static_cast<int>(arguments.size()), arguments.data(),
        {{"ActionPopupShown", "FloorBareViewLoad", 1.2, bench::Clock::real},
         {"ActionPopupShownBesideItsBackground", "FloorBareViewLoad", 1.2, bench::Clock::real}});
}
