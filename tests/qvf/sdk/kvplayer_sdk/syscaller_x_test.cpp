// The window helpers under a private Xvfb with openbox (a window manager that keeps the EWMH
// lists): the window list with process names and titles but no desktop or dock, snapshots as
// BMP files read back by ffmpeg, CopyWndImage's scaled picture in the target window, and
// bringing a window to the front.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "orx/base/orx_node_state.h"
#include "support/orx_test_child.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_draw.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

namespace fs = std::filesystem;

namespace {

// Polls cond every 20 ms for at most ms.
bool WaitFor(const std::function<bool()> &cond, int ms = 10000)
{
    // A steady clock, so a change of the system time cannot stretch or cut the wait. The condition
    // is tested before the deadline, so it runs at least once even with ms 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Collects what the command prints on standard output until it closes it. A command that cannot be
// started gives an empty text, and the exit status is dropped, so callers compare the text.
std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// The kernel's short name of this process, cut to 15 characters. The windows of these tests carry
// this process's pid, so the list must show the same name for them.
std::string OwnComm()
{
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The BMP's pixels as ffmpeg decodes them, 0x00RRGGBB, top row first.
std::vector<uint32_t> BmpPixels(const std::string &bmp, int w, int h)
{
    // Any failure, a picture of another size included, gives an empty vector, so callers must
    // check the size before they index. A 64 by 48 picture has to yield exactly 9216 raw bytes.
    orxtest::TempDir dir("syscaller_bmp");
    std::vector<uint32_t> out;
    if (!qvftest::RunFfmpeg("-y -i " + bmp + " -f rawvideo -pix_fmt rgb24 " + dir / "raw.rgb"))
        return out;
    const std::string raw = qvftest::FileBytes(dir / "raw.rgb");
    if (raw.size() != static_cast<size_t>(w) * h * 3)
        return out;
    // Each byte passes through uint8_t first: where char is signed, 0xC0 would otherwise widen to
    // 0xFFFFFFC0 and flood the upper bits. Bytes C0 10 20 become 0xC01020.
    for (size_t i = 0; i < raw.size(); i += 3)
        out.push_back(static_cast<uint32_t>(static_cast<uint8_t>(raw[i])) << 16 |
                      static_cast<uint32_t>(static_cast<uint8_t>(raw[i + 1])) << 8 | static_cast<uint8_t>(raw[i + 2]));
    return out;
}

// One X server and one window manager serve the whole suite; each test makes its own windows and
// TearDown destroys them. Window managers act on their own time, so a test waits with Managed or
// WaitFor before it relies on what openbox does.
class SysCallerX : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new qvftest::Xvfb(640, 480);
        // Returning here leaves s_ready false, and then each test skips itself.
        if (!s_server->display() || ::access("/usr/bin/openbox", X_OK) != 0)
            return;
        s_wm = new orxtest::ChildProcess({"openbox", "--sm-disable"});
        // Ready once it manages a window: its client list names a probe of ours.
        Display *d = s_server->display();
        const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
        s_ready = WaitFor(
            [&] {
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char *data = nullptr;
                bool found = false;
                // Xlib hands 32-bit properties over as an array of unsigned long, whatever the
                // size of long, hence the cast below. The length of 1024 counts 32-bit units, so
                // up to 1024 windows are read.
                if (XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 1024, False, XA_WINDOW, &type, &format, &n,
                                       &after, &data) == Success &&
                    data)
                    for (unsigned long i = 0; i < n; ++i)
                        found = found || reinterpret_cast<unsigned long *>(data)[i] == probe;
                // Freed whenever it is set, not just on a match: Xlib may return a buffer with no
                // items in it.
                if (data)
                    XFree(data);
                return found;
            },
            60000);
        // The probe goes whether or not the wait succeeded, so it cannot turn up in a test's
        // window list.
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    static void TearDownTestSuite()
    {
        // The window manager goes before the server whose display it uses.
        delete s_wm;  // ends and reaps the openbox this suite started
        delete s_server;
        s_wm = nullptr;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << "no Xvfb or openbox";
    }
    void TearDown() override
    {
        for (Window w : m_windows)
            XDestroyWindow(X(), w);
        // gtest calls TearDown even after SetUp has skipped, so the display may be null here. The
        // loop above is harmless then, as no window was made.
        if (s_server && X())
            XSync(X(), False);
    }
    Display *X() { return s_server->display(); }
    Atom A(const char *name) { return XInternAtom(X(), name, False); }

    // A top-level client at (x, y); type: an EWMH window type name or null; title set as
    // _NET_WM_NAME (utf8) or WM_NAME; pid: _NET_WM_PID, or none when 0.
    Window Client(int x, int y, int w, int h, unsigned long colour, const char *title, bool utf8, const char *type,
                  long pid)
    {
        // A plain background colour is all the window shows, so its pixels are known without
        // drawing anything.
        Window win = XCreateSimpleWindow(X(), DefaultRootWindow(X()), x, y, w, h, 0, 0, colour);
        XSizeHints hints{};
        // USPosition marks the place as the user's choice, so that the window manager keeps it and
        // does not pick one itself.
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = w;
        hints.height = h;
        XSetWMNormalHints(X(), win, &hints);
        if (utf8)
            XChangeProperty(X(), win, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(title), static_cast<int>(std::strlen(title)));
        else
            XStoreName(X(), win, title);
        // Atom and long are both as wide as the long Xlib expects for an item of format 32, so
        // their addresses can be passed as they are.
        if (type) {
            Atom t = A(type);
            XChangeProperty(X(), win, A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&t), 1);
        }
        if (pid)
            XChangeProperty(X(), win, A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&pid), 1);
        XMapWindow(X(), win);
        // The sync makes the server take the requests, but the window manager adopts the window
        // later; Managed waits for that.
        XSync(X(), False);
        m_windows.push_back(win);
        return win;
    }
    // Waits until the window manager lists the windows and they are viewable.
    bool Managed(const std::vector<Window> &wins)
    {
        // Both conditions are needed: a window can be in the client list and not yet be viewable.
        // The list is fetched anew at each poll, and attrs is read only after its call has
        // succeeded.
        return WaitFor([&] {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char *data = nullptr;
            std::vector<unsigned long> list;
            if (XGetWindowProperty(X(), DefaultRootWindow(X()), A("_NET_CLIENT_LIST"), 0, 1024, False, XA_WINDOW, &type,
                                   &format, &n, &after, &data) == Success &&
                data)
                list.assign(reinterpret_cast<unsigned long *>(data), reinterpret_cast<unsigned long *>(data) + n);
            if (data)
                XFree(data);
            for (Window w : wins) {
                XWindowAttributes attrs;
                if (std::find(list.begin(), list.end(), w) == list.end() || !XGetWindowAttributes(X(), w, &attrs) ||
                    attrs.map_state != IsViewable)
                    return false;
            }
            return true;
        });
    }
    // Gives 0 when the property is missing or empty, which equals no real window.
    Window Active()
    {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        Window w = 0;
        if (XGetWindowProperty(X(), DefaultRootWindow(X()), A("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW, &type,
                               &format, &n, &after, &data) == Success &&
            data && n == 1)
            w = static_cast<Window>(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return w;
    }

    static qvftest::Xvfb *s_server;
    static orxtest::ChildProcess *s_wm;
    static bool s_ready;
    // gtest builds a new fixture object for each test, so this starts empty and holds just that
    // test's windows.
    std::vector<Window> m_windows;
};

qvftest::Xvfb *SysCallerX::s_server = nullptr;
orxtest::ChildProcess *SysCallerX::s_wm = nullptr;
bool SysCallerX::s_ready = false;

// The pointer leads into the caller's list and is good only while that list lives unchanged. Null
// means the window is not listed, which the tests also use to prove that one was left out.
const CWindowInfo *FindWindow(const std::vector<CWindowInfo> &list, Window w)
{
    for (const CWindowInfo &i : list)
        if (i.nHwnd == static_cast<long long>(w))
            return &i;
    return nullptr;
}

}  // namespace

