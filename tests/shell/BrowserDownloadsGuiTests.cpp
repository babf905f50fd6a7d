// Real engine downloads from the loopback server, answered by BrowserDownloads.
#include <gtest/gtest.h>

#include <algorithm>

#include <gio/gio.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include "platform/toolkit/Alerts.h"
#include "platform/toolkit/WebViews.h"
#include "shell/BrowserDownloads.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace fs = std::filesystem;

namespace {

// The message dialogs on screen, with the window each stands on (none when free-standing).
struct ShownAlert {
    // The dialog is kept so a test can answer it. The two texts are copies taken when the list is
    // built.
    Gtk::MessageDialog* dialog;
    std::string message;
    std::string informative;
    Gtk::Window* owner;
};
// Walks every toplevel window and keeps only visible message dialogs. Dialogs already answered and
// hidden do not count, so an empty list means no alert is on screen.
std::vector<ShownAlert> shownAlerts() {
    std::vector<ShownAlert> out;
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(top); dialog && dialog->get_visible())
            out.push_back({dialog, dialog->property_text().get_value(),
                           dialog->property_secondary_text().get_value(), dialog->get_transient_for()});
    return out;
}

// Returns the first visible file chooser among the toplevels, or null when none is shown.
Gtk::FileChooserDialog* shownSavePanel() {
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* panel = dynamic_cast<Gtk::FileChooserDialog*>(top); panel && panel->get_visible())
            return panel;
    return nullptr;
}

// One engine download and how it ended.
struct Started {
    // The reference keeps the engine's download object alive for the whole test. The handlers
    // connected in start set the three flags; "cancelled" is set only together with "failed".
    platform::GRef<WebKitDownload> download;
    bool finished = false;
    bool failed = false;
    bool cancelled = false;
};

// Each test gets a fresh temporary folder, loopback server, network session, preferences and
// window. The first lambda returns the fixture's preferences as they are at each call, so a test
// can change them between downloads.
class DownloadsTest : public testing::Test {
protected:
    void SetUp() override {
        // The toolkit must be running before any window below is made.
        testsupport::initGui();
        // The chooser records saved files as recently used, under the program's name.
        if (!g_get_prgname() || std::string(g_get_prgname()) != "marrowgate") {
            g_set_prgname("marrowgate");
            g_set_application_name("Marrowgate");
        }
        // Every download in this fixture starts on this session, not through a web view, except
        // the flood test, which gives a view the same session.
        session = platform::newEphemeralNetworkSession();
        // All automatic destinations land in the temporary folder, which is what the tests inspect
        // and what goes away with the fixture.
        preferences.downloadsFolder = folder.path().string();
        for (const char* name : {"a.zip", "b.zip"})
            server.route(std::string("/") + name, [name](const auto&, auto& response) {
                response.contentType = "application/zip";
                response.headers["Content-Disposition"] =
                    std::string("attachment; filename=\"") + name + "\"";
                response.body = std::string("contents of ") + name;
            });
        // The suggested name holds backslash "..\" steps and a leading dot. The first test expects
        // it saved as plain "bashrc" inside the folder.
        server.route("/hostile", [](const auto&, auto& response) {
            response.contentType = "application/octet-stream";
            response.headers["Content-Disposition"] = "attachment; filename=\"..\\..\\.bashrc\"";
            response.body = "echo gotcha";
        });
        // The window is shown so that dialogs can stand on it as sheets. The second lambda hands
        // it to BrowserDownloads.
        browserWindow = std::make_unique<Gtk::Window>();
        browserWindow->set_default_size(640, 480);
        browserWindow->present();
        downloads = std::make_unique<BrowserDownloads>([this] { return preferences; },
                                                       [this] { return browserWindow.get(); });
    }
    // BrowserDownloads goes first, then any alert still up is closed with OK. The window follows,
    // and the loop is drained so the toolkit finishes closing them before the next test starts.
    void TearDown() override {
        downloads.reset();
        for (auto& alert : shownAlerts())
            alert.dialog->response(Gtk::ResponseType::OK);
        browserWindow.reset();
        testsupport::drainMainLoop();
    }

