// A tab whose web process ends: the browser says so in place of the page, keeps the tab's
// address and title, and loads the page again in a new process.
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/types.h>
#include <unistd.h>

#include "ShellFixture.h"
#include "data/Models.h"
#include "support/Environment.h"
#include "support/WidgetImage.h"

namespace {

// The engine's web processes started by this process (the tests run without the
// engine's sandbox, so they are its children) that have loaded the browser's module, so
// are past their start: the engine takes a process that ends while it starts for a fault
// of its own.
std::set<pid_t> webProcesses() {
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        pid_t parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != getpid())
            continue;
        std::ifstream command(entry.path() / "cmdline");
        std::string program;
        std::getline(command, program, '\0');
        if (!program.ends_with("WebKitWebProcess") || state == 'Z')
            continue;
        std::ifstream maps(entry.path() / "maps");
        std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        if (mapped.find("libmarrowgate-webprocess.so") != std::string::npos)
            found.insert(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

} // namespace

TEST_F(ShellTest, ATabWhoseWebProcessEndedSaysSoAndReloadsInANewProcess) {
    testsupport::LoopbackServer server;
    server.page("/front", page("Front page"));
    server.page("/back", page("Back page"));
    launch();
    BrowserTab& front = selected();
    front.load(*platform::Url::parse(server.url("/front")));
    ASSERT_TRUE(finished(front, "Front page"));
    TabRequest background = TabRequest::page(platform::Url::parse(server.url("/back")));
    background.selection = TabSelection::no;
    browser->openTab(background);
    BrowserTab& back = *browser->tabs()[1];
    ASSERT_TRUE(finished(back, "Back page"));
    ASSERT_EQ(&selected(), &front);

    std::set<pid_t> ended = webProcesses();
    ASSERT_FALSE(ended.empty()) << "the pages' web processes were not found";
    for (pid_t pid : ended)
        ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(testsupport::runUntil([&] { return front.processEnded() && back.processEnded(); }));

    // The selected tab shows the browser's own page in place of the empty view.
    BrowserWindow& window = *browser->window();
    EXPECT_TRUE(window.stoppedPageView().get_visible());
    EXPECT_FALSE(gtk_widget_get_visible(front.widget()));
    EXPECT_FALSE(window.startView().get_visible());
    EXPECT_EQ(window.stoppedPageView().heading().get_text(), "This page stopped working");
    EXPECT_EQ(std::string(window.stoppedPageView().address().get_text()), server.url("/front"));
    EXPECT_EQ(window.addressBar().field().text(), server.url("/front"));
    EXPECT_EQ(window.reloadButton().get_tooltip_text(), "Reload this page (Ctrl+R)");
    testsupport::WidgetImage image;
    EXPECT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(window.gobj()));
        return !image.empty();
    }));
    image.savePng(testsupport::screenshotFolder() / "stopped-page.png");
    // Both tabs keep what they stood for, and the background one is marked.
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Front page", "Back page"}));
    chrome::TabChip* backChip = window.tabBar().strip().chip(back.id());
    ASSERT_TRUE(backChip);
    EXPECT_TRUE(backChip->isStopped());
    browser->shutdown();
    BrowserState saved = decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    ASSERT_EQ(saved.tabs.size(), 2u);
    EXPECT_EQ(saved.tabs[0].url.value_or(""), server.url("/front"));
    EXPECT_EQ(saved.tabs[1].url.value_or(""), server.url("/back"));

    // Reload asks the server again, in a web process that was not there before.
    window.stoppedPageView().reloadButton().activate();
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/front") == 2 && !front.isLoading(); }));
    EXPECT_FALSE(front.processEnded());
    EXPECT_FALSE(window.stoppedPageView().get_visible());
    EXPECT_TRUE(gtk_widget_get_visible(front.widget()));
    EXPECT_TRUE(finished(front, "Front page"));
    std::set<pid_t> now = webProcesses();
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](pid_t pid) { return !ended.count(pid); }));

    // The background tab loads again once it is selected, and only then.
    EXPECT_EQ(server.count("/back"), 1u);
    browser->tabs().select(back.id());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/back") == 2 && !back.isLoading(); }));
    EXPECT_TRUE(finished(back, "Back page"));
    EXPECT_FALSE(window.stoppedPageView().get_visible());
    EXPECT_TRUE(gtk_widget_get_visible(back.widget()));
    EXPECT_FALSE(backChip->isStopped());
}

TEST_F(ShellTest, StopEndsTheReloadOfAPageWhoseProcessEnded) {
    testsupport::LoopbackServer server;
    server.page("/page", page("Page"));
    server.route("/slow", [](const auto&, auto& response) {
        response.body = page("Slow");
        response.hold = true;
    });
    launch();
    BrowserTab& tab = selected();
    tab.load(*platform::Url::parse(server.url("/slow")));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 1; }));
    server.release("/slow");
    ASSERT_TRUE(finished(tab, "Slow"));
    for (pid_t pid : webProcesses())
        kill(pid, SIGKILL);
    ASSERT_TRUE(testsupport::runUntil([&] { return tab.processEnded(); }));

    // The reload button reloads; while the reload waits, it stops it.
    BrowserWindow& window = *browser->window();
    window.reloadPage();
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 2; }));
    EXPECT_EQ(window.reloadButton().get_tooltip_text(), "Stop loading");
    window.reloadPage();
    ASSERT_TRUE(testsupport::runUntil([&] { return !tab.isLoading(); }));
    EXPECT_EQ(window.reloadButton().get_tooltip_text(), "Reload this page (Ctrl+R)");
    server.release("/slow");
}
