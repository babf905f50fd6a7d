// The runtime's state outside the engine: the storage database on real SQLite files, the
// storage areas' limits, alarms on a hand-moved clock and the routing of one-time messages.
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "support/Environment.h"
#include "webext/AlarmSchedule.h"
#include "webext/ManualClock.h"
#include "webext/MessageRouter.h"
#include "webext/StorageDatabase.h"
#include "webext/WebExtensionContext.h"
#include "webext/api/Api.h"

// Writes through one database object, lets it go out of scope, then reopens the same file with a
// fresh object, so every later expectation reads only what reached the file.
TEST(StorageDatabase, KeepsItemsPerExtensionAndAreaAcrossReopening) {
    testsupport::TempDir folder;
    auto file = folder / "ExtensionData" / "storage.sqlite";
    {
        webext::StorageDatabase database(file);
        // Values are stored as the given text, here a bare number and a quoted string.
        database.apply("A", "local", {{"count", "3"}, {"name", "\"x\""}});
        database.apply("A", "sync", {{"count", "9"}});
        database.apply("B", "local", {{"count", "1"}});
        // Applying merges into what the area already holds: count stays 3 from the first call, a
        // nullopt value removes name, and the key made of quote and comment characters must come
        // back as plain data.
        database.apply("A", "local", {{"name", std::nullopt}, {"quote'; DROP TABLE items; --", "true"}});
        database.setStartedVersion("A", "1.0");
        // A second call overwrites the first, so the reopened database reports 1.1.
        database.setStartedVersion("A", "1.1");
    }
    webext::StorageDatabase database(file);
    EXPECT_EQ(database.items("A", "local"),
              (webext::StorageDatabase::Items{{"count", "3"}, {"quote'; DROP TABLE items; --", "true"}}));
    EXPECT_EQ(database.items("A", "sync"), (webext::StorageDatabase::Items{{"count", "9"}}));
    EXPECT_EQ(database.startedVersion("A"), "1.1");
    // B has items but never set a version, so items and started versions are kept apart.
    EXPECT_EQ(database.startedVersion("B"), std::nullopt);

    // Clearing one area leaves the others, and removing an extension drops all its areas and its
    // version while B's item stays.
    database.clear("A", "sync");
    EXPECT_TRUE(database.items("A", "sync").empty());
    database.removeExtension("A");
    EXPECT_TRUE(database.items("A", "local").empty());
    EXPECT_EQ(database.startedVersion("A"), std::nullopt);
    EXPECT_EQ(database.items("B", "local").size(), 1u);
}

// A directory sitting at the file's path makes construction throw platform::Error instead of
// opening.
TEST(StorageDatabase, AFolderWhereTheFileMustGoIsAnError) {
    testsupport::TempDir folder;
    std::filesystem::create_directories(folder / "storage.sqlite");
    EXPECT_THROW(webext::StorageDatabase(folder / "storage.sqlite"), platform::Error);
}

TEST(StorageQuota, AreasAndTheirLimits) {
    // storageQuota returns an optional that is dereferenced here because sync and local are known
    // areas, while managed yields an empty one below.
    auto sync = *webext::api::storageQuota("sync", webext::api::UnlimitedStorage::no);
    auto local = *webext::api::storageQuota("local", webext::api::UnlimitedStorage::no);
    // Builds count items with keys k0, k1 and so on, each value being valueBytes copies of x.
    auto many = [](std::size_t count, std::size_t valueBytes) {
        webext::StorageDatabase::Items items;
        for (std::size_t i = 0; i < count; ++i)
            items["k" + std::to_string(i)] = std::string(valueBytes, 'x');
        return items;
    };
    struct Case {
        const char* what;
        webext::api::StorageQuota quota;
        webext::StorageDatabase::Items items;
        std::optional<std::string> error;
    };
    // Boundaries: with the one-byte key k, a value of 8191 passes and 8192 fails, so the key
    // counts toward the item size; 20 items of 6000 bytes exceed 102400; 4 items of 2 MiB stay
    // under 10 MiB while 11 of 1 MiB go over, unless storage is unlimited.
    const Case cases[] = {
        {"sync, small", sync, many(10, 10), std::nullopt},
        {"sync, item of 8 KiB exactly", sync, {{"k", std::string(8191, 'x')}}, std::nullopt},
        {"sync, item over 8 KiB",
         sync,
         {{"k", std::string(8192, 'x')}},
         "QUOTA_BYTES_PER_ITEM quota exceeded"},
        {"sync, 512 items", sync, many(512, 1), std::nullopt},
        {"sync, 513 items", sync, many(513, 1), "MAX_ITEMS quota exceeded"},
        {"sync, over 100 KiB", sync, many(20, 6000), "QUOTA_BYTES quota exceeded"},
        {"local, large items", local, many(4, 2 * 1024 * 1024), std::nullopt},
        {"local, over 10 MiB", local, many(11, 1024 * 1024), "QUOTA_BYTES quota exceeded"},
        {"local, unlimited", *webext::api::storageQuota("local", webext::api::UnlimitedStorage::yes),
         many(11, 1024 * 1024), std::nullopt},
    };
    // storageQuotaError gives nullopt within limits or the error text otherwise; the case name is
    // printed on a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(webext::api::storageQuotaError(c.quota, c.items), c.error) << c.what;
    EXPECT_FALSE(webext::api::storageQuota("managed", webext::api::UnlimitedStorage::no));
}