    // Starts a download of a server path and hands it over, as the navigation policy does.
    Started& start(const std::string& path) {
        // Each Started sits behind a unique_ptr, so its address stays fixed while the vector
        // grows; the signal handlers keep raw pointers to it.
        auto& started = *started_.emplace_back(std::make_unique<Started>());
        // adopt takes over the reference that webkit_network_session_download_uri returns.
        started.download = platform::GRef<WebKitDownload>::adopt(
            webkit_network_session_download_uri(session.get(), server.url(path).c_str()));
        // The unary plus turns the capture-free lambda into a plain function pointer, which
        // G_CALLBACK needs.
        g_signal_connect(started.download.get(), "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                             static_cast<Started*>(data)->finished = true;
                         }),
                         &started);
        g_signal_connect(started.download.get(), "failed",
                         G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                             auto* s = static_cast<Started*>(data);
                             s->failed = true;
                             // The cancelled-by-user code separates a cancelled download from a
                             // failed transfer. Later tests expect cancelled for a missing folder
                             // and for a cancelled panel, but not for a cut-short body.
                             s->cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                            WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                         }),
                         &started);
        // From here BrowserDownloads picks the destination; the test only watches the flags and
        // the folder.
        downloads->track(started.download.get());
        return started;
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the server, the
    // session and the downloads written into it.
    testsupport::TempDir folder;
    testsupport::LoopbackServer server;
    platform::GRef<WebKitNetworkSession> session;
    BrowserPreferences preferences;
    // Made after the toolkit has started.
    std::unique_ptr<Gtk::Window> browserWindow;
    Gtk::Window& window() { return *browserWindow; }
    std::unique_ptr<BrowserDownloads> downloads;
    std::vector<std::unique_ptr<Started>> started_;
};

} // namespace

TEST_F(DownloadsTest, TwoQuickDownloadsOfOneNameLandSideBySide) {
    // Two downloads start before either finishes. The test expects the second to get " 2" before
    // the extension: "a 2.zip".
    Started& first = start("/a.zip");
    Started& second = start("/a.zip");
    ASSERT_TRUE(testsupport::runUntil([&] { return first.finished && second.finished; }));
    EXPECT_FALSE(first.failed || second.failed);
    EXPECT_EQ(testsupport::readFile(folder / "a.zip"), "contents of a.zip");
    EXPECT_EQ(testsupport::readFile(folder / "a 2.zip"), "contents of a.zip");
    // Once finished, neither download stays tracked, and no alert is shown.
    EXPECT_FALSE(downloads->isTracking(first.download.get()) || downloads->isTracking(second.download.get()));
    EXPECT_TRUE(shownAlerts().empty());

    // A third one later sees both files on disk; a dangling link takes a name as well.
    fs::create_symlink(folder / "nowhere", folder / "b.zip");
    // With "a.zip" and "a 2.zip" on disk, the third download becomes "a 3.zip". The dangling link
    // "b.zip" counts as taken, so the fourth becomes "b 2.zip", and the link's target "nowhere"
    // must still not exist afterwards.
    Started& third = start("/a.zip");
    Started& fourth = start("/b.zip");
    ASSERT_TRUE(testsupport::runUntil([&] { return third.finished && fourth.finished; }));
    EXPECT_EQ(testsupport::readFile(folder / "a 3.zip"), "contents of a.zip");
    EXPECT_EQ(testsupport::readFile(folder / "b 2.zip"), "contents of b.zip");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));

    // A name the server chose to climb out of the folder, hidden, stays inside and visible.
    Started& hostile = start("/hostile");
    // Neither the climbing steps nor the leading dot survive in the saved name.
    ASSERT_TRUE(testsupport::runUntil([&] { return hostile.finished; }));
    EXPECT_EQ(testsupport::readFile(folder / "bashrc"), "echo gotcha");
}

