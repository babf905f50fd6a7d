// The extension host with the real runtime: installing a folder through the Extensions
// menu and its review, pages of normal and private tabs, restoring in a new host on the
// same profile, refusing an edited copy, disabling, enabling and removing.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <sys/stat.h>
#include <zip.h>

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionFingerprint.h"
#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionLoader.h"
#include "extensions/ExtensionTab.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "platform/toolkit/WebViews.h"
#include "support/Environment.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "support/PageScript.h"
#include "support/SmallFilesystem.h"
#include "support/Windows.h"
#include "webext/ExtensionResources.h"
#include "webext/ExtensionScheme.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionMessagePort.h"

namespace {

// Joins the primary and secondary texts with " | ", the form every expected alert string in this
// file uses.
std::string alertText(Gtk::MessageDialog* dialog) {
    return dialog->property_text().get_value() + " | " + dialog->property_secondary_text().get_value();
}

// Waits for the one alert on screen, returns its texts and answers it.
std::string answerAlert(int response) {
    // Returns "no alert" when no single dialog appears within the wait, so a failing comparison
    // shows that text rather than reading an empty list.
    if (!testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().size() == 1; }))
        return "no alert";
    auto* dialog = testsupport::visibleWindows<Gtk::MessageDialog>().front();
    std::string text = alertText(dialog);
    // Waiting for the dialog to close keeps a following answerAlert from finding this same dialog.
    dialog->response(response);
    testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().empty(); });
    return text;
}

// Response ids for the review: install accepts and cancel declines; other alerts are answered with
// 0.
constexpr int install = 1;
constexpr int cancel = 2;

// An extension whose content script and style mark every page, named through its locale.
void writeColourer(const std::filesystem::path& folder, const std::string& extraManifest = "") {
    // The raw string stops before the closing brace, so extraManifest can add keys, as in ",
    // \"permissions\": [...]", and the "\n}" closes the object.
    testsupport::writeFile(folder / "manifest.json", R"({
  "manifest_version": 3, "name": "__MSG_extName__", "version": "1.0", "default_locale": "en",
  "content_scripts": [{"matches": ["<all_urls>"], "js": ["colour.js"], "css": ["colour.css"],
                       "run_at": "document_end"}])" + extraManifest +
                                                         "\n}");
    // The name "__MSG_extName__" resolves to "Page_Colourer"; its underscore is what the menu test
    // later sees doubled.
    testsupport::writeFile(folder / "_locales" / "en" / "messages.json",
                           R"({"extName": {"message": "Page_Colourer"}})");
    // This exact colour, rgb(0, 128, 0), is what pageIsColoured compares the computed background
    // against.
    testsupport::writeFile(folder / "colour.css", "html { background-color: rgb(0, 128, 0) !important; }");
    testsupport::writeFile(folder / "colour.js", "document.documentElement.dataset.coloured = 'yes';");
}

class ExtensionHostTest : public testing::Test {
protected:
    // The GUI is initialised before the session is made and the scheme installed before any view
    // exists; the window is presented so getWindow has a window to give the host's dialogs.
    void SetUp() override {
        testsupport::initGui();
        session = platform::persistentNetworkSession(profile.path(), "extension-host-test");
        webext::ExtensionScheme::install();
        server.page("/page", "<html><head><title>Plain</title></head><body>plain page</body></html>");
        writeColourer(source);
        window = std::make_unique<Gtk::Window>();
        window->present();
    }
    // Change counters are disconnected first, so posts that arrive while the host deactivates and
    // the loop drains do not touch the fixture; leftover dialogs are cancelled so none carries
    // over into the next test.
    void TearDown() override {
        for (auto& connection : changes)
            connection.disconnect();
        if (host)
            host->deactivate();
        for (auto* dialog : testsupport::visibleWindows<Gtk::MessageDialog>())
            dialog->response(Gtk::ResponseType::CANCEL);
        testsupport::drainMainLoop();
    }

    std::shared_ptr<ExtensionHost> makeHost() { return makeHost(profile.path()); }
    // Every host gets the fixture's window and adds its change posts to changeCount, which the
    // tests and relaunch wait on.
    std::shared_ptr<ExtensionHost> makeHost(const std::filesystem::path& folder) {
        auto made = ExtensionHost::create(folder, profileID, session);
        made->getWindow = [this] { return window.get(); };
        changes.push_back(made->signalChanged().connect([this] { ++changeCount; }));
        return made;
    }
    // The list as the profile's document holds it now.
    std::vector<ExtensionEntry> storedEntries() {
        // A separate catalogue with no host reads the document from disk, independently of what
        // the host holds in memory.
        return ExtensionCatalogue(profile.path(), nullptr).entries();
    }
    bool listIsStored() { return std::filesystem::exists(profile / ExtensionCatalogue::documentName); }
    // A new host on the same profile, as a relaunch makes it, restored.
    void relaunch() {
        if (host)
            host->deactivate();
        host = makeHost();
        // One post at the end of the loading, and one before it when entries were dropped.
        int expected = changeCount + 1;
        // The entry count is read before restore() and again right after it returns; a difference
        // means entries were dropped and one more post is awaited.
        auto stored = host->catalogue().entries().size();
        host->restore();
        if (host->catalogue().entries().size() != stored)
            ++expected;
        // A failure's alert holds the rest until the test answers it.
        ASSERT_TRUE(testsupport::runUntil([&] {
            // The wait also ends when a dialog shows, since an alert holds back the rest of the
            // restore until it is answered.
            return changeCount >= expected || !testsupport::visibleWindows<Gtk::MessageDialog>().empty();
        }));
    }

    // Installs the fixture through the real review, answered with Install.
    std::string installSource() {
        // The outer optional records that the callback ran, and the inner one holds the error, if
        // any.
        std::optional<std::optional<platform::Error>> outcome;
        host->installer().installFolder(
            source, [&](const std::optional<platform::Error>& error) { outcome = error; });
        // The copy and load wait on this answer; the completion callback comes after it.
        std::string review = answerAlert(install);
        EXPECT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
        // The error's message is printed only when there was one.
        EXPECT_FALSE(outcome && *outcome) << (outcome && *outcome ? (*outcome)->message() : "");
        return review;
    }

