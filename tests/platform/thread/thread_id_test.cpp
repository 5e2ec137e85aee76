/*
 * Checks that the main thread's id equals the process id and stays the same when asked again,
 * while a second thread gets a different non-zero one.
 */
#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "platform/thread/orx_thread_id.h"

TEST(ThreadId, KernelIdsDifferPerThreadAndMainIsThePid)
{
    unsigned long main_id = OrxGetCurrentThreadId();
    EXPECT_EQ(main_id, static_cast<unsigned long>(::getpid()));
    EXPECT_EQ(OrxGetCurrentThreadId(), main_id);
    unsigned long other = 0;
    std::thread([&] { other = OrxGetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0ul);
    EXPECT_NE(other, main_id);
}