// While a download runs, the engine writes it beside its destination as
// "<destination>.wkdownload", replacing whatever is there (kept as "….wkdownload~") and
// following a link, then moves it over the destination.
TEST_F(DownloadsTest, TheEnginesPartialFilesReplaceNothingAndStayInTheFolder) {
    // The folder already holds a partial-file name for a.zip with its backup, and a link named
    // like b.zip's partial file that points outside the folder. The test expects both downloads to
    // take numbered names, leaving these three files and the outside target untouched.
    testsupport::TempDir outside;
    testsupport::writeFile(outside / "target", "outside file");
    testsupport::writeFile(folder / "a.zip.wkdownload", "mine");
    testsupport::writeFile(folder / "a.zip.wkdownload~", "older");
    fs::create_symlink(outside / "target", folder / "b.zip.wkdownload");
    Started& a = start("/a.zip");
    Started& b = start("/b.zip");
    ASSERT_TRUE(testsupport::runUntil([&] { return a.finished && b.finished; }));
    EXPECT_FALSE(a.failed || b.failed);
    EXPECT_EQ(testsupport::readFile(folder / "a 2.zip"), "contents of a.zip");
    EXPECT_EQ(testsupport::readFile(folder / "b 2.zip"), "contents of b.zip");
    EXPECT_EQ(testsupport::readFile(folder / "a.zip.wkdownload"), "mine");
    EXPECT_EQ(testsupport::readFile(folder / "a.zip.wkdownload~"), "older");
    EXPECT_TRUE(fs::is_symlink(folder / "b.zip.wkdownload"));
    // symlink_status is used so that even a dangling link named "b.zip" would count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "b.zip")));
    EXPECT_EQ(testsupport::readFile(outside / "target"), "outside file");

    // A running download's partial file is its own: a second download named after it,
    // started at the same time, goes elsewhere, and each file holds its own download.
    for (std::string name : {"x.bin", "x.bin.wkdownload"})
        server.route("/" + name, [name](const auto&, auto& response) {
            response.contentType = "application/octet-stream";
            response.headers["Content-Disposition"] = "attachment; filename=\"" + name + "\"";
            // The first line names the route. The 500000 padding characters make each body large,
            // and only the first line is compared.
            response.body = "body of " + name + "\n" + std::string(500000, '.');
        });
    Started& file = start("/x.bin");
    Started& partial = start("/x.bin.wkdownload");
    ASSERT_TRUE(testsupport::runUntil([&] { return file.finished && partial.finished; }));
    EXPECT_FALSE(file.failed || partial.failed);
    for (auto [started, name] : {std::pair{&file, "x.bin"}, std::pair{&partial, "x.bin.wkdownload"}}) {
        // The test does not predict the two names; it reads back where the engine saved each
        // download.
        const char* destination = webkit_download_get_destination(started->download.get());
        ASSERT_TRUE(destination);
        std::string body = testsupport::readFile(destination);
        // The text before the first newline must be this download's own route name, not the
        // other's.
        EXPECT_EQ(body.substr(0, body.find('\n')), std::string("body of ") + name);
    }
    EXPECT_TRUE(shownAlerts().empty());
}

// The engine's partial file has the longest name of a download's files.
TEST_F(DownloadsTest, AVeryLongSuggestedNameIsSavedShortened) {
    // Worked numbers: a 250-character name is saved as 240 "n" plus ".txt", which is 244
    // characters. The 10000-character name becomes 238 "n" plus " 2.txt", also 244. Adding
    // ".wkdownload" gives a partial-file name of 255 characters in both cases.
    for (std::size_t length : {250u, 10000u})
        server.route("/long" + std::to_string(length), [length](const auto&, auto& response) {
            response.contentType = "application/octet-stream";
            response.headers["Content-Disposition"] =
                "attachment; filename=\"" + std::string(length, 'n') + ".txt\"";
            response.body = "long " + std::to_string(length);
        });
    // One after the other, so that the second's name is numbered.
    Started& shorter = start("/long250");
    // The first download must finish before the second starts, so the second sees the first file
    // on disk.
    ASSERT_TRUE(testsupport::runUntil([&] { return shorter.finished; }));
    Started& longer = start("/long10000");
    ASSERT_TRUE(testsupport::runUntil([&] { return longer.finished; }));
    EXPECT_FALSE(shorter.failed || longer.failed);
    EXPECT_EQ(testsupport::readFile(folder / (std::string(240, 'n') + ".txt")), "long 250");
    EXPECT_EQ(testsupport::readFile(folder / (std::string(238, 'n') + " 2.txt")), "long 10000");
    EXPECT_TRUE(shownAlerts().empty());
}

