#include <gtest/gtest.h>

#include "shell/NavigationPolicy.h"

using namespace navigation;

namespace {
platform::Url url(const char* text) {
    return *platform::Url::parse(text);
}

BrowserPreferences httpsOnlyWithExemptHost() {
    BrowserPreferences values;
    values.httpsOnly = true;
    values.websites["exempt.example"].allowHTTP = true;
    return values;
}
} // namespace

TEST(NavigationPolicy, ActionsFollowTheOrderOfTheRules) {
    BrowserPreferences values = httpsOnlyWithExemptHost();
    using O = ActionOutcome;
    struct Case {
        const char* name;
        NavigationAction action;
        ActionDecision expected;
    } cases[] = {
        {"no address", {std::nullopt, true, true, true, true}, {O::allow}},
        {"typed http, not exempt", {url("http://plain.example/"), true}, {O::blockInsecure}},
        {"typed http, host in capitals", {url("http://PLAIN.example/"), true}, {O::blockInsecure}},
        {"typed http, exempt host", {url("http://exempt.example/"), true}, {O::allow}},
        {"typed http, exempt host written in capitals", {url("http://EXEMPT.example/"), true}, {O::allow}},
        {"typed https", {url("https://plain.example/"), true}, {O::allow}},
        // Not known to be the main frame: the response decision catches a main page.
        {"http from a page", {url("http://plain.example/"), false}, {O::allow}},
        {"mail link clicked", {url("mailto:someone@example.org"), false, true, true}, {O::openOutside}},
        {"telephone link in a new window", {url("tel:+123"), true, true}, {O::openOutside}},
        {"outside scheme without a gesture", {url("itms-apps://app/1"), false, false}, {O::cancel}},
        {"about stays", {url("about:blank"), false, true}, {O::allow}},
        {"data stays", {url("data:text/html,x"), false, true}, {O::allow}},
        {"blob stays", {url("blob:https://a.example/1"), false, true}, {O::allow}},
        {"FILE in capitals stays", {url("FILE:///tmp/x"), false, true}, {O::allow}},
        {"Ctrl-click https",
         {url("https://a.example/"), false, true, true, true, false, true},
         {O::openInNewTab, true}},
        {"Ctrl-Shift-click exempt http",
         {url("http://exempt.example/"), false, true, true, true, true, true},
         {O::openInNewTab, false}},
        {"Ctrl-click http, not exempt",
         {url("http://plain.example/"), false, true, true, true, false, true},
         {O::blockInsecure}},
        {"Ctrl-click file loads here",
         {url("file:///tmp/x"), false, true, true, true, false, true},
         {O::allow}},
        {"Ctrl-click about loads here",
         {url("about:blank"), false, true, true, true, false, true},
         {O::allow}},
        {"Ctrl without a link click",
         {url("https://a.example/"), false, true, false, true, false, true},
         {O::allow}},
        {"plain click", {url("https://a.example/"), false, true, true, false, true, true}, {O::allow}},
        {"Ctrl-click in a view no tab owns",
         {url("https://a.example/"), false, true, true, true, false, false},
         {O::allow}},
        // Extension pages stay in the browser or nowhere: never handed to the desktop.
        {"extension page the extensions allow",
         {url("chrome-extension://abc/page.html"), true, false, false, false, false, true, true},
         {O::allow}},
        {"extension page refused, clicked",
         {url("chrome-extension://abc/page.html"), false, true, true, false, false, true, false},
         {O::cancel}},
        {"extension scheme in capitals, refused",
         {url("CHROME-EXTENSION://abc/page.html"), false, true, true, false, false, true, false},
         {O::cancel}},
        {"Ctrl-click on an allowed extension link loads here",
         {url("chrome-extension://abc/page.html"), false, true, true, true, false, true, true},
         {O::allow}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideAction(c.action, values), c.expected) << c.name;

    values.httpsOnly = false;
    EXPECT_EQ(decideAction({url("http://plain.example/"), true}, values), ActionDecision{O::allow});
    // With new tabs in the background, Shift brings one to the front.
    values.activateLinkTabs = false;
    EXPECT_EQ(decideAction({url("https://a.example/"), false, true, true, true, true, true}, values),
              (ActionDecision{O::openInNewTab, true}));
    EXPECT_EQ(decideAction({url("https://a.example/"), false, true, true, true, false, true}, values),
              (ActionDecision{O::openInNewTab, false}));
}

TEST(NavigationPolicy, ResponsesAndContentDisposition) {
    BrowserPreferences values = httpsOnlyWithExemptHost();
    using O = ResponseOutcome;
    struct Case {
        const char* name;
        NavigationResponse response;
        ResponseOutcome expected;
    } cases[] = {
        {"page", {url("https://a.example/"), true}, O::allow},
        {"redirected to http", {url("http://plain.example/"), true}, O::blockInsecure},
        {"redirected to an exempt http host", {url("http://exempt.example/"), true}, O::allow},
        {"http sub-frame", {url("http://plain.example/"), false}, O::allow},
        {"attachment", {url("https://a.example/f"), true, "attachment; filename=\"a.pdf\""}, O::download},
        {"ATTACHMENT with white space",
         {url("https://a.example/f"), true, " \tATTACHMENT\n ;filename=a"},
         O::download},
        {"empty pieces before", {url("https://a.example/f"), true, ";;attachment"}, O::download},
        {"inline", {url("https://a.example/f"), true, "inline; filename=a.pdf"}, O::allow},
        {"a name that mentions attachment",
         {url("https://a.example/f"), true, "inline; filename=attachment"},
         O::allow},
        {"attachments", {url("https://a.example/f"), true, "attachments"}, O::allow},
        {"empty header", {url("https://a.example/f"), true, ""}, O::allow},
        {"bytes that are no UTF-8", {url("https://a.example/f"), true, "\xff\xfe attachment; x"}, O::allow},
        {"attachment after bytes that are no UTF-8",
         {url("https://a.example/f"), true, "attachment\xff"},
         O::allow},
        {"attachment in a sub-frame", {url("https://a.example/f"), false, "attachment"}, O::allow},
        {"type the engine cannot show", {url("https://a.example/f"), true, std::nullopt, false}, O::download},
        {"sub-frame type the engine cannot show",
         {url("https://a.example/f"), false, std::nullopt, false},
         O::allow},
        {"no address", {std::nullopt, true}, O::allow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideResponse(c.response, values), c.expected) << c.name;
}

TEST(NavigationPolicy, SiteRulesForScriptsPopUpsAndDevices) {
    BrowserPreferences values;
    values.websites["quiet.example"].javaScript = SiteRule::block;
    values.websites["loud.example"].popups = SiteRule::allow;
    EXPECT_TRUE(allowsJavaScript(values, "a.example"));
    EXPECT_FALSE(allowsJavaScript(values, "quiet.example"));
    EXPECT_FALSE(allowsJavaScript(values, "QUIET.example"));
    EXPECT_TRUE(allowsJavaScript(values, std::nullopt));
    EXPECT_FALSE(allowsNewWindow(values, false, "a.example")); // pop-ups are off by default
    EXPECT_TRUE(allowsNewWindow(values, false, "loud.example"));
    EXPECT_TRUE(allowsNewWindow(values, true, "a.example"));
    values.popups = true;
    values.websites["a.example"].popups = SiteRule::block;
    EXPECT_FALSE(allowsNewWindow(values, false, "a.example"));
    EXPECT_TRUE(allowsNewWindow(values, true, "a.example"));

    using R = SiteRule;
    using D = PermissionDecision;
    using T = CaptureType;
    struct Case {
        SiteRule siteCamera, siteMicrophone, camera, microphone;
        CaptureType type;
        PermissionDecision expected;
    } cases[] = {
        {R::inherited, R::inherited, R::inherited, R::inherited, T::camera, D::prompt},
        {R::allow, R::inherited, R::inherited, R::inherited, T::camera, D::grant},
        {R::inherited, R::inherited, R::block, R::inherited, T::camera, D::deny},
        {R::allow, R::inherited, R::block, R::inherited, T::camera, D::grant}, // the site's rule wins
        {R::inherited, R::block, R::inherited, R::allow, T::microphone, D::deny},
        {R::inherited, R::inherited, R::inherited, R::allow, T::microphone, D::grant},
        {R::allow, R::inherited, R::inherited, R::inherited, T::cameraAndMicrophone, D::prompt},
        {R::allow, R::block, R::inherited, R::inherited, T::cameraAndMicrophone, D::deny},
        {R::inherited, R::inherited, R::block, R::allow, T::cameraAndMicrophone, D::deny},
        {R::allow, R::inherited, R::inherited, R::allow, T::cameraAndMicrophone, D::grant},
        {R::allow, R::allow, R::allow, R::allow, T::other, D::prompt},
    };
    for (const Case& c : cases) {
        BrowserPreferences device;
        device.camera = c.camera;
        device.microphone = c.microphone;
        device.websites["cam.example"].camera = c.siteCamera;
        device.websites["cam.example"].microphone = c.siteMicrophone;
        EXPECT_EQ(mediaCaptureDecision(device, "cam.example", c.type), c.expected)
            << c.siteCamera.title() << "/" << c.siteMicrophone.title() << " over " << c.camera.title() << "/"
            << c.microphone.title() << " for " << static_cast<int>(c.type);
    }

    BrowserPreferences location;
    EXPECT_EQ(locationDecision(location, "map.example"), D::prompt);
    location.location = R::block;
    EXPECT_EQ(locationDecision(location, "map.example"), D::deny);
    location.websites["map.example"].location = R::allow;
    EXPECT_EQ(locationDecision(location, "map.example"), D::grant);
    EXPECT_EQ(locationDecision(location, "other.example"), D::deny);
}

TEST(NavigationPolicy, HistoryKeepsOneEntryPerAddressNewestFirstWithinItsLimits) {
    struct Case {
        bool isPrivate;
        HistoryRetention retention;
        const char* address;
        bool recorded;
    } cases[] = {
        {false, HistoryRetention::forever, "https://a.example/", true},
        {false, HistoryRetention::day, "HTTP://a.example/", true},
        {true, HistoryRetention::forever, "https://a.example/", false},
        {false, HistoryRetention::never, "https://a.example/", false},
        {false, HistoryRetention::forever, "file:///tmp/a.html", false},
        {false, HistoryRetention::forever, "data:text/html,a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordsHistory(c.isPrivate, c.retention, platform::Url::parse(c.address)), c.recorded)
            << c.address;
    EXPECT_FALSE(recordsHistory(false, HistoryRetention::forever, std::nullopt));

    const platform::Date now = 1'000'000;
    std::vector<PageRecord> history{{"B", "https://b.example/", now - 10},
                                    {"A", "https://a.example/", now - 20},
                                    {"Old", "https://old.example/", now - 90'000}};
    recordVisit(history, {"A again", "https://a.example/", now}, HistoryRetention::day, now);
    EXPECT_EQ(history, (std::vector<PageRecord>{{"A again", "https://a.example/", now},
                                                {"B", "https://b.example/", now - 10}}));

    history.clear();
    for (int i = 0; i < 500; ++i)
        history.push_back({"", "https://site" + std::to_string(i) + ".example/", now - 1 - i});
    recordVisit(history, {"New", "https://new.example/", now}, HistoryRetention::forever, now);
    ASSERT_EQ(history.size(), historyLimit);
    EXPECT_EQ(history.front().url, "https://new.example/");
    EXPECT_EQ(history.back().url, "https://site498.example/"); // the oldest entry is dropped
}

TEST(NavigationPolicy, PageRulesNameHostsAsTheEngineWritesThem) {
    BrowserPreferences values;
    values.httpsOnly = true;
    values.javaScript = false;
    values.websites["Plain.Example"].allowHTTP = true;
    values.websites["bücher.example"].javaScript = SiteRule::allow;
    values.websites["quiet.example"].javaScript = SiteRule::block;
    values.websites["zoomed.example"].pageZoom = 150; // no rule the web process keeps
    values.websites[""].allowHTTP = true;             // no host at all

    webprocess::PageRules rules = pageRules(values);
    EXPECT_TRUE(rules.httpsOnly);
    EXPECT_FALSE(rules.javaScriptDefault);
    EXPECT_EQ(rules.allowHTTPHosts, (std::set<std::string>{"plain.example"}));
    EXPECT_EQ(rules.javaScriptHosts,
              (std::map<std::string, bool>{{"xn--bcher-kva.example", true}, {"quiet.example", false}}));

    // The browser's own answer is the same for the host as the engine writes it.
    EXPECT_TRUE(allowsJavaScript(values, "xn--bcher-kva.example"));
    EXPECT_TRUE(allowsJavaScript(values, "bücher.example"));
    EXPECT_FALSE(allowsJavaScript(values, "other.example"));
    values.websites["bücher.example"].allowHTTP = true;
    EXPECT_FALSE(blocksInsecureNavigation(values, url("http://xn--bcher-kva.example/")));
    EXPECT_FALSE(blocksInsecureNavigation(values, url("http://PLAIN.example/")));
    EXPECT_TRUE(blocksInsecureNavigation(values, url("http://other.example/")));
    EXPECT_FALSE(blocksInsecureNavigation(values, url("https://other.example/")));

    EXPECT_EQ(pageRules(BrowserPreferences{}), webprocess::PageRules{});
}
