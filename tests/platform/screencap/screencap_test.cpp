// The screen capture layer: the memory screen and the magnifier over it, the X screen under a
// private Xvfb (root by MIT-SHM, windows from their composite pixmaps, windows left out of a
// composed screen, minimised windows, rectangles of bad ids) and the NVIDIA adapter probe over a
// fake DRM class folder.
#include "platform/screencap/screencap.h"

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/orx_test_workroot.h"
#include "support/qvf_test_draw.h"

namespace {

// A canvas over its own pixels, filled with a marker colour.
struct Picture {
    // The default fill is a marker that the tests do not use as a window colour, so a pixel the
    // capture never wrote can be told from a black one. The cast comes before the product so that
    // it is computed in size_t.
    Picture(int32_t w, int32_t h, uint32_t fill = 0x00ABCDEF) : pixels(static_cast<size_t>(w) * h, fill), width(w), height(h) {}
    // The canvas points into this picture's pixels and owns nothing, so the picture must outlive
    // its use. The last value is the row length in bytes, four for each pixel with no padding.
    ScapCanvas Canvas() { return ScapCanvas{reinterpret_cast<uint8_t *>(pixels.data()), width, height, width * 4}; }
    // Drops the top byte, which carries no colour, so that comparisons do not depend on what a
    // capture puts there. Coordinates are not checked against the size.
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
    std::vector<uint32_t> pixels;
    int32_t width;
    int32_t height;
};

// ---------------------------------------------------------------- memory screen and magnifier

struct MagnifiedImage {
    // Holds the latest picture delivered and the number of deliveries, so a test can also tell
    // that a call delivered nothing.
    int calls = 0;
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

// The scaling callback: context is the MagnifiedImage given at registration. The pixels are copied
// so that the test can read them after the call, and the rows are taken as packed, width times
// four bytes each.
bool OnImage(void *context, const uint8_t *pixels, int32_t width, int32_t height)
{
    MagnifiedImage *out = static_cast<MagnifiedImage *>(context);
    ++out->calls;
    out->width = width;
    out->height = height;
    const uint32_t *p = reinterpret_cast<const uint32_t *>(pixels);
    out->pixels.assign(p, p + static_cast<size_t>(width) * height);
    return true;
}

TEST(ScapMagnifier, RendersTheSourceWithFilteredWindowsLeftOutAndRefusesRectanglesOffTheScreen)
{
    auto screen = std::make_shared<CScapMemoryScreen>(64, 48, 0x202020);
    // The windows overlap from (16, 16) to (32, 32), and the one added later lies on top. Right
    // and bottom edges are exclusive.
    const OrxHwnd below = screen->AddWindow(OrxRect{0, 0, 32, 32}, 0xFF0000);
    const OrxHwnd above = screen->AddWindow(OrxRect{16, 16, 48, 40}, 0x00FF00);
    CScapMagnifier magnifier(screen);
    MagnifiedImage image;
    ASSERT_TRUE(magnifier.SetImageScalingCallback(&OnImage, &image));

    struct Case {
        std::vector<OrxHwnd> filter;
        int32_t x, y;
        uint32_t expected;
    };
    // The points are chosen by what covers them: (20, 20) lies in both windows, (40, 20) only in
    // the upper, (4, 4) only in the lower and (60, 44) in neither.
    const Case cases[] = {
        {{}, 20, 20, 0x00FF00},               // the top window
        {{above}, 20, 20, 0xFF0000},          // what lies beneath it
        {{above}, 40, 20, 0x000000},          // nothing beneath but the bare screen: black
        {{below}, 4, 4, 0x000000},
        {{below, above}, 20, 20, 0x000000},
        {{below}, 60, 44, 0x202020},          // the background where no window lay
    };
    for (const Case &c : cases) {
        // Each call must replace the list of the row before, and the first row passes an empty
        // one. The list of the last row, the lower window alone, stays in force for the smaller
        // source after the loop.
        ASSERT_TRUE(magnifier.SetWindowFilterList(c.filter.data(), static_cast<int32_t>(c.filter.size())));
        // The picture is read right after this call, so the callback has to run before it returns.
        ASSERT_TRUE(magnifier.SetWindowSource(OrxRect{0, 0, 64, 48}));
        ASSERT_EQ(image.width, 64);
        EXPECT_EQ(image.pixels[static_cast<size_t>(c.y) * 64 + c.x] & 0xFFFFFF, c.expected)
            << "filter of " << c.filter.size() << " at " << c.x << "," << c.y;
    }

    // A source inside the screen gives a picture of its own size, from its own origin.
    ASSERT_TRUE(magnifier.SetWindowSource(OrxRect{16, 8, 48, 24}));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.pixels[static_cast<size_t>(10) * 32 + 4] & 0xFFFFFF, 0x00FF00u);  // (20, 18): the upper one
    EXPECT_EQ(image.pixels[static_cast<size_t>(2) * 32 + 0] & 0xFFFFFF, 0x000000u);   // (16, 10): the filtered lower one