// A body that ends before its announced length is a failure with the reason, and leaves no
// file under the name, whole-looking or not.
TEST_F(DownloadsTest, ABodyCutShortFailsAndLeavesNoFile) {
    // The route announces a 100000-byte body, and cutAfter ends it after 1000.
    server.route("/cut", [](const auto&, auto& response) {
        response.contentType = "application/octet-stream";
        response.headers["Content-Disposition"] = "attachment; filename=\"cut.bin\"";
        response.body = std::string(100000, 'c');
        response.cutAfter = 1000;
    });
    Started& cut = start("/cut");
    // The test waits for both the failure signal and the alert, whichever comes last.
    ASSERT_TRUE(testsupport::runUntil([&] { return cut.failed && !shownAlerts().empty(); }));
    // A cut-short body is a failure, not a cancellation, unlike the missing-folder case below.
    EXPECT_FALSE(cut.cancelled);
    // Draining first lets a second alert appear before the count is checked for exactly one.
    testsupport::drainMainLoop();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Download couldn’t be saved");
    EXPECT_FALSE(alerts[0].informative.empty());
    EXPECT_FALSE(downloads->isTracking(cut.download.get()));
    // Neither a partial file nor a truncated final file may remain.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(DownloadsTest, AMissingChosenFolderCancelsWithTheMessageAndStaysMissing) {
    // The folder "gone" never exists. The test expects the download to be cancelled and the folder
    // not to be created.
    preferences.downloadsFolder = (folder / "gone").string();
    Started& download = start("/a.zip");
    ASSERT_TRUE(testsupport::runUntil([&] { return download.failed && !shownAlerts().empty(); }));
    EXPECT_TRUE(download.cancelled);
    EXPECT_FALSE(downloads->isTracking(download.download.get()));
    EXPECT_FALSE(fs::exists(folder / "gone"));
    testsupport::drainMainLoop();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Download couldn’t be saved");
    EXPECT_EQ(alerts[0].informative,
              "The download folder is unavailable. Choose a folder in Settings → Downloads.");
    // The error stands on the browser window as a sheet, since no other sheet is up.
    EXPECT_EQ(alerts[0].owner, &window());
    EXPECT_TRUE(platform::hasAttachedSheet(window()));
}

TEST_F(DownloadsTest, ANetworkFailureIsReportedWithItsReason) {
    // The server lives only in this block, so its address points at a port nobody listens on once
    // the block ends.
    std::string closed;
    {
        testsupport::LoopbackServer gone;
        closed = gone.url("/a.zip");
    }
    // This test starts the download by hand because start() uses the fixture's server; no flags
    // are watched, only the alert and the tracking.
    auto& started = *started_.emplace_back(std::make_unique<Started>());
    started.download = platform::GRef<WebKitDownload>::adopt(
        webkit_network_session_download_uri(session.get(), closed.c_str()));
    downloads->track(started.download.get());
    ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty(); }));
    auto alerts = shownAlerts();
    EXPECT_EQ(alerts[0].message, "Download couldn’t be saved");
    EXPECT_FALSE(alerts[0].informative.empty());
    EXPECT_FALSE(downloads->isTracking(started.download.get()));
}

