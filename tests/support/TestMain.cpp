// The main function of every test executable: a fresh environment per process (each
// test runs in its own process under CTest), the log writer, a stack trace on a crash,
// then GoogleTest.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <unistd.h>

#include "support/LogCapture.h"

namespace testsupport {
void setUpProcessEnvironment();
void tearDownProcessEnvironment();
} // namespace testsupport

namespace {

#if !defined(__SANITIZE_ADDRESS__)
// A crash of a test process under CTest leaves no core behind: the stack goes to the
// test's output before the process ends by the same signal. Only what a signal handler
// may call is called (the trace's library is loaded at installation).
void reportCrash(int number) {
    const char* name = number == SIGSEGV  ? "SIGSEGV"
                       : number == SIGBUS ? "SIGBUS"
                       : number == SIGILL ? "SIGILL"
                                          : "SIGFPE";
    const char header[] = "\n*** The test process received a fatal signal: ";
    (void)!write(STDERR_FILENO, header, sizeof header - 1);
    (void)!write(STDERR_FILENO, name, std::strlen(name));
    (void)!write(STDERR_FILENO, "\n", 1);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::raise(number);
}

void reportCrashes() {
    void* frame = nullptr;
    backtrace(&frame, 1);
    struct sigaction action {};
    action.sa_handler = reportCrash;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaction(number, &action, nullptr);
}
#else
// The sanitizer reports a crash with more than a stack.
void reportCrashes() {}
#endif

} // namespace

int main(int argc, char** argv) {
    reportCrashes();
    testsupport::setUpProcessEnvironment();
    testsupport::installLogWriter();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    testsupport::tearDownProcessEnvironment();
    return result;
}
