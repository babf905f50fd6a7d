#pragma once

// A browser whose built-in profile starts with no extensions, a folder for the extensions a
// test writes, and a loopback server; alerts and choosers left open are cancelled at the end.
#include "ShellFixture.h"

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>

#include "extensions/ExtensionHost.h"
#include "platform/UserDefaults.h"
#include "support/Windows.h"

// Waits for the one alert on screen, answers it and returns its texts.
inline std::string answerAlert(int response) {
    if (!testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().size() == 1; }))
        return "no alert";
    auto* dialog = testsupport::visibleWindows<Gtk::MessageDialog>().front();
    std::string text =
        dialog->property_text().get_value() + " | " + dialog->property_secondary_text().get_value();
    dialog->response(response);
    testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().empty(); });
    return text;
}

class ExtensionShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The built-in profile's list lives in the test's own data folder, and there is none
        // to take over from where earlier versions kept it.
        platform::UserDefaults::standard()->removeValue(ExtensionHost::key);
        changes = browser->signalExtensionsChanged().connect([this] { ++changeCount; });
    }
    void TearDown() override {
        for (auto* dialog : testsupport::visibleWindows<Gtk::MessageDialog>())
            dialog->response(Gtk::ResponseType::CANCEL);
        for (auto* chooser : testsupport::visibleWindows<Gtk::FileChooserDialog>())
            chooser->response(Gtk::ResponseType::CANCEL);
        changes.disconnect();
        ShellTest::TearDown();
    }

    // Launches and waits for the extensions' restore to end (or to hold on an alert).
    void launchAndRestore() {
        // A test may have made a new browser (a relaunch): its extensions are the ones heard.
        changes.disconnect();
        changes = browser->signalExtensionsChanged().connect([this] { ++changeCount; });
        int before = changeCount;
        launch();
        ASSERT_TRUE(browser->extensionHost());
        ASSERT_TRUE(testsupport::runUntil([&] {
            return changeCount > before || !testsupport::visibleWindows<Gtk::MessageDialog>().empty();
        }));
    }

    testsupport::TempDir sources;
    testsupport::LoopbackServer server;
    sigc::connection changes;
    int changeCount = 0;
};