TEST_F(DownloadsTest, TheSavePanelProposesTheSafeNameAndRefusesTakenFiles) {
    // "a.zip" already exists, yet the panel must propose "a.zip", not the numbered name an
    // automatic save would pick.
    preferences.askWhereToSave = true;
    testsupport::writeFile(folder / "a.zip", "older file");
    Started& download = start("/a.zip");
    ASSERT_TRUE(testsupport::runUntil([&] { return shownSavePanel() != nullptr; }));
    Gtk::FileChooserDialog* panel = shownSavePanel();
    EXPECT_EQ(panel->get_title(), "Save Download");
    EXPECT_EQ(panel->get_current_name(), "a.zip"); // not numbered
    // The chooser opens its folder in the background.
    ASSERT_TRUE(testsupport::runUntil([&] { return bool(panel->get_current_folder()); }));
    EXPECT_EQ(fs::path(panel->get_current_folder()->get_path()), folder.path());
    EXPECT_EQ(panel->get_current_name(), "a.zip");
    EXPECT_TRUE(panel->get_create_folders());
    EXPECT_EQ(panel->get_transient_for(), &window());
    EXPECT_TRUE(platform::hasAttachedSheet(window()));

    // The existing file is refused, even after the chooser's own "Replace" question is
    // answered yes, and the panel stays open.
    panel->response(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty(); }));
    // The chooser may first ask its own replace question. When it does, the test answers yes and
    // waits until the only alert left is BrowserDownloads' refusal.
    if (shownAlerts()[0].message.find("already exists") != std::string::npos) {
        shownAlerts()[0].dialog->response(Gtk::ResponseType::ACCEPT);
        ASSERT_TRUE(testsupport::runUntil([&] {
            auto now = shownAlerts();
            return now.size() == 1 && now[0].message.find("already exists") == std::string::npos;
        }));
    }
    auto alerts = shownAlerts();
    EXPECT_EQ(alerts[0].message, "Choose a different filename to avoid replacing an existing file.");
    // The refusal stands on the panel, not on the browser window.
    EXPECT_EQ(alerts[0].owner, panel);
    alerts[0].dialog->response(Gtk::ResponseType::OK);
    // The panel is the same one and is still shown, so the user can pick another name.
    EXPECT_EQ(shownSavePanel(), panel);
    EXPECT_EQ(testsupport::readFile(folder / "a.zip"), "older file");

    // The chosen name is used as it stands.
    panel->set_current_name(".kept name");
    panel->response(Gtk::ResponseType::ACCEPT); // the chooser checks the name in the background
    ASSERT_TRUE(testsupport::runUntil([&] { return shownSavePanel() == nullptr; }));
    EXPECT_FALSE(platform::hasAttachedSheet(window()));
    // The chosen destination is known as soon as the panel closes, before the download finishes.
    EXPECT_EQ(downloads->destinationOf(download.download.get()), folder / ".kept name");
    ASSERT_TRUE(testsupport::runUntil([&] { return download.finished; }));
    EXPECT_FALSE(download.failed);
    // The leading dot and the space are kept, and the existing "a.zip" keeps its old contents.
    EXPECT_EQ(testsupport::readFile(folder / ".kept name"), "contents of a.zip");
    EXPECT_EQ(testsupport::readFile(folder / "a.zip"), "older file");
}