    // Loads the page in a new tab view, normal (with the controller's manager) or private.
    enum class Private { no, yes };
    // A normal tab gets the controller's content manager, through which content scripts reach
    // pages, together with the profile's session; a private tab gets a fresh ephemeral session and
    // no such manager. A page half marked (script without style, or the reverse) fails the
    // expectation and returns false.
    bool pageIsColoured(Private isPrivate) {
        platform::WebViewConfiguration configuration;
        // Declared before the view, so they are destroyed after it.
        platform::GRef<WebKitUserContentManager> manager;
        platform::GRef<WebKitNetworkSession> ephemeral;
        if (isPrivate == Private::no) {
            manager = host->controller().makeUserContentManager();
            configuration.userContentManager = manager.get();
            configuration.networkSession = session;
        } else {
            ephemeral = platform::newEphemeralNetworkSession();
            configuration.networkSession = ephemeral.get();
        }
        auto view = platform::makeWebView(configuration);
        EXPECT_TRUE(testsupport::loadAndWait(view.get(), server.url("/page")));
        auto marked =
            testsupport::evaluateScript(view.get(), "document.documentElement.dataset.coloured || 'no'");
        auto colour = testsupport::evaluateScript(
            view.get(), "getComputedStyle(document.documentElement).backgroundColor");
        bool coloured = marked == "yes" && colour == "rgb(0, 128, 0)";
        bool plain = marked == "no" && colour != "rgb(0, 128, 0)";
        EXPECT_TRUE(coloured || plain) << marked.value_or("?") << " " << colour.value_or("?");
        return coloured;
    }

    // Every top-level item of the filled menu is read as a section link, and the labels are
    // collected from inside each section in order.
    std::vector<std::string> menuTitles() {
        auto menu = Gio::Menu::create();
        host->populate(*menu);
        std::vector<std::string> titles;
        for (int s = 0; s < menu->get_n_items(); ++s) {
            auto section = menu->get_item_link(s, Gio::MenuModel::Link::SECTION);
            for (int i = 0; i < section->get_n_items(); ++i) {
                auto label = section->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL,
                                                         Glib::VARIANT_TYPE_STRING);
                titles.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
            }
        }
        return titles;
    }

    // profile is the data folder handed to the host; sources holds the folders offered for
    // install, with source as the colourer.
    testsupport::TempDir profile;
    testsupport::TempDir sources;
    std::filesystem::path source = sources / "colourer";
    // A random id keeps this run's per-profile defaults suite apart from any other's.
    platform::Uuid profileID = platform::Uuid::random();
    // Filled in SetUp by the persistent session on the profile folder.
    WebKitNetworkSession* session = nullptr;
    testsupport::LoopbackServer server;
    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<ExtensionHost> host;
    std::vector<sigc::connection> changes;
    int changeCount = 0;
};

} // namespace

TEST_F(ExtensionHostTest, InstallsFromTheMenuAfterTheReviewAndColoursOnlyNormalTabs) {
    host = makeHost();
    host->restore();
    // Restoring an empty list posts exactly one change.
    ASSERT_TRUE(testsupport::runUntil([&] { return changeCount == 1; }));
    // With nothing installed, the menu holds just the three install entries.
    EXPECT_EQ(menuTitles(),
              (std::vector<std::string>{"Install from Chrome Web Store…", "Install Unpacked Extension…",
                                        "Install iCloud Passwords…"}));

    host->actionGroup()->activate_action("install-unpacked");
    ASSERT_TRUE(testsupport::runUntil(
        [] { return testsupport::visibleWindows<Gtk::FileChooserDialog>().size() == 1; }));
    auto* chooser = testsupport::visibleWindows<Gtk::FileChooserDialog>().front();
    EXPECT_EQ(chooser->get_title(), "Choose an unpacked extension folder containing manifest.json.");
    // With nothing selected, a folder chooser answers its current folder.
    chooser->set_current_folder(Gio::File::create_for_path(source.string()));
    ASSERT_TRUE(testsupport::runUntil([&] { return chooser->get_file() != nullptr; }));
    chooser->response(Gtk::ResponseType::ACCEPT);

    std::string review = answerAlert(install);
    ASSERT_TRUE(testsupport::runUntil([&] { return host->catalogue().entries().size() == 1; }));
    const auto& entry = host->catalogue().entries().front();
    // Permissions read "None" while the sites come from the content script's matches; the source
    // shown is the installed copy's path, not the user's folder.
    EXPECT_EQ(review, "Install Page_Colourer? | Install only if you trust this extension.\n\nPermissions: "
                      "None\nSites: <all_urls>\n\nSource: " +
                          entry.path);
    // The id is a UUID and names the copy's folder under the extensions directory.
    EXPECT_TRUE(platform::Uuid::parse(entry.id));
    EXPECT_EQ(entry.path, (host->catalogue().extensionDirectory() / entry.id).string());
    // The copy's stored digest equals the source's fingerprint, so the copy holds the same paths
    // and bytes.
    EXPECT_EQ(entry.digest, ExtensionFingerprint::fingerprint(source));
    EXPECT_EQ(entry.displayName, "Page_Colourer");
    EXPECT_TRUE(host->loader().contexts().count(entry.id));
    EXPECT_EQ(host->installedExtensions(),
              (std::vector<InstalledExtension>{{entry.id, "Page_Colourer", true}}));

    EXPECT_TRUE(pageIsColoured(Private::no));
    EXPECT_FALSE(pageIsColoured(Private::yes));
    auto titles = menuTitles();
    // Three install entries, then the extension's name and its Remove entry.
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ(titles[3], "Page__Colourer"); // shown as it stands, not as a mnemonic
    EXPECT_EQ(titles[4], "Remove Page__Colourer");
}

TEST_F(ExtensionHostTest, TheFolderChooserClosesWithoutAToolkitWarning) {
    host = makeHost();
    host->restore();
    ASSERT_TRUE(testsupport::runUntil([&] { return changeCount == 1; }));
    // The menu's actions are made as it is filled.
    menuTitles();
    // Collects toolkit warnings from here on; none may appear while the chooser opens and closes.
    testsupport::WarningCapture warnings;
    host->actionGroup()->activate_action("install-unpacked");
    ASSERT_TRUE(testsupport::runUntil(
        [] { return testsupport::visibleWindows<Gtk::FileChooserDialog>().size() == 1; }));
    testsupport::visibleWindows<Gtk::FileChooserDialog>().front()->response(Gtk::ResponseType::CANCEL);
    testsupport::drainMainLoop();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::FileChooserDialog>().empty());
    EXPECT_EQ(warnings.lines(), std::vector<std::string>{});
    // Cancelling the chooser installs nothing.
    EXPECT_TRUE(host->catalogue().entries().empty());
}