    const int before = image.calls;
    // One column too wide, a negative left edge, no width, and a right edge left of the left one.
    // The unchanged call count then shows that a refused source delivers no picture.
    for (const OrxRect &bad : {OrxRect{0, 0, 65, 48}, OrxRect{-1, 0, 16, 16}, OrxRect{0, 0, 0, 16}, OrxRect{8, 8, 4, 20}})
        EXPECT_FALSE(magnifier.SetWindowSource(bad));
    EXPECT_EQ(image.calls, before);
}

TEST(ScapMagnifier, WithoutACallbackRendersWithoutDeliveringAndCountsItsLife)
{
    // The count is shared by the whole process, so the test compares with the value at its start
    // and not with zero.
    const int before = CScapMagnifier::LiveCount();
    {
        auto screen = std::make_shared<CScapMemoryScreen>(32, 32);
        CScapMagnifier magnifier(screen);
        EXPECT_EQ(CScapMagnifier::LiveCount(), before + 1);
        EXPECT_FALSE(magnifier.SetImageScalingCallback(nullptr, nullptr));
        EXPECT_TRUE(magnifier.SetWindowSource(OrxRect{0, 0, 32, 32}));
        // The single grab shows that the screen was really read although there was no callback to
        // receive the picture.
        EXPECT_EQ(screen->Grabs(), 1);
    }
    EXPECT_EQ(CScapMagnifier::LiveCount(), before);
}

TEST(ScapScreen, InstalledMemoryScreenIsWhatOpenGives)
{
    auto screen = std::make_shared<CScapMemoryScreen>(16, 16);
    ScapInstallScreen(screen);
    EXPECT_EQ(ScapOpenScreen(), screen);
    // The installed screen is global and would otherwise be handed to the later X tests, which
    // also call ScapOpenScreen.
    ScapInstallScreen(nullptr);
    std::shared_ptr<IScapScreen> other = ScapOpenScreen();
    EXPECT_NE(other, screen);
}

// ---------------------------------------------------------------- display adapters

TEST(ScapAdapters, FindsTheFirstNvidiaCardAndIgnoresConnectorsAndOthers)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> cards;  // entry, vendor ("" no device folder)
        bool found;
        std::string card;
    };
    // The matching vendor id is accepted in either case, but only on an entry named card plus a
    // number. Numbers compare as numbers: card2 comes before card10, though as text "card10" sorts
    // first.
    const Case cases[] = {
        {"none", {}, false, ""},
        {"intel only", {{"card0", "0x8086"}}, false, ""},
        {"second card", {{"card0", "0x8086"}, {"card1", "0x10de"}}, true, "card1"},
        {"upper case", {{"card0", "0x10DE"}}, true, "card0"},
        {"connector is no card", {{"card0-HDMI-A-1", "0x10de"}, {"card0", "0x1002"}}, false, ""},
        {"by number", {{"card10", "0x10de"}, {"card2", "0x10de"}}, true, "card2"},
        {"vendor unreadable", {{"card0", ""}}, false, ""},
    };
    for (const Case &c : cases) {
        orxtest::TempDir dir("drm");
        for (const auto &card : c.cards) {
            ASSERT_TRUE(orxtest::MakeDirs(dir / (card.first + "/device")));
            // With an empty vendor the device folder still exists but has no vendor file.
            if (!card.second.empty()) {
                // Each stream is a temporary that closes at the end of its statement, so the files
                // are complete before the probe reads them.
                std::ofstream(dir / (card.first + "/device/vendor")) << card.second << "\n";
                std::ofstream(dir / (card.first + "/device/device")) << "0x1c82\n";
            }
        }
        ScapSetDrmFolder(dir.Path());
        std::string description;
        EXPECT_EQ(ScapFindNvidiaAdapter(&description), c.found) << c.name;
        if (c.found)
            EXPECT_EQ(description.rfind(c.card + " ", 0), 0u) << c.name << ": " << description;
    }
    // The setting outlives the temporary folders of the loop, so it is put back before other tests
    // run.
    ScapSetDrmFolder("");
}

// ---------------------------------------------------------------- the X screen