TEST_F(DownloadsTest, ACancelledPanelCancelsSilently) {
    preferences.askWhereToSave = true;
    Started& download = start("/a.zip");
    // As a person would, cancel once the panel shows its folder (a chooser closed before it
    // starts listing reports the interrupted listing itself).
    ASSERT_TRUE(
        testsupport::runUntil([&] { return shownSavePanel() && shownSavePanel()->get_current_folder(); }));
    // Cancelling the panel must fail the download as cancelled, with no alert and no file.
    shownSavePanel()->response(Gtk::ResponseType::CANCEL);
    ASSERT_TRUE(testsupport::runUntil([&] { return download.failed; }));
    EXPECT_TRUE(download.cancelled);
    testsupport::drainMainLoop();
    EXPECT_EQ(shownSavePanel(), nullptr);
    // Any alert on screen is reported with its texts as a failure.
    for (const auto& alert : shownAlerts())
        ADD_FAILURE() << "shown: " << alert.message << " / " << alert.informative;
    EXPECT_FALSE(platform::hasAttachedSheet(window()));
    EXPECT_FALSE(downloads->isTracking(download.download.get()));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(DownloadsTest, APageThatStartsManyDownloadsAtOnceGetsOnePanelAtATime) {
    preferences.askWhereToSave = true;
    // Each of the 30 frames loads "/a.zip?" with its own number, so each load is a separate
    // download of the same file.
    constexpr int count = 30;
    // Each frame's load is a download of its own.
    server.page("/flood", "<html><body><script>for (let i = 0; i < " + std::to_string(count) +
                              "; ++i) document.body.appendChild(document.createElement('iframe')).src = "
                              "'/a.zip?' + i;</script></body></html>");
    // The page's downloads are handed over as the navigation policy hands them.
    struct Handover {
        // A capture-free C callback cannot reach locals, so both targets travel in this struct as
        // user data. It lives on the stack for the rest of the test.
        std::vector<std::unique_ptr<Started>>& started;
        BrowserDownloads& downloads;
    } handover{started_, *downloads};
    platform::SignalConnection handing(
        session.get(),
        g_signal_connect(session.get(), "download-started",
                         G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
                             auto* to = static_cast<Handover*>(data);
                             auto& started = *to->started.emplace_back(std::make_unique<Started>());
                             // retain, not adopt: the signal hands the download without giving the
                             // handler a reference.
                             started.download = platform::GRef<WebKitDownload>::retain(download);
                             g_signal_connect(download, "failed",
                                              G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                                                  static_cast<Started*>(data)->failed = true;
                                              }),
                                              &started);
                             to->downloads.track(download);
                         }),
                         &handover));
    platform::WebViewConfiguration configuration;
    // The view shares the fixture's session, so its downloads reach the "download-started" handler
    // above.
    configuration.networkSession = session.get();
    auto view = platform::makeWebView(configuration);
    webkit_web_view_load_uri(view.get(), server.url("/flood").c_str());

    // The user answers each panel that comes with Cancel: the page's other downloads go
    // with the first, and there is never more than one panel on the screen.
    std::size_t mostAtOnce = 0;
    int answered = 0;
    // Done once all 30 downloads were handed over and every one has failed.
    auto ended = [&] {
        return started_.size() == count &&
               std::all_of(started_.begin(), started_.end(), [](const auto& s) { return s->failed; });
    };
    ASSERT_TRUE(testsupport::runUntil([&] {
        // Visible choosers are counted on every pass, and mostAtOnce keeps the highest count seen.
        std::size_t shown = 0;
        for (Gtk::Window* top : Gtk::Window::list_toplevels())
            if (dynamic_cast<Gtk::FileChooserDialog*>(top) && top->get_visible())
                ++shown;
        mostAtOnce = std::max(mostAtOnce, shown);
        // As a person would, once the panel shows its folder.
        if (auto* panel = shownSavePanel(); panel && panel->get_current_folder()) {
            panel->response(Gtk::ResponseType::CANCEL);
            ++answered;
        }
        return ended();
    })) << started_.size()
        << " downloads started";
    // At most one panel was ever on screen. Fewer Cancels than downloads means one answer ended
    // several downloads, as the comment above the loop says.
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_LT(answered, count);
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(DownloadsTest, WhileASheetIsUpPanelsAndErrorsStandOnTheirOwn) {
    // A sheet already stands on the window before any download starts.
    platform::showAlert(&window(), {"Another question", "", {}, false});
    ASSERT_TRUE(platform::hasAttachedSheet(window()));

    preferences.askWhereToSave = true;
    start("/a.zip");
    ASSERT_TRUE(testsupport::runUntil([&] { return shownSavePanel() != nullptr; }));
    // With a sheet up, the panel is free-standing.
    EXPECT_EQ(shownSavePanel()->get_transient_for(), nullptr);

    preferences.askWhereToSave = false;
    preferences.downloadsFolder = (folder / "gone").string();
    start("/b.zip");
    // Two alerts are expected: the earlier question and the download error.
    ASSERT_TRUE(testsupport::runUntil([&] { return shownAlerts().size() == 2; }));
    auto alerts = shownAlerts();
    auto error = std::find_if(alerts.begin(), alerts.end(),
                              [](const ShownAlert& a) { return a.message == "Download couldn’t be saved"; });
    ASSERT_NE(error, alerts.end());
    // The error is also free-standing, but modal.
    EXPECT_EQ(error->owner, nullptr);
    EXPECT_TRUE(error->dialog->get_modal());
}