TEST_F(ExtensionHostTest, RestoresInANewHostAndRefusesAnEditedCopy) {
    host = makeHost();
    installSource();
    std::string id = host->catalogue().entries().front().id;
    ASSERT_TRUE(listIsStored());
    EXPECT_EQ(storedEntries(), host->catalogue().entries());
    // The list is the profile folder's own: none goes to the shared user defaults.
    EXPECT_FALSE(platform::UserDefaults::standard()->data(ExtensionHost::key));
    // The per-profile suite of the user defaults is also left empty.
    EXPECT_FALSE(platform::UserDefaults::suite("com.vannicostrel.Browser.profile." + profileID.string())
                     ->data(ExtensionHost::key));

    relaunch();
    EXPECT_TRUE(host->loader().contexts().count(id));
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
    EXPECT_TRUE(pageIsColoured(Private::no));

    // Deactivating unloads every context and detaches the controller's delegate.
    host->deactivate();
    EXPECT_TRUE(host->loader().contexts().empty());
    EXPECT_EQ(host->controller().delegate(), nullptr);
    // Appending one space to the copy's script makes its fingerprint differ from the stored
    // digest.
    std::ofstream(host->catalogue().extensionDirectory() / id / "colour.js", std::ios::app) << " ";
    relaunch();
    EXPECT_EQ(answerAlert(0),
              std::string("Could not restore an extension | ") + ExtensionErrors::folderChanged);
    EXPECT_TRUE(host->loader().contexts().empty());
    ASSERT_EQ(host->catalogue().entries().size(), 1u);
    // The stored entry keeps the user's choice, enabled, while installedExtensions reports it as
    // not loaded.
    EXPECT_TRUE(host->catalogue().entries().front().enabled);
    EXPECT_EQ(host->installedExtensions().front().enabled, false);
    EXPECT_FALSE(pageIsColoured(Private::no));

    // A copy that is gone is dropped from the list at the next restore.
    std::filesystem::remove_all(host->catalogue().extensionDirectory() / id);
    relaunch();
    EXPECT_TRUE(host->catalogue().entries().empty());
    // The drop is also written to the document.
    EXPECT_EQ(storedEntries(), std::vector<ExtensionEntry>{});
}

TEST_F(ExtensionHostTest, DisablingEnablingAndRemoving) {
    host = makeHost();
    installSource();
    std::string id = host->catalogue().entries().front().id;
    auto copy = host->catalogue().extensionDirectory() / id;

    bool done = false;
    // Disabling completes at once: done is already true without running the loop.
    host->setEnabled(id, ExtensionHost::Enabled::no, [&] { done = true; });
    ASSERT_TRUE(done);
    EXPECT_FALSE(host->catalogue().entries().front().enabled);
    EXPECT_FALSE(pageIsColoured(Private::no));
    relaunch();
    EXPECT_TRUE(host->loader().contexts().empty()) << "a disabled entry is skipped";

    done = false;
    // Enabling finishes through the main loop, so the test waits for it.
    host->setEnabled(id, ExtensionHost::Enabled::yes, [&] { done = true; });
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }));
    EXPECT_TRUE(host->catalogue().entries().front().enabled);
    EXPECT_TRUE(host->loader().contexts().count(id));
    EXPECT_TRUE(pageIsColoured(Private::no));

    // Removing takes effect at once, entry and loaded context alike.
    host->remove(id);
    EXPECT_TRUE(host->catalogue().entries().empty());
    EXPECT_TRUE(host->loader().contexts().empty());
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy goes with the extension";
    EXPECT_TRUE(std::filesystem::exists(source / "manifest.json")) << "the user's folder stays";
    EXPECT_FALSE(pageIsColoured(Private::no));
    relaunch();
    EXPECT_TRUE(host->catalogue().entries().empty());
}

TEST_F(ExtensionHostTest, FailedAndDeclinedInstallsLeaveNothingBehind) {
    host = makeHost();
    // Returns the alert's text; the completion is waited for, but its error is not checked here.
    auto installOutcome = [&](const std::filesystem::path& folder, int answer) {
        std::optional<std::optional<platform::Error>> outcome;
        host->installer().installFolder(
            folder, [&](const std::optional<platform::Error>& error) { outcome = error; });
        std::string alert = answerAlert(answer);
        testsupport::runUntil([&] { return outcome.has_value(); });
        return alert;
    };

    // Declining the review deletes the copy and shows nothing more.
    EXPECT_EQ(installOutcome(source, cancel).rfind("Install Page_Colourer?", 0), 0u);
    testsupport::drainMainLoop();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
    EXPECT_TRUE(std::filesystem::is_empty(host->catalogue().extensionDirectory()));

    // A folder without a manifest is refused before anything is copied.
    EXPECT_EQ(installOutcome(sources.path(), 0),
              std::string("Could not install extension | ") + ExtensionErrors::manifestMissing);

    // Native messaging is refused before any review is shown.
    auto native = sources / "native";
    // The nativeMessaging permission is refused before any review appears.
    writeColourer(native, R"(, "permissions": ["nativeMessaging"])");
    EXPECT_EQ(installOutcome(native, 0),
              std::string("Could not install extension | ") + ExtensionErrors::nativeMessagingRefused);

    // A manifest the runtime refuses reaches the alert with the runtime's sentence.
    auto broken = sources / "broken";
    // Version "x" is what the runtime refuses; its sentence is not fixed here, so only the prefix
    // is compared.
    testsupport::writeFile(broken / "manifest.json",
                           R"({"manifest_version": 3, "name": "B", "version": "x"})");
    EXPECT_EQ(installOutcome(broken, 0).rfind("Could not install extension | ", 0), 0u);

    EXPECT_TRUE(host->catalogue().entries().empty());
    EXPECT_TRUE(std::filesystem::is_empty(host->catalogue().extensionDirectory()));
    // The host was never restored and nothing was installed, so not one change was posted.
    EXPECT_EQ(changeCount, 0);
}

TEST_F(ExtensionHostTest, AnInstallOnAFullDiskLeavesNothingBehindAndWorksOnceThereIsRoom) {
    testsupport::SmallFilesystem disk(1024);
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    // More than the room left, so the copy stops partway.
    testsupport::writeFile(source / "padding.js", std::string(256 * 1024, 'p'));
    // The host's data folder is on the small disk, so both the copy and the document go there.
    host = makeHost(disk.path());
    host->restore();
    ASSERT_TRUE(testsupport::runUntil([&] { return changeCount == 1; }));

    disk.fill(64 * 1024);
    std::optional<std::optional<platform::Error>> outcome;
    host->installer().installFolder(source,
                                    [&](const std::optional<platform::Error>& error) { outcome = error; });
    std::string alert = answerAlert(0);
    // The prefix names the source folder in curly quotes; the disk's own error text follows it and
    // is not compared.
    EXPECT_EQ(alert.rfind("Could not install extension | The folder “" + source.string() +
                              "” could not be copied: ",
                          0),
              0u)
        << alert;
    ASSERT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(host->catalogue().entries().empty());
    EXPECT_TRUE(host->loader().contexts().empty());
    EXPECT_TRUE(std::filesystem::is_empty(host->catalogue().extensionDirectory()));
    // A failed install writes no document.
    EXPECT_FALSE(std::filesystem::exists(disk / ExtensionCatalogue::documentName));

    // With room given back, the same folder installs and the document is written.
    disk.release();
    installSource();
    // A fresh catalogue on the disk reads what the host holds in memory.
    EXPECT_EQ(ExtensionCatalogue(disk.path(), nullptr).entries(), host->catalogue().entries());
    EXPECT_EQ(host->catalogue().entries().size(), 1u);
    host->deactivate();
    // The host is deactivated and released here, before the disk object is destroyed at the end of
    // this body, rather than in TearDown.
    host.reset();
}

