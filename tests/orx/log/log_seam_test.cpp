/*
 * Runs two log macros with format arguments; their output goes unchecked.
 */
#include "orx_log.h"

#include <gtest/gtest.h>

TEST(LogSeam, StatementsDoNotCrash)
{
    ORX_LOG_FINE("suppressed %d", 1);
    ORX_LOG_ERROR("emitted %s", "text");
    SUCCEED();
}