namespace {

// A file manager on a private session bus that records the files it is asked to show. It
// stays for the rest of the process (the toolkit keeps using the bus); the bus's daemon
// goes when the process does.
class FakeFileManager {
public:
    // The private bus becomes the process's session bus. The constructor registers the ShowItems
    // object, claims the file-manager name and blocks until the name is owned, so later calls from
    // the toolkit reach this object.
    FakeFileManager() {
        // Starting the private bus clears the display variable as well.
        std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        if (!display.empty())
            g_setenv("DISPLAY", display.c_str(), TRUE);
        // This connection is made after the private bus is up, so it is a connection to that bus.
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        node_ = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data) {
                GVariantIter* uris = nullptr;
                const char* startup = nullptr;
                // "(as&s)" yields an iterator over the address array and a borrowed startup id.
                // Each address is appended to "shown" in arrival order.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                const char* uri = nullptr;
                while (g_variant_iter_loop(uris, "&s", &uri))
                    static_cast<FakeFileManager*>(data)->shown.push_back(uri);
                g_variant_iter_free(uris);
                // ShowItems has no out arguments, so the reply carries no value.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node_->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(
            connection_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer data) {
                // Runs when the bus grants the name; the constructor waits on this flag.
                static_cast<FakeFileManager*>(data)->owned = true;
            },
            nullptr, this, nullptr);
        testsupport::runUntil([this] { return owned; });
    }
    // Waits until every call sent so far on the bus has been handled.
    void settle() {
        bool answered = false;
        // The Ping goes to the same name and object. The reply, or an error, sets "answered"; the
        // result is otherwise ignored.
        g_dbus_connection_call(
            connection_, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (reply)
                    g_variant_unref(reply);
                *static_cast<bool*>(data) = true;
            },
            &answered);
        testsupport::runUntil([&] { return answered; });
        // Draining after the reply lets any handler still queued run before "shown" is read.
        testsupport::drainMainLoop();
    }

    bool owned = false;
    std::vector<std::string> shown;

private:
    GTestDBus* bus_ = nullptr; // kept: letting it go would wait for the toolkit's connection
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint owner_ = 0;
};

std::string fileURI(const fs::path& file) {
    // The file is turned into a URI, the form ShowItems receives, so the test compares plain
    // strings.
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

} // namespace

// The reveal preference is the one the download started with.
TEST(DownloadReveal, FinishedFilesAreShownWhenTheirDownloadAskedForIt) {
    // The static reference brings the bus up once per process and never tears it down. "shown" is
    // cleared because an earlier run of this test may have filled it.
    static auto& fileManager = *new FakeFileManager; // before the toolkit: everything uses its bus
    ASSERT_TRUE(fileManager.owned);
    fileManager.shown.clear();
    testsupport::initGui();
    testsupport::TempDir folder;
    testsupport::LoopbackServer server;
    for (const char* name : {"a.zip", "b.zip"})
        server.route(std::string("/") + name, [name](const auto&, auto& response) {
            response.contentType = "application/zip";
            response.headers["Content-Disposition"] = std::string("attachment; filename=\"") + name + "\"";
            response.body = "zip";
        });
    BrowserPreferences preferences;
    preferences.downloadsFolder = folder.path().string();
    // The window getter returns null, so any dialog here would stand on its own.
    BrowserDownloads downloads([&] { return preferences; }, [] { return nullptr; });
    auto session = platform::newEphemeralNetworkSession();
    auto begin = [&](const char* path) {
        auto download = platform::GRef<WebKitDownload>::adopt(
            webkit_network_session_download_uri(session.get(), server.url(path).c_str()));
        downloads.track(download.get());
        return download;
    };

    // Each download uses the reveal setting in force when it was tracked, so only "a.zip" should
    // be shown.
    preferences.revealFinishedDownloads = true;
    auto revealed = begin("/a.zip");
    preferences.revealFinishedDownloads = false; // too late for the first
    auto hidden = begin("/b.zip");
    preferences.revealFinishedDownloads = true; // too late for the second
    // Both downloads ended once neither is tracked.
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return !downloads.isTracking(revealed.get()) && !downloads.isTracking(hidden.get()); }));
    // "b.zip" on disk proves the unrevealed download completed; it was not revealed, but it was
    // not dropped either.
    ASSERT_TRUE(fs::exists(folder / "b.zip"));
    // Waiting for the bus first ensures every ShowItems call has been recorded before "shown" is
    // compared.
    fileManager.settle();
    EXPECT_EQ(fileManager.shown, std::vector<std::string>{fileURI(folder / "a.zip")});
}
