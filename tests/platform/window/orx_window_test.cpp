#include "platform/window/orx_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/qvf_test_draw.h"

// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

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

namespace {

// Without a display no key reads down (and nothing blocks or fails).
TEST(OrxKeyStateNoDisplay, NoKeyIsDown)
{
    unsetenv("DISPLAY");
    EXPECT_FALSE(orxwin::IsKeyDown(orxwin::KEYSYM_ESCAPE));
    EXPECT_FALSE(orxwin::IsKeyDown(0));
}

// Child windows inside another client's window on a private Xvfb, seen from the test's own
// connection.
class OrxChildWindow : public ::testing::Test {
protected:
    static qvftest::Xvfb &Server()
    {
        static qvftest::Xvfb server(640, 480);
        return server;
    }
    void SetUp() override
    {
        if (!Server().display())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(orxwin::HasChildWindowDisplay());
    }
    Display *X() { return Server().display(); }
    struct Seen {
        bool exists = false;
        Window parent = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
    };
    Seen Look(OrxHwnd w)
    {
        Seen seen;
        XWindowAttributes a;
        XSync(X(), False);
        orxwin::TakeXError(X());
        if (!XGetWindowAttributes(X(), static_cast<Window>(w), &a) || orxwin::TakeXError(X()) != 0)
            return seen;
        Window root = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(X(), static_cast<Window>(w), &root, &seen.parent, &children, &n);
        if (children)
            XFree(children);
        seen.exists = true;
        seen.x = a.x;
        seen.y = a.y;
        seen.width = a.width;
        seen.height = a.height;
        seen.viewable = a.map_state == IsViewable;
        return seen;
    }
    // Buffered requests reach the server on their own connection: wait (bounded) until seen.
    template <class Pred>
    bool Eventually(Pred pred)
    {
        for (int i = 0; i < 200; ++i) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Made unmapped under its parent and at once known to the server; moved, mapped, shaped and
// destroyed with buffered requests that go out on FlushChildWindows; it takes no pointer input.
TEST_F(OrxChildWindow, BufferedRequestsPlaceShowShapeAndDestroyIt)
{
    const OrxHwnd parent = Server().MakeWindow(400, 300);
    const OrxHwnd child = orxwin::CreateChildWindow(parent, OrxRect{10, 20, 110, 80}, 0x00091633);
    ASSERT_NE(child, 0u);
    Seen seen = Look(child);
    EXPECT_TRUE(seen.exists);
    EXPECT_EQ(seen.parent, static_cast<Window>(parent));
    EXPECT_FALSE(seen.viewable);
    int count = -1, ordering = 0;
    XRectangle *input = XShapeGetRectangles(X(), static_cast<Window>(child), ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (input)
        XFree(input);

    orxwin::MoveChildWindow(child, OrxRect{30, 40, 230, 140});
    orxwin::ShowChildWindow(child, true);
    orxwin::ShapeChildWindow(child, {OrxRect{0, 80, 200, 100}, OrxRect{0, 0, 200, 80}}, false);
    orxwin::FlushChildWindows();
    ASSERT_TRUE(Eventually([&] {
        seen = Look(child);
        return seen.viewable && seen.x == 30 && seen.y == 40 && seen.width == 200 && seen.height == 100;
    }));
    // The shape: the two rectangles, together the window less its bottom row.
    XRectangle *bounding = XShapeGetRectangles(X(), static_cast<Window>(child), ShapeBounding, &count, &ordering);
    int area = 0;
    for (int i = 0; i < count; ++i)
        area += bounding[i].width * bounding[i].height;
    if (bounding)
        XFree(bounding);
    EXPECT_EQ(area, 200 * 100);
    orxwin::ShapeChildWindow(child, {OrxRect{0, 0, 200, 80}}, false);
    orxwin::FlushChildWindows();
    ASSERT_TRUE(Eventually([&] {
        int n = 0, o = 0;
        XRectangle *r = XShapeGetRectangles(X(), static_cast<Window>(child), ShapeBounding, &n, &o);
        const bool cut = n == 1 && r[0].width == 200 && r[0].height == 80;
        if (r)
            XFree(r);
        return cut;
    }));

    orxwin::DestroyChildWindow(child);
    orxwin::FlushChildWindows();
    EXPECT_TRUE(Eventually([&] { return !Look(child).exists; }));
    Server().Destroy(parent);
}

// A synchronous reparent lands at once and reports a parent the server does not know; the window
// stays where it was then.
TEST_F(OrxChildWindow, CheckedReparentReportsAMissingParent)
{
    const OrxHwnd first = Server().MakeWindow(200, 200);
    const OrxHwnd second = Server().MakeWindow(200, 200);
    const OrxHwnd child = orxwin::CreateChildWindow(0, OrxRect{0, 0, 50, 50}, 0);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(Look(child).parent, DefaultRootWindow(X()));
    EXPECT_TRUE(orxwin::ReparentChildWindow(child, first, 5, 6, true));
    Seen seen = Look(child);
    EXPECT_EQ(seen.parent, static_cast<Window>(first));
    EXPECT_EQ(seen.x, 5);
    EXPECT_TRUE(orxwin::ReparentChildWindow(child, second, 0, 0, true));
    EXPECT_EQ(Look(child).parent, static_cast<Window>(second));
    EXPECT_FALSE(orxwin::ReparentChildWindow(child, 0x7FFFFF0, 0, 0, true));
    EXPECT_EQ(Look(child).parent, static_cast<Window>(second));
    // Its parent going first takes it along; destroying it afterwards is harmless.
    Server().Destroy(second);
    EXPECT_FALSE(Look(child).exists);
    orxwin::DestroyChildWindow(child);
    orxwin::FlushChildWindows();
    EXPECT_NE(orxwin::CreateChildWindow(first, OrxRect{0, 0, 10, 10}, 0), 0u);
    Server().Destroy(first);
}

// A window manager redirects what its clients ask of the root's children: a render window waiting
// under the root must never be one of them, or the manager's late answer to a move asked there
// (applied as asked, after the window was placed in its parent) puts it back where it waited.
// The test's own connection stands for a window manager that is slow to answer.
TEST_F(OrxChildWindow, AWindowManagerNeverHoldsAWaitingWindowsRequests)
{
    const OrxHwnd parent = Server().MakeWindow(400, 300);
    const Window root = DefaultRootWindow(X());
    XSync(X(), False);
    orxwin::TakeXError(X());
    XSelectInput(X(), root, SubstructureRedirectMask);
    // The other tests' windows are mapped without a manager.
    struct Unmanage {
        Display *x;
        Window root;
        ~Unmanage()
        {
            XSelectInput(x, root, NoEventMask);
            XSync(x, False);
        }
    } unmanage{X(), root};
    XSync(X(), False);
    ASSERT_EQ(orxwin::TakeXError(X()), 0) << "another client manages the windows";

    const OrxHwnd child = orxwin::CreateChildWindow(0, OrxRect{0, 0, 50, 50}, 0);
    ASSERT_NE(child, 0u);
    orxwin::MoveChildWindow(child, OrxRect{0, 0, 80, 60});
    orxwin::FlushChildWindows();
    ASSERT_TRUE(orxwin::ReparentChildWindow(child, parent, 20, 30, true));
    orxwin::MoveChildWindow(child, OrxRect{20, 30, 220, 130});
    orxwin::ShowChildWindow(child, true);
    orxwin::FlushChildWindows();
    ASSERT_TRUE(Eventually([&] { return Look(child).viewable; }));

    // The manager answers what it was asked for the child, as asked.
    XEvent event;
    int held = 0;
    while (XCheckTypedEvent(X(), ConfigureRequest, &event)) {
        const XConfigureRequestEvent &r = event.xconfigurerequest;
        if (r.window != static_cast<Window>(child))
            continue;
        ++held;
        XWindowChanges changes;
        changes.x = r.x;
        changes.y = r.y;
        changes.width = r.width;
        changes.height = r.height;
        XConfigureWindow(X(), r.window, static_cast<unsigned>(r.value_mask) & (CWX | CWY | CWWidth | CWHeight),
                         &changes);
    }
    const Seen seen = Look(child);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(seen.parent, static_cast<Window>(parent));
    EXPECT_EQ(seen.x, 20);
    EXPECT_EQ(seen.y, 30);
    EXPECT_EQ(seen.width, 200);
    EXPECT_EQ(seen.height, 100);
    orxwin::DestroyChildWindow(child);
    orxwin::FlushChildWindows();
    Server().Destroy(parent);
}

// The window on top at a screen point is the root's topmost child there that takes the pointer
// (the layer's own child windows let it through); a window lies inside its ancestors only.
TEST_F(OrxChildWindow, TheTopmostWindowAtAPointAndWhatLiesInsideIt)
{
    const OrxHwnd below = Server().MakeWindow(200, 200);
    const OrxHwnd inside = orxwin::CreateChildWindow(below, OrxRect{10, 10, 60, 60}, 0);
    const OrxHwnd through = orxwin::CreateChildWindow(0, OrxRect{0, 0, 300, 300}, 0);
    ASSERT_NE(inside, 0u);
    ASSERT_NE(through, 0u);
    orxwin::ShowChildWindow(inside, true);
    orxwin::ShowChildWindow(through, true);
    orxwin::FlushChildWindows();
    ASSERT_TRUE(Eventually([&] { return Look(through).viewable && Look(inside).viewable; }));
    // Another client's window, placed over part of the first.
    const OrxHwnd above = Server().MakeWindow(200, 200);
    XMoveWindow(X(), static_cast<Window>(above), 100, 100);
    XSync(X(), False);
    EXPECT_EQ(orxwin::TopLevelWindowAt(20, 20), below);  // over its child: still the top-level
    EXPECT_EQ(orxwin::TopLevelWindowAt(150, 150), above);
    EXPECT_EQ(orxwin::TopLevelWindowAt(250, 120), above);
    EXPECT_EQ(orxwin::TopLevelWindowAt(500, 400), 0u);
    EXPECT_TRUE(orxwin::IsWindowInside(inside, below));
    EXPECT_TRUE(orxwin::IsWindowInside(below, below));
    EXPECT_FALSE(orxwin::IsWindowInside(inside, above));
    EXPECT_FALSE(orxwin::IsWindowInside(below, inside));
    const OrxHwnd memory = orxwin::CreateMemoryWindow(2, 2);
    EXPECT_FALSE(orxwin::IsWindowInside(memory, below));
    orxwin::DestroyMemoryWindow(memory);
    Server().Destroy(above);
    EXPECT_EQ(orxwin::TopLevelWindowAt(150, 150), below);
    orxwin::DestroyChildWindow(through);
    orxwin::FlushChildWindows();
    Server().Destroy(below);
}

// A window another one covered and uncovered: the server fills the uncovered part with the
// background the layer set, and the watcher hears of it, once per uncovering, until unwatched.
TEST_F(OrxChildWindow, AnUncoveredWindowShowsItsBackgroundAndItsWatcherHears)
{
    const OrxHwnd watched = Server().MakeWindow(200, 150, 0x808080);
    ASSERT_TRUE(orxwin::SetWindowBackground(watched, 0x00374151));
    std::atomic<int> exposed{0};
    ASSERT_TRUE(orxwin::WatchExposures(watched, [&] { ++exposed; }));
    EXPECT_FALSE(orxwin::WatchExposures(orxwin::CreateMemoryWindow(2, 2), [] {}));
    // Something drawn into it that is not the background.
    GC gc = XCreateGC(X(), static_cast<Window>(watched), 0, nullptr);
    XSetForeground(X(), gc, 0x00FF00);
    XFillRectangle(X(), static_cast<Window>(watched), gc, 0, 0, 200, 150);
    XFreeGC(X(), gc);
    XSync(X(), False);
    EXPECT_EQ(Server().Pixels(watched, 200, 150).at(75 * 200 + 100), 0x00FF00u);

    // Mapped where it is made: a move would uncover a part of its own.
    const auto coverAndUncover = [&] {
        const Window cover = XCreateSimpleWindow(X(), DefaultRootWindow(X()), 50, 40, 100, 80, 0, 0, 0xFF00FF);
        XMapWindow(X(), cover);
        XSync(X(), False);
        Server().Destroy(static_cast<OrxHwnd>(cover));
    };
    coverAndUncover();
    ASSERT_TRUE(Eventually([&] { return exposed.load() == 1; }));
    const std::vector<uint32_t> pixels = Server().Pixels(watched, 200, 150);
    EXPECT_EQ(pixels.at(75 * 200 + 100), 0x374151u);  // uncovered: the background
    EXPECT_EQ(pixels.at(5 * 200 + 5), 0x00FF00u);     // never covered: as drawn

    orxwin::UnwatchExposures(watched);
    coverAndUncover();
    // A watched window's uncovering after that one still reaches its own watcher only.
    const OrxHwnd other = Server().MakeWindow(200, 150);
    std::atomic<int> otherExposed{0};
    ASSERT_TRUE(orxwin::WatchExposures(other, [&] { ++otherExposed; }));
    coverAndUncover();
    ASSERT_TRUE(Eventually([&] { return otherExposed.load() >= 1; }));
    EXPECT_EQ(exposed.load(), 1);
    orxwin::UnwatchExposures(other);
    // A window gone while watched is harmless to unwatch; a gone one cannot be watched.
    ASSERT_TRUE(orxwin::WatchExposures(watched, [] {}));
    Server().Destroy(watched);
    orxwin::UnwatchExposures(watched);
    EXPECT_FALSE(orxwin::WatchExposures(watched, [] {}));
    EXPECT_FALSE(orxwin::SetWindowBackground(watched, 0));
    Server().Destroy(other);
}

// The key state is the server's: a key another client holds down (xdotool, through XTEST) reads
// down, without this process having a window or the focus, until it is let go; other keys and
// keysyms no key gives read up.
class OrxKeyState : public OrxChildWindow {};

TEST_F(OrxKeyState, AKeyHeldByAnotherClientReadsDownUntilReleased)
{
    ASSERT_EQ(0, std::system("xdotool keyup Escape"));
    EXPECT_FALSE(orxwin::IsKeyDown(orxwin::KEYSYM_ESCAPE));
    ASSERT_EQ(0, std::system("xdotool keydown Escape"));
    EXPECT_TRUE(Eventually([] { return orxwin::IsKeyDown(orxwin::KEYSYM_ESCAPE); }));
    EXPECT_FALSE(orxwin::IsKeyDown(0xFF0D));      // Return
    EXPECT_FALSE(orxwin::IsKeyDown(0x1FFFFFFF));  // no such keysym
    ASSERT_EQ(0, std::system("xdotool keyup Escape"));
    EXPECT_TRUE(Eventually([] { return !orxwin::IsKeyDown(orxwin::KEYSYM_ESCAPE); }));
}

}  // namespace