TEST_F(ExtensionHostTest, AFolderWithAHugeFileOrAPipeIsRefusedBeforeAnythingIsCopied) {
    // A disk with little room: a copy that started would fail there with the disk's error.
    testsupport::SmallFilesystem disk(1024);
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    host = makeHost(disk.path());
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> add;
        const char* sentence;
    };
    const Case cases[] = {
        // Sparse: it takes no room where it is, and all of its bytes in a copy.
        {"a huge file",
         [](const std::filesystem::path& folder) {
             // resize_file extends the file without writing bytes, one byte over the limit; it is
             // refused as too large before any copy reaches the small disk.
             testsupport::writeFile(folder / "huge.bin", "");
             std::filesystem::resize_file(folder / "huge.bin",
                                          webext::ExtensionResources::maximumTotalSize + 1);
         },
         "The extension is too large."},
        {"a named pipe",
         [](const std::filesystem::path& folder) { ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0); },
         "The extension folder contains an item that is not a file."},
    };
    for (const auto& c : cases) {
        auto folder = sources / c.what;
        writeColourer(folder);
        // The extra item goes inside "_locales", so the check has to look into subfolders.
        c.add(folder / "_locales");
        std::optional<std::optional<platform::Error>> outcome;
        host->installer().installFolder(
            folder, [&](const std::optional<platform::Error>& error) { outcome = error; });
        EXPECT_EQ(answerAlert(0), std::string("Could not install extension | ") + c.sentence) << c.what;
        ASSERT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
        EXPECT_TRUE(*outcome) << c.what;
        // The extensions directory may not exist yet, since nothing was ever copied and the host
        // was not restored.
        EXPECT_TRUE(!std::filesystem::exists(host->catalogue().extensionDirectory()) ||
                    std::filesystem::is_empty(host->catalogue().extensionDirectory()))
            << c.what;
    }
    EXPECT_TRUE(host->catalogue().entries().empty());
}

TEST_F(ExtensionHostTest, AListReadInPartKeepsItsReadableEntriesAndACopyAndIsToldOnce) {
    host = makeHost();
    installSource();
    ExtensionEntry kept = host->catalogue().entries().front();
    host->deactivate();
    // One element without its digest, one that is no object.
    std::string list = ExtensionEntries::encode({kept});
    // size() - 1 is the list's closing ']': the element without a digest and the bare 7 are
    // inserted just before it, giving two unreadable entries.
    list.insert(list.size() - 1, R"(,{"id":"y","path":"/p","enabled":true},7)");
    std::filesystem::path document = profile / ExtensionCatalogue::documentName;
    std::filesystem::path aside = profile / "extensions.json.unreadable";
    platform::Json stored = platform::Json::object();
    // The list is stored under ExtensionHost::key as a data value of a JSON object, the shape of
    // the profile's document.
    stored[ExtensionHost::key] = platform::UserDefaults::dataValue(list);
    std::string bytes = platform::compactJson(stored);
    testsupport::writeFile(document, bytes);

    relaunch();
    // The count, 2, is of the elements left out, and the alert names the aside file.
    EXPECT_EQ(answerAlert(0), "Could not read the installed extensions | 2 installed extensions could not be "
                              "read and were left out. The list as it was is kept as “" +
                                  aside.string() + "”.");
    ASSERT_TRUE(testsupport::runUntil([&] { return host->loader().contexts().count(kept.id) > 0; }));
    EXPECT_EQ(host->catalogue().entries(), std::vector<ExtensionEntry>{kept});
    // The aside file holds the document's bytes exactly as they were.
    EXPECT_EQ(testsupport::readFile(aside), bytes);
    // The document now lists only the readable entry.
    EXPECT_EQ(storedEntries(), std::vector<ExtensionEntry>{kept});
    // Told once: the list was written again without what could not be read.
    relaunch();
    testsupport::drainMainLoop();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
    EXPECT_TRUE(host->loader().contexts().count(kept.id));

    // A document that is no list at all: nothing restored, kept aside before the next save
    // writes over it.
    testsupport::writeFile(document, "{\"Marrowgate.extensionEntries.v1\": [");
    relaunch();
    EXPECT_EQ(answerAlert(0),
              "Could not read the installed extensions | The list of installed extensions could "
              "not be read, and no extension was restored. The list as it was is kept as “" +
                  aside.string() + "”.");
    EXPECT_TRUE(host->catalogue().entries().empty());
    EXPECT_EQ(testsupport::readFile(aside), "{\"Marrowgate.extensionEntries.v1\": [");
    // Saving a new list afterwards leaves the aside copy as it was.
    installSource();
    EXPECT_EQ(storedEntries().size(), 1u);
    EXPECT_EQ(testsupport::readFile(aside), "{\"Marrowgate.extensionEntries.v1\": [");

    // A document that cannot even be read cannot be kept aside: the user is told so.
    std::filesystem::remove(document);
    // A folder in place of the document makes reading fail and the aside copy impossible.
    std::filesystem::create_directories(document / "held");
    relaunch();
    std::string alert = answerAlert(0);
    EXPECT_EQ(
        alert.rfind("Could not read the installed extensions | The list of installed extensions could not "
                    "be read, and no extension was restored. The list of installed extensions “" +
                        document.string() + "” could not be kept aside: ",
                    0),
        0u)
        << alert;
    // The folder in the way is left untouched.
    EXPECT_TRUE(std::filesystem::exists(document / "held"));
}

