// The tab list's insertion, selection and removal rules with the reports its observers
// hear, and one tab answering the engine with a test double for the shell's policy.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/BrowserTab.h"
#include "shell/TabList.h"
#include "shell/TabPolicy.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace {

// Answers like the shell would, with preferences the test sets, and records what it was asked.
class RecordingPolicy : public TabPolicy {
public:
    // Returned whole on every currentPreferences call, so a field changed between loads, such as
    // httpsOnly below, applies to the next load.
    BrowserPreferences values;
    // One entry per policy call, in call order: the action's name, followed by the address or the
    // use where there is one.
    std::vector<std::string> calls;

    BrowserPreferences currentPreferences() override { return values; }
    void openInNewTab(const BrowserTab&, const platform::Url& url, TabSelection, TabPlacement) override {
        calls.push_back("openInNewTab " + url.string());
    }
    // Records the request and hands no view back.
    WebKitWebView* openPopup(const BrowserTab&, WebKitWebView*, TabSelection) override {
        calls.push_back("openPopup");
        return nullptr;
    }
    void navigationBlocked(const BrowserTab&, const platform::Url& url) override {
        calls.push_back("blocked " + url.string());
    }
    void askPermission(const BrowserTab&, const std::string&, const std::string& use,
                       std::function<void(bool)> answer) override {
        calls.push_back("ask " + use);
        // Answers at once, inside the call, and refuses every permission request.
        answer(false);
    }
};

class TabListTest : public testing::Test {
protected:
    // The GUI is initialized before the session and tabs are made, and each of the four list
    // signals is recorded as "<signal> <title>" in events.
    void SetUp() override {
        testsupport::initGui();
        session = platform::newEphemeralNetworkSession();
        // Builds one handler per signal name; the name is a string literal, so capturing the
        // pointer by value stays valid.
        auto record = [this](const char* what) {
            return [this, what](BrowserTab& tab) { events.push_back(std::string(what) + " " + tab.title()); };
        };
        tabs.signalAdded().connect(record("added"));
        tabs.signalRemoved().connect(record("removed"));
        tabs.signalMoved().connect(record("moved"));
        tabs.signalSelected().connect(record("selected"));
    }

    // Each tab is made with the fixture's session and policy; with no address, the request has
    // none.
    std::unique_ptr<BrowserTab> make(const std::string& title, std::optional<platform::Url> address = {}) {
        TabRequest request = TabRequest::page(std::move(address));
        request.title = title;
        return std::make_unique<BrowserTab>(request, session.get(), std::nullopt, policy);
    }
    std::vector<std::string> order() const {
        std::vector<std::string> titles;
        for (const auto& tab : tabs)
            titles.push_back(tab->title());
        return titles;
    }
    // Empties events as it returns them, so each check sees only the reports since the previous
    // call.
    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }
    using Titles = std::vector<std::string>;

    // Members are destroyed in reverse order, so tabs goes before the policy and session its tabs
    // were made with.
    platform::GRef<WebKitNetworkSession> session;
    RecordingPolicy policy;
    TabList tabs;
    std::vector<std::string> events;
};

} // namespace

TEST_F(TabListTest, InsertsAtTheEndOrAfterTheSelectedTabAndReportsEachChange) {
    BrowserTab& a = tabs.add(make("A"), TabList::Position::afterSelected); // none selected: at the end
    tabs.add(make("B"), TabList::Position::atEnd);
    tabs.add(make("C"), TabList::Position::atEnd);
    tabs.select(a.id());
    // A is selected at index 0, so D goes in at index 1, giving A, D, B, C; adding D reports no
    // selection.
    tabs.add(make("D"), TabList::Position::afterSelected);
    EXPECT_EQ(order(), (Titles{"A", "D", "B", "C"}));
    EXPECT_EQ(takeEvents(), (Titles{"added A", "added B", "added C", "selected A", "added D"}));

    // A drop slot counts places before the tab was taken out.
    tabs.move(a.id(), 3);
    // A at 0 with target slot 3 of four: with A taken out, the slot shifts down one to index 2
    // among D, B, C, giving D, B, A, C.
    EXPECT_EQ(order(), (Titles{"D", "B", "A", "C"}));
    // A stays selected at index 2 of 4; 2 + 2 = 4 wraps to 0, which is D.
    tabs.selectOffset(2);
    EXPECT_EQ(tabs.selected()->title(), "D");
    // Number 9 picks the last tab, C, whatever the count.
    tabs.selectNumber(9);
    EXPECT_EQ(tabs.selected()->title(), "C");
    EXPECT_EQ(takeEvents(), (Titles{"moved A", "selected D", "selected C"}));
}