TEST_F(SysCallerX, ListHoldsTheNormalWindowsWithProcessAndTitleThenTheScreen)
{
    // Three windows must be listed and three must not: the desktop and the dock for their type,
    // the orphan because it names no process. Titles come from either property, _NET_WM_NAME or
    // WM_NAME.
    const long pid = ::getpid();
    const Window hearing = Client(10, 10, 120, 90, 0x203040, "\xE5\xBA\xAD hearing room", true, nullptr, pid);
    const Window plain = Client(200, 10, 100, 80, 0x405060, "plain title", false, "_NET_WM_WINDOW_TYPE_NORMAL", pid);
    const Window desktop = Client(0, 0, 640, 480, 0x000000, "desktop", true, "_NET_WM_WINDOW_TYPE_DESKTOP", pid);
    const Window dock = Client(0, 450, 640, 30, 0x101010, "panel", true, "_NET_WM_WINDOW_TYPE_DOCK", pid);
    const Window orphan = Client(320, 200, 80, 60, 0x506070, "no pid", true, nullptr, 0);
    const Window longTitle = Client(420, 200, 80, 60, 0x607080, std::string(300, 't').c_str(), true, nullptr, pid);
    ASSERT_TRUE(Managed({hearing, plain, longTitle}));

    CSysCaller sys(nullptr, false);
    const std::vector<CWindowInfo> list = sys.GetWindowsList();
    ASSERT_FALSE(list.empty());
    const CWindowInfo *h = FindWindow(list, hearing), *p = FindWindow(list, plain), *l = FindWindow(list, longTitle);
    ASSERT_TRUE(h && p && l);
    EXPECT_EQ(h->nProcessId, pid);
    EXPECT_EQ(std::string(h->strProcessName.c_str()), OwnComm());
    EXPECT_EQ(std::string(h->strWindowText.c_str()), "\xE5\xBA\xAD hearing room");
    EXPECT_EQ(std::string(p->strWindowText.c_str()), "plain title");
    // A title of 300 bytes is cut to 254.
    EXPECT_EQ(std::string(l->strWindowText.c_str()), std::string(254, 't'));
    EXPECT_EQ(FindWindow(list, desktop), nullptr);
    EXPECT_EQ(FindWindow(list, dock), nullptr);
    EXPECT_EQ(FindWindow(list, orphan), nullptr);
    // The last entry is the whole screen, with window number 0, the process name "screen" and a
    // fixed UTF-8 title.
    EXPECT_EQ(list.back().nHwnd, 0);
    EXPECT_EQ(std::string(list.back().strProcessName.c_str()), "screen");
    EXPECT_EQ(std::string(list.back().strWindowText.c_str()), "\xE6\xA1\x8C\xE9\x9D\xA2");

    // Without snapshots every file name is empty; python3 reads the JSON.
    orxtest::TempDir dir("syscaller_wl");
    std::ofstream(dir / "list.json") << sys.EnumTopWindows(false);
    // The keys are compared in order as well: a Python dict keeps the order in which the JSON had
    // them.
    EXPECT_EQ(Output("python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))[\"windowsList\"]; "
                                   "print(d[-1][\"strProcessName\"], all(e[\"strFilename\"] == \"\" for e in d), "
                                   "list(d[0].keys()))' " +
                                   dir / "list.json"),
              "screen True ['nHwnd', 'nProcessId', 'strProcessName', 'strWindowText', 'strFilename']\n");
}

