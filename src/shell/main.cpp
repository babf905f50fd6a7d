// The browser's entry point: one application object, one event loop. Addresses handed
// over by the desktop (the desktop file's %U, or a second instance) arrive through the
// application's open signal; the program parses no options of its own.
#include <csignal>
#include <memory>
#include <optional>

#include <glib-unix.h>
#include <gtkmm/application.h>

#include "data/StateStore.h"
#include "platform/ApplicationID.h"
#include "platform/FolderLock.h"
#include "platform/Log.h"
#include "shell/BrowserApp.h"
#include "shell/LaunchTrace.h"

int main(int argc, char** argv) {
    launchtrace::mark("main");
    auto application =
        Gtk::Application::create(std::string(platform::applicationID), Gio::Application::Flags::HANDLES_OPEN);
    std::unique_ptr<BrowserApp> browser;
    // Held from the registration to the end: one process writes a data folder's documents.
    std::optional<platform::FolderLock> dataFolder;

    launchtrace::mark("application made");
    application->signal_startup().connect([&] {
        launchtrace::mark("registered");
        // A second launch on the same session bus hands its addresses over and never gets
        // here. One that sees no bus, or another bus, than the running browser would become
        // a second writer of the same documents, each save undoing the other's: it stops.
        std::filesystem::path folder = StateStore::baseDirectory();
        dataFolder.emplace(folder);
        if (dataFolder->hold() == platform::FolderHold::heldElsewhere) {
            platform::logLine(
                "Vannic Ostrel Browser did not start: another copy of it is using the data folder “" +
                folder.string() + "”.");
            return;
        }
        browser = std::make_unique<BrowserApp>(application);
        launchtrace::mark("startup");
    });
    application->signal_activate().connect([&] {
        if (!browser)
            return;
        if (!browser->launched())
            browser->launch();
        else
            browser->reopen();
    });
    application->signal_open().connect(
        [&](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
            if (!browser)
                return;
            std::vector<std::string> addresses;
            for (const auto& file : files)
                addresses.push_back(file->get_uri());
            browser->open(addresses);
            if (!browser->launched())
                browser->launch();
        });
    application->signal_shutdown().connect([&] {
        if (browser)
            browser->shutdown();
        browser.reset();
    });

    // SIGTERM and SIGINT quit the way the Quit command does, so the session is saved.
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Gtk::Application*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, quit, application.get());
    g_unix_signal_add(SIGINT, quit, application.get());

    int status = application->run(argc, argv);
    if (dataFolder && dataFolder->hold() == platform::FolderHold::heldElsewhere)
        return 1;
    return status;
}