TEST_F(ExtensionHostTest, AChangeThatCannotBeSavedIsUndoneAndAlerted) {
    host = makeHost();
    host->restore();
    ASSERT_TRUE(testsupport::runUntil([&] { return changeCount == 1; }));
    std::filesystem::path document = profile / ExtensionCatalogue::documentName;
    // A folder where the document goes: every write of the list fails.
    auto breakList = [&] {
        std::filesystem::remove(document);
        std::filesystem::create_directories(document / "in the way");
    };
    auto mendList = [&] { std::filesystem::remove_all(document); };
    // A save failure is an alert under the given title whose text mentions the document's path.
    auto isSaveFailure = [&](const std::string& alert, const std::string& title) {
        return alert.rfind(title + " | ", 0) == 0 && alert.find(document.string()) != std::string::npos;
    };

    // An install that cannot be recorded does not stay: unloaded, its copy deleted.
    breakList();
    std::optional<std::optional<platform::Error>> outcome;
    host->installer().installFolder(source,
                                    [&](const std::optional<platform::Error>& error) { outcome = error; });
    // The review, answered without waiting for no alert to show: the failure's follows it.
    ASSERT_TRUE(
        testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().size() == 1; }));
    // answerAlert is not used for the review because it waits for no dialog to be shown, while the
    // failure alert follows the review at once.
    auto* review = testsupport::visibleWindows<Gtk::MessageDialog>().front();
    EXPECT_EQ(alertText(review).rfind("Install Page_Colourer?", 0), 0u);
    review->response(install);
    ASSERT_TRUE(testsupport::runUntil([] {
        auto shown = testsupport::visibleWindows<Gtk::MessageDialog>();
        // Waits until the only dialog is the install failure.
        return shown.size() == 1 && alertText(shown.front()).rfind("Could not install extension", 0) == 0;
    }));
    std::string alert = answerAlert(0);
    EXPECT_TRUE(isSaveFailure(alert, "Could not install extension")) << alert;
    ASSERT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(host->catalogue().entries().empty());
    EXPECT_TRUE(host->loader().contexts().empty());
    // The controller holds no context for it either.
    EXPECT_TRUE(host->controller().extensionContexts().empty());
    EXPECT_TRUE(std::filesystem::is_empty(host->catalogue().extensionDirectory()));
    EXPECT_FALSE(pageIsColoured(Private::no));

    mendList();
    installSource();
    std::string id = host->catalogue().entries().front().id;
    auto copy = host->catalogue().extensionDirectory() / id;

    // Neither disabling nor removing changes anything when it cannot be recorded.
    breakList();
    int before = changeCount;
    // Disabling without a completion; the failure is told through the alert alone.
    host->setEnabled(id, ExtensionHost::Enabled::no);
    alert = answerAlert(0);
    EXPECT_TRUE(isSaveFailure(alert, "Could not disable the extension")) << alert;
    EXPECT_TRUE(host->catalogue().entries().front().enabled);
    EXPECT_TRUE(host->loader().contexts().count(id));
    EXPECT_GT(changeCount, before) << "the list is read again";
    host->remove(id);
    alert = answerAlert(0);
    EXPECT_TRUE(isSaveFailure(alert, "Could not remove the extension")) << alert;
    ASSERT_EQ(host->catalogue().entries().size(), 1u);
    EXPECT_TRUE(host->loader().contexts().count(id));
    EXPECT_TRUE(std::filesystem::exists(copy / "manifest.json"));
    EXPECT_TRUE(pageIsColoured(Private::no));

    // Nor enabling: the extension is unloaded again.
    mendList();
    // With the list writable, this disable is saved.
    host->setEnabled(id, ExtensionHost::Enabled::no);
    ASSERT_FALSE(host->catalogue().entries().front().enabled);
    breakList();
    bool done = false;
    host->setEnabled(id, ExtensionHost::Enabled::yes, [&] { done = true; });
    alert = answerAlert(0);
    EXPECT_TRUE(isSaveFailure(alert, "Could not enable the extension")) << alert;
    // The completion still runs after the failed enable.
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }));
    EXPECT_FALSE(host->catalogue().entries().front().enabled);
    EXPECT_FALSE(host->loader().contexts().count(id));
    EXPECT_FALSE(pageIsColoured(Private::no));

    // What was recorded is what the next launch finds.
    mendList();
    // Saving with the list writable records the in-memory list, in which the entry is disabled.
    host->catalogue().save();
    relaunch();
    EXPECT_EQ(host->catalogue().entries().size(), 1u);
    EXPECT_FALSE(host->catalogue().entries().front().enabled);
}

TEST_F(ExtensionHostTest, AListKeptWhereEarlierVersionsKeptItMovesToItsDataFolder) {
    host = makeHost();
    installSource();
    ExtensionEntry own = host->catalogue().entries().front();
    host->deactivate();
    host.reset();
    // The same shared place held another data folder's extensions: an unpacked copy there
    // and a store package that is not here.
    testsupport::TempDir otherFolder;
    std::string otherID = platform::Uuid::random().string();
    writeColourer(otherFolder / "Extensions" / otherID);
    ExtensionEntry other{otherID,
                         (otherFolder / "Extensions" / otherID).string(),
                         ExtensionFingerprint::fingerprint(otherFolder / "Extensions" / otherID),
                         true,
                         std::nullopt,
                         "Other"};
    // A store-style entry with an empty path and a 64-zero digest, whose package is not in this
    // profile.
    ExtensionEntry store{"abcdefghijklmnopabcdefghijklmnop", "", std::string(64, '0'), true, true, "Store"};
    // Without the document, restore reads the list from the old suite.
    std::filesystem::remove(profile / ExtensionCatalogue::documentName);
    auto old = platform::UserDefaults::suite("com.vannicostrel.Browser.profile." + profileID.string());
    old->setData(ExtensionHost::key, ExtensionEntries::encode({other, own, store}));

    relaunch();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
    // Only the entry whose copy is in this profile's extensions directory is taken.
    EXPECT_EQ(host->catalogue().entries(), std::vector<ExtensionEntry>{own});
    EXPECT_TRUE(host->loader().contexts().count(own.id));
    EXPECT_FALSE(host->loader().contexts().count(otherID)) << "another folder's copy is not loaded from here";
    EXPECT_EQ(storedEntries(), std::vector<ExtensionEntry>{own});
    // The others stay for their data folder; ours is read from the old place no more.
    EXPECT_EQ(ExtensionEntries::decode(*old->data(ExtensionHost::key)),
              (std::vector<ExtensionEntry>{other, store}));
    // The own entry is written back to the old place; the next restore still finds it only once,
    // from the document.
    old->setData(ExtensionHost::key, ExtensionEntries::encode({own}));
    relaunch();
    EXPECT_EQ(host->catalogue().entries(), std::vector<ExtensionEntry>{own});
    // The other folder's copy is not deleted.
    EXPECT_TRUE(std::filesystem::exists(otherFolder / "Extensions" / otherID / "manifest.json"));
}

