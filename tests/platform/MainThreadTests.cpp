// The way back to the main thread, with the main context iterated as the tests (and the
// nested loops of dialogs) do rather than run by a main loop.
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/MainThread.h"
#include "support/MainLoop.h"

TEST(MainThread, WorkPostedFromAWorkerRunsOnTheMainThreadInOrder) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    std::vector<int> order;
    // The worker ends before the main context is iterated again, so the context is free
    // while it posts: the work must still wait for the main thread.
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            platform::postToMain([&, i] {
                ranOn.push_back(std::this_thread::get_id());
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(testsupport::runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (const auto& thread : ranOn)
        EXPECT_EQ(thread, mainThread);
}

TEST(MainThread, WorkPostedOnTheMainThreadRunsAfterTheCaller) {
    std::optional<int> seen;
    int value = 1;
    platform::postToMain([&] { seen = value; });
    value = 2;
    EXPECT_FALSE(seen);
    ASSERT_TRUE(testsupport::runUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, 2);
}