TEST(AlarmSchedule, TimesOnTheInjectedClock) {
    // The manual clock moves only when advance is called, so alarms can fire only inside those
    // calls.
    auto clock = std::make_shared<fixtures::ManualClock>();
    std::vector<std::string> fired;
    // With the minimum 0.5, the raised delay shows as 30 added to the start time, so delays are in
    // minutes and times in seconds.
    webext::AlarmSchedule schedule(
        clock, 0.5, [&](const webext::AlarmSchedule::Alarm& alarm) { fired.push_back(alarm.name); });
    platform::Date start = clock->now();
    // Below the minimum, delays and periods are raised to it.
    schedule.create({"short", std::nullopt, 0.1, std::nullopt});
    EXPECT_DOUBLE_EQ(schedule.get("short")->scheduledTime, start + 30);
    // Request fields are name, fixed time, delay and period; a 1.0 period first falls due 60
    // seconds after start.
    schedule.create({"periodic", std::nullopt, std::nullopt, 1.0});
    schedule.create({"at", start + 45, std::nullopt, std::nullopt});
    // After 29 seconds nothing is due yet; 16 more reach 45, which passes short at 30 and at at
    // 45, and they fire in that order.
    clock->advance(29);
    EXPECT_TRUE(fired.empty());
    clock->advance(16);
    EXPECT_EQ(fired, (std::vector<std::string>{"short", "at"}));
    // One-time alarms are removed once they fire.
    EXPECT_FALSE(schedule.get("short"));
    // A long jump fires a periodic alarm once and keeps it on its period.
    clock->advance(600);
    EXPECT_EQ(fired.back(), "periodic");
    EXPECT_EQ(std::count(fired.begin(), fired.end(), "periodic"), 1);
    EXPECT_GT(schedule.get("periodic")->scheduledTime, clock->now());
    // Creating again replaces; clearing stops it.
    schedule.create({"periodic", std::nullopt, 5.0, std::nullopt});
    EXPECT_EQ(schedule.all().size(), 1u);
    EXPECT_TRUE(schedule.clear("periodic"));
    EXPECT_FALSE(schedule.clearAll());
    clock->advance(3600);
    // Only short, at and periodic ever fired, so the cleared alarm stays silent through the hour.
    EXPECT_EQ(fired.size(), 3u);

    // A request with no time, a negative delay or an infinite period is refused with an error.
    const webext::AlarmSchedule::Request refused[] = {
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"negative", std::nullopt, -1.0, std::nullopt},
        {"infinite", std::nullopt, std::nullopt, std::numeric_limits<double>::infinity()},
    };
    for (const auto& request : refused)
        EXPECT_THROW(schedule.create(request), platform::Error) << request.name;
}