class ScapXScreen : public ::testing::Test {
protected:
    // The server is started when the m_server member is initialised, before the screen is opened
    // here. A skip or a fatal failure in SetUp keeps the test body from running, but TearDown
    // still runs.
    void SetUp() override
    {
        if (!m_server.display())
            GTEST_SKIP() << "no Xvfb";
        m_screen = ScapOpenScreen();
        ASSERT_TRUE(m_screen);
    }
    // One server, started on first use and shared by the tests of this fixture. Windows left
    // behind by one test would therefore show up in the next.
    static qvftest::Xvfb &Server()
    {
        static qvftest::Xvfb server(320, 240);
        return server;
    }
    Display *X() { return m_server.display(); }
    ::Window MakeWindow(int x, int y, int w, int h, unsigned long colour, int border = 0)
    {
        ::Window win = XCreateSimpleWindow(X(), DefaultRootWindow(X()), x, y, w, h, border, 0x0000FF, colour);
        XMapWindow(X(), win);
        // The capture layer uses a connection of its own, and X keeps no order between
        // connections. Waiting here until the server has handled the requests makes sure the
        // window exists for the other side.
        XSync(X(), False);
        // Remembered for TearDown. A test that destroys a window itself must take it off this
        // list.
        m_windows.push_back(win);
        return win;
    }
    void TearDown() override
    {
        for (::Window w : m_windows)
            XDestroyWindow(X(), w);
        // X() is null when the test was skipped for want of a server; the list of windows is empty
        // then, so the loop above makes no call.
        if (X())
            XSync(X(), False);
    }
    // The root's pixels as seen by the test's own connection.
    std::vector<uint32_t> RootPixels(int w, int h) { return m_server.Pixels(DefaultRootWindow(X()), w, h); }

    qvftest::Xvfb &m_server = Server();
    std::shared_ptr<IScapScreen> m_screen;
    std::vector<::Window> m_windows;
};

TEST_F(ScapXScreen, ScreenLandsAtTheGivenOffsetAndLeavesTheRestOfTheCanvas)
{
    MakeWindow(10, 20, 50, 40, 0x336699);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(m_screen->GetScreenSize(&w, &h));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    const std::vector<uint32_t> root = RootPixels(w, h);
    // Six columns and four rows larger than the screen, so that at offset (6, 4) the copy fits
    // exactly, and the strips on the left and top must keep the marker.
    Picture picture(w + 6, h + 4);
    ASSERT_TRUE(m_screen->CopyScreen(picture.Canvas(), 6, 4));
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t want = x < 6 || y < 4 ? 0xABCDEF : root[static_cast<size_t>(y - 4) * w + (x - 6)];
            ASSERT_EQ(picture.At(x, y), want) << x << "," << y;
        }
    // Screen point (15, 25) lies inside the window. This fixed colour guards against the two
    // captures agreeing merely because both are blank.
    EXPECT_EQ(picture.At(6 + 15, 4 + 25), 0x336699u);
}

TEST_F(ScapXScreen, WindowRectIncludesTheBorderAndBadIdsFail)
{
    const ::Window win = MakeWindow(30, 40, 100, 50, 0x808080, 2);
    OrxRect rect;
    ASSERT_TRUE(m_screen->GetWindowRect(win, &rect));
    // The position is the outer corner of the border, which adds 2 on both sides: 30 + 100 + 4 =
    // 134 and 40 + 50 + 4 = 94.
    EXPECT_EQ(rect, (OrxRect{30, 40, 134, 94}));
    const ::Window gone = MakeWindow(0, 0, 10, 10, 0);
    XDestroyWindow(X(), gone);
    XSync(X(), False);
    // The window is already destroyed. If it stayed listed, TearDown would destroy it again and
    // raise an X error, which ends the process under Xlib's default handler.
    m_windows.pop_back();
    EXPECT_FALSE(m_screen->GetWindowRect(gone, &rect));
    EXPECT_FALSE(m_screen->GetWindowRect(0, &rect));
    Picture picture(16, 16);
    EXPECT_FALSE(m_screen->CopyWindow(gone, picture.Canvas()));
    // The connection stays usable after the errors.
    EXPECT_TRUE(m_screen->GetWindowRect(win, &rect));
}

TEST_F(ScapXScreen, WindowGivesItsOwnContentWhileCovered)
{
    const ::Window target = MakeWindow(20, 20, 100, 70, 0xCC3300);
    // Larger than the window by 12 columns and 10 rows, to show what happens to the canvas beyond
    // it. The first copy must come before the cover, because the server need not keep the covered
    // pixels of a window that is not redirected.
    Picture first(112, 80);
    ASSERT_TRUE(m_screen->CopyWindow(target, first.Canvas()));  // redirects it
    MakeWindow(0, 0, 200, 200, 0x00CC00);                       // covers it whole
    Picture picture(112, 80);
    ASSERT_TRUE(m_screen->CopyWindow(target, picture.Canvas()));
    EXPECT_EQ(picture.At(0, 0), 0xCC3300u);
    EXPECT_EQ(picture.At(99, 69), 0xCC3300u);
    EXPECT_EQ(picture.At(100, 0), 0xABCDEFu);  // beyond the window: left as it was
    // Point (50, 50) lies in both windows, so the cover's colour here proves that the target
    // really was hidden during the second copy.
    EXPECT_EQ(picture.At(0, 70), 0xABCDEFu);
    // The screen shows the cover, as the test's connection sees it.
    EXPECT_EQ(RootPixels(320, 240)[50 * 320 + 50], 0x00CC00u);
}

