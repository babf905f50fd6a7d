// Test support that needs a resource of the system fails with the system's reason when it
// cannot have it.
#include <gtest/gtest.h>

#include <exception>

#include <sys/resource.h>

#include "DocumentWrites.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"

namespace {

// What `make` throws while this process may open no file at all.
template <typename Make> std::string refusalWithoutDescriptors(Make make) {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &none);
    std::exception_ptr refusal;
    try {
        make();
    } catch (...) {
        refusal = std::current_exception();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    // Read only once files can be opened again: the sanitizers' checks of the exception's
    // dynamic type read the process's memory map.
    std::string message;
    try {
        if (refusal)
            std::rethrow_exception(refusal);
    } catch (const std::exception& error) {
        message = error.what();
    }
    return message;
}

} // namespace

TEST(TestSupport, AWatchOrAPortThatCannotBeHadFailsWithTheReason) {
    testsupport::TempDir dir;
    std::string watch = refusalWithoutDescriptors([&] { DocumentWrites writes(dir.path(), "session.json"); });
    EXPECT_NE(watch.find("cannot be watched: inotify_init1: Too many open files"), std::string::npos)
        << watch;
    EXPECT_NE(watch.find("fs.inotify.max_user_instances"), std::string::npos) << watch;

    std::string port = refusalWithoutDescriptors([] { testsupport::LoopbackServer server; });
    EXPECT_NE(port.find("The loopback test server cannot listen on 127.0.0.1:"), std::string::npos) << port;

    // With the resources there, both work.
    DocumentWrites writes(dir.path(), "session.json");
    EXPECT_EQ(writes.take(), 0);
    testsupport::LoopbackServer server;
    EXPECT_GT(server.port(), 0);
}