TEST_F(ExtensionHostTest, TheBuiltInProfilesOfTwoDataFoldersKeepTheirListsApart) {
    // Like makeHost, but with no profile id, as the built-in profile is made.
    auto builtIn = [&](const std::filesystem::path& folder) {
        auto made = ExtensionHost::create(folder, std::nullopt, session);
        made->getWindow = [this] { return window.get(); };
        changes.push_back(made->signalChanged().connect([this] { ++changeCount; }));
        return made;
    };
    host = builtIn(profile.path());
    installSource();
    std::string id = host->catalogue().entries().front().id;
    host->deactivate();

    // A launch on another data folder finds nothing of the first one's.
    testsupport::TempDir otherData;
    host = builtIn(otherData.path());
    int before = changeCount;
    host->restore();
    // Waits for the post that ends the restore.
    ASSERT_TRUE(testsupport::runUntil([&] { return changeCount > before; }));
    EXPECT_TRUE(host->catalogue().entries().empty());
    EXPECT_TRUE(host->loader().contexts().empty());
    host->deactivate();

    // And the first one's list is whole at its next launch.
    host = builtIn(profile.path());
    before = changeCount;
    host->restore();
    ASSERT_TRUE(testsupport::runUntil([&] { return changeCount > before; }));
    ASSERT_EQ(host->catalogue().entries().size(), 1u);
    EXPECT_TRUE(host->loader().contexts().count(id));
}

TEST_F(ExtensionHostTest, RestoringDeletesOnlyTheCopiesAndPackagesNoEntryNames) {
    host = makeHost();
    installSource();
    std::string id = host->catalogue().entries().front().id;
    std::filesystem::path folder = host->catalogue().extensionDirectory();
    // A UUID-named copy and a store-id package that no entry names: these are what a restore
    // deletes.
    std::string leftover = platform::Uuid::random().string();
    writeColourer(folder / leftover);
    testsupport::writeFile(folder / "abcdefghijklmnopabcdefghijklmnop.crx", "Cr24 left over");
    // Not of the installations' making: stays.
    std::string linked = platform::Uuid::random().string();
    writeColourer(sources / "linked");
    // A link with a UUID name, not made by an install, which stays.
    std::filesystem::create_directory_symlink(sources / "linked", folder / linked);
    // Names outside the two shapes (a text file, an uppercase id, a .zip) stay.
    const std::vector<std::string> others = {"notes.txt", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP.crx",
                                             "abcdefghijklmnopabcdefghijklmnop.zip", "iCloud Passwords.zip"};
    for (const auto& name : others)
        testsupport::writeFile(folder / name, "x");
    // Only top-level names are considered; the same UUID nested under "keep" stays.
    std::filesystem::create_directories(folder / "keep" / leftover);

    // While part of the list cannot be read, nothing is deleted.
    std::string list = ExtensionEntries::encode(host->catalogue().entries());
    // An entry naming the leftover but lacking a digest makes the list partly unreadable.
    list.insert(list.size() - 1, R"(,{"id":")" + leftover + R"("})");
    platform::Json stored = platform::Json::object();
    stored[ExtensionHost::key] = platform::UserDefaults::dataValue(list);
    testsupport::writeFile(profile / ExtensionCatalogue::documentName, platform::compactJson(stored));
    relaunch();
    // Answers the alert about the unreadable list.
    answerAlert(0);
    EXPECT_TRUE(std::filesystem::exists(folder / leftover / "manifest.json"));
    // Nor while the list as it was is kept aside: that copy still names what it stood for.
    std::filesystem::path aside = profile / "extensions.json.unreadable";
    ASSERT_TRUE(std::filesystem::exists(aside));
    // While the aside copy exists, a restore still deletes nothing.
    relaunch();
    EXPECT_TRUE(std::filesystem::exists(folder / leftover / "manifest.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "abcdefghijklmnopabcdefghijklmnop.crx"));

    std::filesystem::remove(aside);
    // With the aside copy gone, the leftover copy and the package are deleted.
    relaunch();
    EXPECT_FALSE(std::filesystem::exists(folder / leftover));
    EXPECT_FALSE(std::filesystem::exists(folder / "abcdefghijklmnopabcdefghijklmnop.crx"));
    EXPECT_TRUE(std::filesystem::exists(folder / id / "manifest.json"));
    EXPECT_TRUE(host->loader().contexts().count(id));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / linked));
    EXPECT_TRUE(std::filesystem::exists(sources / "linked" / "manifest.json"));
    for (const auto& name : others)
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(folder / "keep" / leftover));
}