TEST_F(TabListTest, RemovingTheSelectedTabSelectsTheOneInItsPlaceAndTheLastLeavesNone) {
    for (const char* title : {"A", "B", "C"})
        tabs.add(make(title), TabList::Position::atEnd);
    tabs.select(tabs[1]->id());
    takeEvents();

    auto removed = tabs.remove(tabs[1]->id());
    ASSERT_TRUE(removed);
    // C moved into B's index 1, so the selection goes to C.
    EXPECT_EQ(tabs.selected()->title(), "C");
    // Observers hear of the removal before the new selection.
    EXPECT_EQ(takeEvents(), (Titles{"removed B", "selected C"}));

    // C is at index 1 of A, C; with one tab left, index 1 is past the end, so the selection falls
    // to the last tab.
    tabs.remove(tabs[1]->id());
    EXPECT_EQ(tabs.selected()->title(), "A"); // the new last tab
    tabs.remove(tabs[0]->id());
    EXPECT_FALSE(tabs.selectedID());
    EXPECT_TRUE(tabs.empty());
    EXPECT_EQ(takeEvents(), (Titles{"removed C", "selected A", "removed A"}));
    // An unknown id removes nothing and reports no event.
    EXPECT_FALSE(tabs.remove(platform::Uuid::random()));
}

TEST_F(TabListTest, ADeferredPageLoadsWhenItsTabIsFirstSelected) {
    testsupport::LoopbackServer server;
    server.page("/later", "<title>Later</title>");
    BrowserTab& tab =
        tabs.add(make("Waiting", platform::Url::parse(server.url("/later"))), TabList::Position::atEnd);
    tab.start(TabLoading::whenSelected);
    // Pending main-loop work runs first, so the zero request count shows that the load was held
    // back rather than only not yet sent.
    testsupport::drainMainLoop();
    EXPECT_TRUE(tab.hasDeferredLoad());
    EXPECT_EQ(server.count("/later"), 0u);
    tabs.select(tab.id());
    // Selecting starts the deferred load at once, before the main loop runs again.
    EXPECT_FALSE(tab.hasDeferredLoad());
    EXPECT_TRUE(testsupport::runUntil([&] { return tab.title() == "Later" && !tab.isLoading(); }));
}

TEST_F(TabListTest, ATabAsksItsPolicyAndReportsItsNavigationInOrder) {
    testsupport::LoopbackServer server;
    server.page("/page", "<title>Page</title>");
    BrowserTab& tab = tabs.add(make("New Tab"), TabList::Position::atEnd);
    std::vector<TabEvent> seen;
    tabs.signalChanged().connect([&](BrowserTab& changed, TabEvent event) {
        // Loading, progress, back-forward and title reports can vary in number and order, so only
        // the remaining events are compared.
        if (&changed == &tab && event != TabEvent::loadingChanged && event != TabEvent::progressChanged &&
            event != TabEvent::backForwardChanged && event != TabEvent::titleChanged)
            seen.push_back(event);
    });

    tab.load(*platform::Url::parse(server.url("/page")));
    ASSERT_TRUE(testsupport::runUntil([&] { return !seen.empty() && seen.back() == TabEvent::finished; }));
    EXPECT_EQ(seen, (std::vector<TabEvent>{TabEvent::loadRequested, TabEvent::loadStarted,
                                           TabEvent::committed, TabEvent::finished}));
    // The engine may deliver the title after the load finished.
    EXPECT_TRUE(testsupport::runUntil([&] { return tab.title() == "Page"; }));
    EXPECT_EQ(tab.committedAddress()->string(), server.url("/page"));
    // A plain allowed load asks nothing of the policy.
    EXPECT_TRUE(policy.calls.empty());

    // The HTTPS-only rule refuses the shell's own load of a plain address: the tab asks the
    // policy to say so and stands for the page on screen again.
    seen.clear();
    policy.values.httpsOnly = true;
    tab.load(*platform::Url::parse(server.url("/other")));
    ASSERT_TRUE(testsupport::runUntil([&] { return !policy.calls.empty(); }));
    EXPECT_EQ(policy.calls, (std::vector<std::string>{"blocked " + server.url("/other")}));
    EXPECT_EQ(seen, (std::vector<TabEvent>{TabEvent::loadRequested, TabEvent::addressReverted}));
    // The refused load leaves both the last and the page address at /page, and the server never
    // saw /other.
    EXPECT_EQ(tab.lastAddress()->string(), server.url("/page"));
    EXPECT_EQ(tab.pageAddress()->string(), server.url("/page"));
    EXPECT_EQ(server.count("/other"), 0u);
}
