/*
 * Checks on a 100-wide line that progress below 4 percent still fills 4 and progress above 1 fills
 * only 100.
 */
#include <gtest/gtest.h>

#include "chrome/ProgressLine.h"

TEST(ProgressLine, FillsAtLeastFourPercentWhileLoading) {
    struct Case {
        double progress, fill;
    } cases[] = {{0, 4}, {0.01, 4}, {0.04, 4}, {0.5, 50}, {0.999, 99.9}, {1, 100}, {1.5, 100}};
    for (const Case& c : cases)
        EXPECT_NEAR(chrome::progressFillWidth(100, c.progress), c.fill, 1e-9) << c.progress;
}