TEST(MessageRouter, FirstResponseWinsAndSilenceIsNoReceiver) {
    auto context = std::make_shared<webext::WebExtensionContext>(webext::WebExtension::fromResources(
        webext::ExtensionResources::fromFiles({{"manifest.json", "{}"}})));
    // Shares the extension but is a separate context, so its results cannot settle messages added
    // for context.
    auto other = std::make_shared<webext::WebExtensionContext>(context->sharedWebExtension());
    webext::MessageRouter router;
    std::vector<platform::Json> answers;
    auto collect = [&](const std::string& answer) { answers.push_back(platform::parseJson(answer)); };
    platform::Json noReceiver = {{"error", webext::MessageRouter::noReceiverMessage}};

    // With no target instances the sender is answered at once with the no-receiver error.
    router.add(*context, 1, {}, collect);
    EXPECT_EQ(answers.back(), noReceiver);

    router.add(*context, 2, {"a", "b", "c"}, collect);
    // An unhandled result does not answer; b's response is the first handled one and wins, so c's
    // is dropped and only two answers exist.
    router.result(*context, 2, "a", {{"handled", false}});
    // Results from an instance it did not reach, or another extension, are ignored.
    router.result(*context, 2, "z", {{"handled", true}, {"hasResponse", true}, {"response", "forged"}});
    router.result(*other, 2, "b", {{"handled", true}, {"hasResponse", true}, {"response", "forged"}});
    router.result(*context, 2, "b", {{"handled", true}, {"hasResponse", true}, {"response", "first"}});
    router.result(*context, 2, "c", {{"handled", true}, {"hasResponse", true}, {"response", "second"}});
    EXPECT_EQ(answers.back(), (platform::Json{{"ok", "first"}}));
    EXPECT_EQ(answers.size(), 2u);

    // A response handed on as text reaches the sender as it came.
    router.add(*context, 6, {"a"}, collect);
    std::string response = R"({"list":[1,"two",{"three":null}]})";
    // Response text passed by pointer is embedded, parsed, under ok.
    router.result(*context, 6, "a", {{"handled", true}, {"hasResponse", true}}, &response);
    EXPECT_EQ(answers.back(), (platform::Json{{"ok", platform::parseJson(response)}}));

    // Nobody listening, a document that went away: no receiver. Listeners without an
    // answer: an empty one.
    router.add(*context, 3, {"a", "b"}, collect);
    router.result(*context, 3, "a", {{"handled", false}});
    router.instanceGone("b");
    EXPECT_EQ(answers.back(), noReceiver);
    router.add(*context, 4, {"a", "b"}, collect);
    // Since a handled without a response, b finishing with a non-object result ends the message
    // with an empty object.
    router.result(*context, 4, "a", {{"handled", true}});
    router.result(*context, 4, "b", "not an object");
    EXPECT_EQ(answers.back(), platform::Json::object());
    router.add(*context, 5, {"a"}, collect);
    // Unloading the context settles message 5 with an error and leaves nothing pending.
    router.contextUnloaded(*context);
    EXPECT_TRUE(answers.back().contains("error"));
    EXPECT_EQ(router.pendingCount(), 0u);
}

TEST(MessageRouter, PortsJoinTheOpenerToTheFirstAcceptingDocument) {
    auto context = std::make_shared<webext::WebExtensionContext>(webext::WebExtension::fromResources(
        webext::ExtensionResources::fromFiles({{"manifest.json", "{}"}})));
    std::vector<std::string> delivered;
    // The callback records each delivery as instance, event type, and message text or an error
    // marker.
    webext::MessageRouter router(
        [&](const webext::WebExtensionContext&, const std::string& instance, const platform::Json& event) {
            std::string text = instance + ":" + event.at("type").get<std::string>();
            if (event.contains("message"))
                text += ":" + event.at("message").get<std::string>();
            if (event.contains("error"))
                text += ":error";
            delivered.push_back(text);
        });
    ASSERT_TRUE(router.openPort(*context, "port", "opener"));
    // A port name already open in the context cannot be opened again.
    EXPECT_FALSE(router.openPort(*context, "port", "intruder"));
    // A post made before anyone accepts is held and reaches b only once b accepts.
    router.portPost(*context, "port", "opener", "early");
    router.offerPort(*context, "port", {"a", "b", "c"});
    // a declines and b accepts first; c, accepting after, is told to disconnect.
    router.portAnswer(*context, "port", "a", false);
    router.portAnswer(*context, "port", "b", true);
    router.portAnswer(*context, "port", "c", true);
    // A document that was not offered the port can neither answer nor post on it.
    router.portAnswer(*context, "port", "z", true);
    router.portPost(*context, "port", "z", "forged");
    // Only the accepting document's post reaches the opener; z's answer and post produce nothing.
    router.portPost(*context, "port", "b", "reply");
    EXPECT_EQ(delivered, (std::vector<std::string>{"b:portMessage:early", "c:portDisconnect",
                                                   "opener:portMessage:reply"}));
    delivered.clear();
    // When the accepting document goes away, the opener is disconnected and the port removed.
    router.instanceGone("b");
    EXPECT_EQ(delivered, (std::vector<std::string>{"opener:portDisconnect"}));
    EXPECT_EQ(router.portCount(), 0u);

    // Nobody to accept: the opener hears the error.
    delivered.clear();
    ASSERT_TRUE(router.openPort(*context, "lonely", "opener"));
    router.offerPort(*context, "lonely", {"a"});
    // When every offered document declines, or none was offered at all, the opener is disconnected
    // with an error.
    router.portAnswer(*context, "lonely", "a", false);
    EXPECT_EQ(delivered, (std::vector<std::string>{"opener:portDisconnect:error"}));
    ASSERT_TRUE(router.openPort(*context, "none", "opener"));
    router.offerPort(*context, "none", {});
    EXPECT_EQ(delivered.back(), "opener:portDisconnect:error");
    EXPECT_EQ(router.portCount(), 0u);
}
