#include "platform/window/orx_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// What a listener's owner frees once it has unregistered.
struct Owned {
    std::atomic<int> writes{0};
};

// Unregistering while the listener runs on the delivery thread returns only once that delivery
// is over: the caller may then free what the listener writes to.
TEST(OrxWindowListener, UnregisterWaitsForDeliveryInProgress)
{
    const OrxHwnd hwnd = orxwin::CreateMemoryWindow(4, 4);
    auto owned = std::make_unique<Owned>();
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    Owned *raw = owned.get();
    orxwin::RegisterListener(hwnd, [&, raw](OrxHwnd, uint32_t, uintptr_t, intptr_t) {
        entered = true;
        // Long enough that an unregistering caller that does not wait returns first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        raw->writes++;
        finished = true;
    });
    ASSERT_TRUE(orxwin::PostWindowMessage(hwnd, 1, 0, 0));
    while (!entered)
        std::this_thread::yield();
    orxwin::UnregisterListener(hwnd);
    EXPECT_TRUE(finished);
    owned.reset();
    EXPECT_FALSE(orxwin::PostWindowMessage(hwnd, 2, 0, 0));
    orxwin::FlushMessages();
    orxwin::DestroyMemoryWindow(hwnd);
}

// A listener may unregister its own window (and another one) without blocking the layer.
TEST(OrxWindowListener, ListenerUnregistersItselfAndOthers)
{
    const OrxHwnd a = orxwin::CreateMemoryWindow(2, 2);
    const OrxHwnd b = orxwin::CreateMemoryWindow(2, 2);
    std::atomic<int> calls{0};
    orxwin::RegisterListener(b, [&](OrxHwnd, uint32_t, uintptr_t, intptr_t) { calls++; });
    orxwin::RegisterListener(a, [&](OrxHwnd self, uint32_t, uintptr_t, intptr_t) {
        calls++;
        orxwin::UnregisterListener(self);
        orxwin::UnregisterListener(b);
    });
    ASSERT_TRUE(orxwin::PostWindowMessage(a, 1, 0, 0));
    orxwin::FlushMessages();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(orxwin::PostWindowMessage(a, 1, 0, 0));
    EXPECT_FALSE(orxwin::PostWindowMessage(b, 1, 0, 0));
    orxwin::DestroyMemoryWindow(a);
    orxwin::DestroyMemoryWindow(b);
}

}  // namespace