TEST_F(SysCallerX, SnapshotsAreBmpFilesOfTheWindowsPixelsInAPrivateFolder)
{
    orxtest::TempDir root("syscaller_root");
    // The snapshot folder is made under the work root, so the test publishes one of its own; Reset
    // at the end withdraws it.
    COrxNodeState::SetWorkRoot(root.Path().c_str());
    const Window red = Client(30, 40, 64, 48, 0xC01020, "red", true, nullptr, ::getpid());
    ASSERT_TRUE(Managed({red}));

    CSysCaller sys(nullptr, false);
    // This first call creates the folder, so that the stray file can be put into it.
    sys.EnumTopWindows(true);
    const std::string folder = root / "TmpWindowSnapshot";
    std::ofstream(folder + "/stray.bmp") << "from the first call";
    // A snapshot's file name starts with the entry's index in the list, so the list is taken right
    // before the call and no window changes in between.
    const std::vector<CWindowInfo> list = sys.GetWindowsList();
    const std::string json = sys.EnumTopWindows(true);
    EXPECT_FALSE(fs::exists(folder + "/stray.bmp")) << "the second call empties the folder first";

    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    size_t index = 0;
    // Stops at the red window's index, or at list.size() when it is missing, which the assertion
    // below catches.
    for (; index < list.size() && list[index].nHwnd != static_cast<long long>(red); ++index) {
    }
    ASSERT_LT(index, list.size());
    const std::string bmp = folder + "/" + std::to_string(index) + "_64_48_.bmp";
    EXPECT_NE(json.find(bmp), std::string::npos) << json;
    ASSERT_EQ(::stat(bmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // All 3072 pixels must be the window's background colour, so a picture that took in a border
    // or title bar would fail.
    const std::vector<uint32_t> pixels = BmpPixels(bmp, 64, 48);
    ASSERT_EQ(pixels.size(), 64u * 48u);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0xC01020u) << "pixel " << i;

    // The screen entry is named after the screen's size and shows the window where it lies.
    const std::string screen = folder + "/" + std::to_string(list.size() - 1) + "_640_480_.bmp";
    EXPECT_NE(json.find(screen), std::string::npos) << json;
    XWindowAttributes attrs;
    Window child;
    int x = 0, y = 0;
    ASSERT_TRUE(XGetWindowAttributes(X(), red, &attrs));
    // The window manager may put a frame around the window, so its place on the screen is asked
    // for and not taken as (30, 40).
    XTranslateCoordinates(X(), red, DefaultRootWindow(X()), 0, 0, &x, &y, &child);
    const std::vector<uint32_t> whole = BmpPixels(screen, 640, 480);
    ASSERT_EQ(whole.size(), 640u * 480u);
    // The middle of the 64 by 48 window, found in the screen's rows of 640. With the window at
    // (31, 60) it is row 84, column 63, pixel 53823.
    EXPECT_EQ(whole[static_cast<size_t>(y + 24) * 640 + x + 32], 0xC01020u);

    // A failed snapshot is reported by an empty file name.
    EXPECT_EQ(sys.SnapshotWindow(0x7ffffff, 0, folder + "/"), "") << "a window that does not exist";
    COrxNodeState::Reset();
}

TEST_F(SysCallerX, CopyWndImageShowsTheSourceScaledInTheTarget)
{
    const long pid = ::getpid();
    const Window source = Client(20, 20, 80, 60, 0x000000, "source", true, nullptr, pid);
    // Four quadrants as child windows: part of the source's own picture.
    const unsigned long colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // q % 2 is the column and q / 2 the row, so q = 3 is the white one at (40, 30). The children
    // need no entry in m_windows: they are destroyed with the source.
    for (int q = 0; q < 4; ++q) {
        Window c = XCreateSimpleWindow(X(), source, (q % 2) * 40, (q / 2) * 30, 40, 30, 0, 0, colours[q]);
        XMapWindow(X(), c);
    }
    // Twice the source's width and height, so the picture has to be scaled and not merely copied.
    const Window target = Client(300, 200, 160, 120, 0x808080, "target", true, nullptr, pid);
    ASSERT_TRUE(Managed({source, target}));

    CSysCaller sys(nullptr, false);
    sys.CopyWndImage(static_cast<uintptr_t>(source), static_cast<uintptr_t>(target));
    XSync(X(), False);
    const std::vector<uint32_t> shown = s_server->Pixels(target, 160, 120);
    ASSERT_EQ(shown.size(), 160u * 120u);
    for (int q = 0; q < 4; ++q) {
        // The centre of each 80 by 60 quadrant, far from the edges where scaling may blend
        // colours. For q = 3 it is (120, 90), pixel 90 * 160 + 120 = 14520.
        const int cx = (q % 2) * 80 + 40, cy = (q / 2) * 60 + 30;
        EXPECT_TRUE(qvftest::ColourNear(shown[static_cast<size_t>(cy) * 160 + cx], colours[q], 8))
            << "quadrant " << q << " shows " << std::hex << shown[static_cast<size_t>(cy) * 160 + cx];
    }
    // The screenshot, for a look.
    const std::string shot = sys.SnapshotWindow(0, 0, std::string(ORX_TEST_BINARY_DIR) + "/copywndimage_");
    EXPECT_FALSE(shot.empty());

    sys.CopyWndImage(static_cast<uintptr_t>(source), 0);  // no target: nothing drawn, nothing fails
}

TEST_F(SysCallerX, ActiveWindowShowRaisesAnIconifiedWindowAndActivatesIt)
{
    const long pid = ::getpid();
    const Window a = Client(10, 10, 100, 80, 0x334455, "a", true, nullptr, pid);
    const Window b = Client(150, 10, 100, 80, 0x554433, "b", true, nullptr, pid);
    ASSERT_TRUE(Managed({a, b}));
    CSysCaller sys(nullptr, false);

    // Activating b first means that a is not the active window when its own turn comes.
    sys.ActiveWindowShow(static_cast<uintptr_t>(b));
    EXPECT_TRUE(WaitFor([&] { return Active() == b; }));
    XIconifyWindow(X(), a, DefaultScreen(X()));
    XSync(X(), False);
    // Waits until a is really gone from the screen; otherwise the last check could pass on its old
    // state.
    ASSERT_TRUE(WaitFor([&] {
        XWindowAttributes attrs;
        return XGetWindowAttributes(X(), a, &attrs) && attrs.map_state != IsViewable;
    }));
    // One call has to do both: map the iconified window again and make it the active one.
    sys.ActiveWindowShow(static_cast<uintptr_t>(a));
    EXPECT_TRUE(WaitFor([&] {
        XWindowAttributes attrs;
        return XGetWindowAttributes(X(), a, &attrs) && attrs.map_state == IsViewable && Active() == a;
    }));
    sys.ActiveWindowShow(0);  // nothing
    // These last two calls only have to return; nothing is checked after them.
    sys.DisableWindowsAero(true);
}