namespace {
// A ZIP archive of the colourer, made with libzip from the files of a folder.
std::string zipOf(const std::filesystem::path& folder) {
    // Builds the archive in a growable memory buffer; zip_source_keep adds a reference, so the
    // buffer outlives zip_close and its bytes can be read back.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    std::vector<std::string> contents;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file())
            continue;
        contents.push_back(testsupport::readFile(item.path()));
        // Passing 0 for freep leaves the bytes owned by contents.
        zip_source_t* file = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        // Entry names are relative to the folder, as in "_locales/en/messages.json".
        zip_file_add(archive, std::filesystem::relative(item.path(), folder).c_str(), file, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    // After zip_close has written the archive, the buffer is opened, its size found by seeking to
    // the end, then read from the start.
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// The archive folders in the temporary folder (shared with other processes, so only
// folders of the archive's shape count).
std::set<std::string> archiveFolders() {
    // Counts only UUID-named folders holding extension.zip, the shape the loader's archive folders
    // take.
    std::set<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(platform::temporaryDirectory(), error))
        if (platform::Uuid::parse(item.path().filename().string()) &&
            std::filesystem::exists(item.path() / "extension.zip", error))
            names.insert(item.path().filename().string());
    return names;
}
} // namespace

TEST_F(ExtensionHostTest, ArchivesAreMadeThroughATemporaryFolderThatNeverStays) {
    host = makeHost();
    auto before = archiveFolders();
    // A real archive of the colourer and a 17-byte string that is not an archive.
    for (const std::string& bytes : {zipOf(source), std::string("not a zip archive")}) {
        std::optional<webext::WebExtension::Made> made;
        host->loader().loadArchive(bytes,
                                   [&](webext::WebExtension::Made result) { made = std::move(result); });
        ASSERT_TRUE(testsupport::runUntil([&] { return made.has_value(); }));
        // Checked after each load, whether it succeeded or failed.
        EXPECT_EQ(archiveFolders(), before);
        // 20 bytes separate the archive from the 17-byte string.
        if (bytes.size() > 20) {
            ASSERT_TRUE(std::holds_alternative<std::shared_ptr<webext::WebExtension>>(*made));
            auto extension = std::get<std::shared_ptr<webext::WebExtension>>(*made);
            EXPECT_EQ(extension->displayName(), "Page_Colourer");
            EXPECT_TRUE(extension->errors().empty());
        } else {
            // Garbage may fail either as an error or as an extension that carries errors.
            bool failed = std::holds_alternative<platform::Error>(*made) ||
                          !std::get<std::shared_ptr<webext::WebExtension>>(*made)->errors().empty();
            EXPECT_TRUE(failed);
        }
    }
}

TEST_F(ExtensionHostTest, StorePackagesAreCheckedBeforeTheirSignatures) {
    const std::string storeID = "abcdefghijklmnopabcdefghijklmnop";
    std::vector<ExtensionEntry> stored = {
        // Not a store id: refused before any file is read (there is none to read).
        {"ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", (sources / "nowhere").string(), "d", true, true, std::nullopt},
        // A package that no longer has its approved digest.
        {storeID, "", std::string(64, '0'), true, true, "Store"},
        // The iCloud Passwords package is gone: dropped, though disabled.
        {"pejdijmoenmkgeppbflobdenhhabjlaj", "", "d", false, std::nullopt, std::nullopt},
    };
    std::filesystem::create_directories(sources / "nowhere");
    testsupport::writeFile(profile / "Extensions" / (storeID + ".crx"), "Cr24 replaced package");
    // Writes the list straight to the document, with no install.
    ExtensionCatalogue(profile.path(), nullptr).commit(stored);

    relaunch();
    // The two alerts come in list order: the id first, then the package.
    EXPECT_EQ(answerAlert(0),
              std::string("Could not restore an extension | ") + ExtensionErrors::invalidStoreID);
    EXPECT_EQ(answerAlert(0),
              std::string("Could not restore an extension | ") + ExtensionErrors::storePackageChanged);
    ASSERT_EQ(host->catalogue().entries().size(), 2u);
    // Both kept entries are reported as not loaded; the first has no display name and shows its
    // folder's last component, "nowhere".
    EXPECT_EQ(host->installedExtensions(),
              (std::vector<InstalledExtension>{{stored[0].id, "nowhere", false}, {storeID, "Store", false}}));
    // The dropped entry is gone from the document too.
    EXPECT_EQ(storedEntries().size(), 2u);
}

TEST_F(ExtensionHostTest, DeactivatingStopsTheRestoreSilentlyAndTheListStays) {
    host = makeHost();
    installSource();
    auto entries = host->catalogue().entries();
    host->deactivate();

    host = makeHost();
    bool told = false;
    auto observation = host->signalChanged().connect([&] { told = true; });
    host->restore();
    // Deactivating right after restore() begins.
    host->deactivate();
    // The deactivated host still tells of the end of its restore.
    ASSERT_TRUE(testsupport::runUntil([&] { return told; }));
    observation.disconnect();
    EXPECT_TRUE(host->loader().contexts().empty());
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
    // The in-memory list is unchanged.
    EXPECT_EQ(host->catalogue().entries(), entries);

    // An inactive host loads nothing and says nothing, also for its user's operations.
    bool done = false;
    // The completion runs, but an inactive host loads nothing.
    host->setEnabled(entries.front().id, ExtensionHost::Enabled::yes, [&] { done = true; });
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }));
    EXPECT_TRUE(host->loader().contexts().empty());
    testsupport::drainMainLoop();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
}

TEST_F(ExtensionHostTest, RememberingNamesAnEntryOnlyAfterItsLoadedExtension) {
    host = makeHost();
    ExtensionEntry entry{platform::Uuid::random().string(), "/x", "d", true, std::nullopt, "Claimed"};
    // The claimed display name is not kept, because no extension was loaded for the entry.
    host->installer().remember(entry);
    ASSERT_EQ(host->catalogue().entries().size(), 1u);
    EXPECT_FALSE(host->catalogue().entries().front().displayName);
    // With no display name, the name comes from the path: "/x" gives "x".
    EXPECT_EQ(host->installedExtensions().front().name, "x");
    // Nothing is saved until asked.
    EXPECT_FALSE(listIsStored());
    host->catalogue().save();
    // Saving posts exactly one change.
    EXPECT_EQ(changeCount, 1);
    EXPECT_EQ(storedEntries(), host->catalogue().entries());
}

TEST_F(ExtensionHostTest, EnablingGuardsItsIdAndAFailedEnableIsToldToTheList) {
    host = makeHost();
    installSource();
    // The second time through a link to the folder: the copy is still a real folder.
    std::filesystem::create_directory_symlink(source, sources / "alias");
    // The second install goes through a link to the same folder.
    source = sources / "alias";
    installSource();
    ASSERT_EQ(host->catalogue().entries().size(), 2u);
    EXPECT_FALSE(std::filesystem::is_symlink(host->catalogue().entries().back().path));
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::path(host->catalogue().entries().back().path) / "colour.js"));
    std::string id = host->catalogue().entries().front().id;
    EXPECT_NE(host->catalogue().entries().back().id, id) << "the same folder twice is two extensions";
    EXPECT_NE(host->catalogue().entries().back().path, host->catalogue().entries().front().path);

    // Enabling what is loaded changes and saves nothing.
    int before = changeCount;
    // Enabling an id that is already loaded posts no change.
    host->setEnabled(id, ExtensionHost::Enabled::yes);
    EXPECT_EQ(changeCount, before);

    bool done = false;
    host->setEnabled(id, ExtensionHost::Enabled::no, [&] { done = true; });
    ASSERT_TRUE(done);
    done = false;
    host->setEnabled(id, ExtensionHost::Enabled::yes, [&] { done = true; });
    // While the enable is under way, neither removing nor disabling the id does anything.
    host->remove(id);
    host->setEnabled(id, ExtensionHost::Enabled::no);
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }));
    ASSERT_EQ(host->catalogue().entries().size(), 2u);
    EXPECT_TRUE(host->loader().contexts().count(id));
    EXPECT_TRUE(host->catalogue().entries().front().enabled);

    // An edited copy cannot be enabled: the alert says why, the entry stays off, the list
    // hears of it.
    host->setEnabled(id, ExtensionHost::Enabled::no);
    // Appending a newline to the copy's manifest makes its fingerprint differ from the stored
    // digest.
    std::ofstream(host->catalogue().extensionDirectory() / id / "manifest.json", std::ios::app) << "\n";
    before = changeCount;
    done = false;
    host->setEnabled(id, ExtensionHost::Enabled::yes, [&] { done = true; });
    EXPECT_EQ(answerAlert(0),
              std::string("Could not enable the extension | ") + ExtensionErrors::folderChanged);
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }));
    // The failed enable posts exactly one change.
    EXPECT_EQ(changeCount, before + 1);
    EXPECT_FALSE(host->catalogue().entries().front().enabled);
    EXPECT_FALSE(host->loader().contexts().count(id));
}