TEST_F(ScapXScreen, MinimisedIsWmStateIconicOrNetWmHidden)
{
    const ::Window plain = MakeWindow(0, 0, 10, 10, 0);
    const ::Window iconic = MakeWindow(0, 0, 10, 10, 0);
    const ::Window hidden = MakeWindow(0, 0, 10, 10, 0);
    const ::Window normal = MakeWindow(0, 0, 10, 10, 0);
    Atom wmState = XInternAtom(X(), "WM_STATE", False);
    // Xlib takes properties of format 32 as an array of long, even where long has 64 bits, so
    // these must not be 32-bit integers.
    long iconicState[2] = {IconicState, 0}, normalState[2] = {NormalState, 0};
    XChangeProperty(X(), iconic, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char *>(iconicState), 2);
    XChangeProperty(X(), normal, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char *>(normalState), 2);
    // The hidden atom comes second, so a reader that looks at the first entry alone would miss it.
    Atom net[2] = {XInternAtom(X(), "_NET_WM_STATE_ABOVE", False), XInternAtom(X(), "_NET_WM_STATE_HIDDEN", False)};
    XChangeProperty(X(), hidden, XInternAtom(X(), "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(net), 2);
    XSync(X(), False);
    EXPECT_FALSE(m_screen->IsIconic(plain));
    EXPECT_TRUE(m_screen->IsIconic(iconic));
    EXPECT_TRUE(m_screen->IsIconic(hidden));
    EXPECT_FALSE(m_screen->IsIconic(normal));
    EXPECT_FALSE(m_screen->IsIconic(0x7FFFFFF));  // no such window
}

TEST_F(ScapXScreen, ComposedScreenLeavesOutExcludedWindowsAndShowsWhatLiesBeneath)
{
    // The windows overlap from (80, 60) to (160, 120), which contains the point (150, 110) used by
    // most rows.
    const ::Window below = MakeWindow(0, 0, 160, 120, 0xFF0000);
    const ::Window above = MakeWindow(80, 60, 120, 100, 0x00FF00);
    // Naming a child must leave out the whole top-level window around it. The child is not listed
    // for TearDown because it is destroyed with its parent.
    const ::Window child = XCreateSimpleWindow(X(), above, 5, 5, 20, 20, 0, 0, 0x0000FF);
    XMapWindow(X(), child);
    XSync(X(), False);
    const OrxRect whole{0, 0, 320, 240};
    struct Case {
        const char *name;
        std::vector<OrxHwnd> excluded;
        int32_t x, y;
        uint32_t expected;
    };
    // Point (190, 150) lies only in the upper window and (10, 10) only in the lower, so leaving
    // that window out bares the screen there, which comes out black. An id that no longer exists
    // must be ignored and not fail the call.
    const Case cases[] = {
        {"nothing left out", {}, 150, 110, 0x00FF00},
        {"the upper one", {above}, 150, 110, 0xFF0000},
        {"by its child", {child}, 150, 110, 0xFF0000},
        {"bare screen under it", {above}, 190, 150, 0x000000},
        {"the lower one", {below}, 10, 10, 0x000000},
        {"upper stays over a hole", {below}, 150, 110, 0x00FF00},
        {"a gone window", {0x7FFFFFF}, 150, 110, 0x00FF00},
    };
    for (const Case &c : cases) {
        Picture picture(320, 240);
        ASSERT_TRUE(m_screen->ComposeScreen(whole, c.excluded.data(), static_cast<int32_t>(c.excluded.size()),
                                            picture.Canvas()))
            << c.name;
        EXPECT_EQ(picture.At(c.x, c.y), c.expected) << c.name;
    }
    // A part of the screen comes from its own origin.
    Picture part(64, 32);
    const OrxHwnd excluded = above;
    ASSERT_TRUE(m_screen->ComposeScreen(OrxRect{128, 100, 192, 132}, &excluded, 1, part.Canvas()));
    EXPECT_EQ(part.At(0, 0), 0xFF0000u);    // (128, 100): the lower window
    EXPECT_EQ(part.At(63, 31), 0x000000u);  // (191, 131): bare screen
    // What others see is unchanged.
    EXPECT_EQ(RootPixels(320, 240)[110 * 320 + 150], 0x00FF00u);
}

}  // namespace
