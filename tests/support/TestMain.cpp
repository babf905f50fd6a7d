// The main function of every test executable: a fresh environment per process (each
// test runs in its own process under CTest), the log writer, then GoogleTest.
#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace testsupport {
void setUpProcessEnvironment();
void tearDownProcessEnvironment();
} // namespace testsupport

int main(int argc, char** argv) {
    testsupport::setUpProcessEnvironment();
    testsupport::installLogWriter();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    testsupport::tearDownProcessEnvironment();
    return result;
}