TEST_F(ExtensionHostTest, LoadsWithoutAReviewOnlyWhatIsStillInstalledAndEnabled) {
    host = makeHost();
    installSource();
    ExtensionEntry entry = host->catalogue().entries().front();
    host->setEnabled(entry.id, ExtensionHost::Enabled::no);

    // True only when the completion ran and reported no error.
    auto loadOutcome = [&](const ExtensionEntry& which, ExtensionLoader::EnablingDisabled enablingDisabled) {
        std::optional<std::optional<platform::Error>> outcome;
        host->loader().load(which, {}, enablingDisabled,
                            [&](const std::optional<platform::Error>& error) { outcome = error; });
        EXPECT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
        return outcome && !*outcome;
    };
    // Stored as disabled: skipped without error.
    EXPECT_TRUE(loadOutcome(entry, ExtensionLoader::EnablingDisabled::no));
    EXPECT_TRUE(host->loader().contexts().empty());
    // A digest the folder no longer matches fails before the package is read.
    ExtensionEntry replaced = entry;
    replaced.enabled = true;
    // Sixty-four 'f' characters, a digest the copy does not have.
    replaced.digest = std::string(64, 'f');
    EXPECT_FALSE(loadOutcome(replaced, ExtensionLoader::EnablingDisabled::yes));
    EXPECT_TRUE(host->loader().contexts().empty());
    // Enabling loads it; a second load of a loaded id changes nothing.
    EXPECT_TRUE(loadOutcome(entry, ExtensionLoader::EnablingDisabled::yes));
    auto context = host->loader().contexts().at(entry.id);
    EXPECT_TRUE(loadOutcome(entry, ExtensionLoader::EnablingDisabled::yes));
    // The second load keeps the same context object.
    EXPECT_EQ(host->loader().contexts().at(entry.id), context);
    EXPECT_EQ(host->controller().extensionContexts().size(), 1u);
}

TEST(ExtensionHostDefault, AnEmptyDataDirectoryNeverGivesARelativeExtensionsFolder) {
    testsupport::initGui();
    for (std::optional<std::string> value :
         {std::optional<std::string>(""), std::optional<std::string>("rel/dir")}) {
        // Sets the data-folder variable for this pass and puts it back when the scope ends.
        testsupport::ScopedEnv variable("MARROWGATE_DATA_DIR", value);
        auto host = ExtensionHost::create();
        EXPECT_TRUE(host->catalogue().extensionDirectory().is_absolute())
            << host->catalogue().extensionDirectory();
        EXPECT_EQ(host->catalogue().extensionDirectory(),
                  std::filesystem::current_path() / std::filesystem::path(*value) / "Extensions");
        EXPECT_EQ(host->catalogue().documentPath(),
                  std::filesystem::current_path() / std::filesystem::path(*value) / "extensions.json");
        host->deactivate();
    }
}

namespace {
// A stub port: it reports the set application, answers every message with success at once, records
// a disconnect and ignores its handlers.
struct TestPort : webext::WebExtensionMessagePort {
    std::optional<std::string> application;
    bool disconnected = false;
    std::optional<std::string> applicationIdentifier() const override { return application; }
    void sendMessage(const platform::Json&,
                     std::function<void(const std::optional<platform::Error>&)> done) override {
        done(std::nullopt);
    }
    bool isDisconnected() const override { return disconnected; }
    void disconnect(const std::optional<platform::Error>&) override { disconnected = true; }
    void setMessageHandler(MessageHandler) override {}
    void setDisconnectHandler(std::function<void(const std::optional<platform::Error>&)>) override {}
};
} // namespace

TEST_F(ExtensionHostTest, AccessPromptsAndNativePortsOfOtherExtensions) {
    host = makeHost();
    installSource();
    // The only loaded context, the colourer's.
    auto& context = *host->loader().contexts().begin()->second;

    std::optional<std::set<std::string>> granted;
    // granted is reset before each prompt, so every result is seen fresh.
    auto ask = [&](std::set<std::string> permissions) {
        granted.reset();
        host->controller().delegate()->promptForPermissions(
            host->controller(), permissions, nullptr, context,
            [&](const std::set<std::string>& result) { granted = result; });
    };
    // A set that holds nativeMessaging is answered at once with nothing granted, and no dialog is
    // shown.
    ask({"tabs", "nativeMessaging"});
    ASSERT_TRUE(granted);
    EXPECT_TRUE(granted->empty()) << "refused as a whole, without asking";
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());

    ask({"tabs", "alarms"});
    // Response 1 grants all requested permissions, which the dialog lists sorted: "alarms, tabs".
    EXPECT_EQ(answerAlert(1), "Allow additional extension access? | Page_Colourer requests: alarms, tabs");
    EXPECT_EQ(granted, (std::set<std::string>{"alarms", "tabs"}));
    ask({"tabs"});
    // Response 2 grants nothing.
    answerAlert(2);
    EXPECT_EQ(granted, std::set<std::string>{});

    // Only the loaded iCloud Passwords context may open a native port.
    for (std::optional<std::string> application :
         {std::optional<std::string>("com.apple.passwordmanager"), std::optional<std::string>("other"),
          std::optional<std::string>()}) {
        auto port = std::make_shared<TestPort>();
        port->application = application;
        std::optional<std::optional<platform::Error>> outcome;
        host->controller().delegate()->connectUsingMessagePort(
            host->controller(), port, context,
            [&](const std::optional<platform::Error>& error) { outcome = error; });
        // The refusal arrives before the call returns.
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->message(), "This extension or native host is not authorized.");
    }
}

TEST_F(ExtensionHostTest, RemovingForgetsWhatTheExtensionStored) {
    testsupport::writeFile(source / "page.html", "<html><body>extension page</body></html>");
    host = makeHost();
    installSource();
    auto context = host->loader().contexts().begin()->second;
    std::string id = context->uniqueIdentifier();

    platform::WebViewConfiguration configuration;
    configuration.networkSession = session;
    auto view = platform::makeWebView(configuration);
    // Loads a page of the extension itself on the profile's persistent session.
    webkit_web_view_load_uri(view.get(), (context->baseURL().string() + "page.html").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(view.get(), "location.protocol + document.readyState") ==
               "chrome-extension:complete";
    }));
    EXPECT_EQ(testsupport::evaluateScript(
                  view.get(), "localStorage.setItem('kept', 'yes'); localStorage.getItem('kept')"),
              "yes");

    // Removing the extension clears its local storage, so the stored value reads back as null.
    host->remove(id);
    EXPECT_TRUE(testsupport::runUntil(
        [&] { return testsupport::evaluateScript(view.get(), "localStorage.getItem('kept')") == "null"; }));
}
