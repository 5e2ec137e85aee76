// CSysCaller on Linux: see the header for what backs each helper.
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <libyuv/scale_argb.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "orx/base/orx_charset.h"
#include "orx/base/orx_node_state.h"
#include "orx/log/orx_log.h"
#include "platform/camera/camera.h"
#include "platform/crashdump/crashdump.h"
#include "platform/fileops/platform_fileops.h"
#include "platform/pcmin/pcm_in.h"
#include "platform/pcmout/pcm_out.h"
#include "platform/screencap/screencap.h"
#include "platform/window/orx_window.h"
#include "qvf/sdk/kvplayer_sdk/sdk_media.h"
#include "qvf/message/qvf_record.h"

namespace {

// Gives a player SDK its access to the Linux desktop: device and window lists as JSON, window
// pictures, window activation, microphone level, a hardware address and file paths. The device
// lists are names passed through ConvertText and encoded, with an entry's position as its number.
// GetMicList also stores its entries under m_micMutex, where the volume methods find their device
// through MicDevice; the output list is filled in the constructor. Window properties and drawing
// go through a CXConnection opened anew for each call, while pictures come from CaptureWindow and
// end in a BMP file or in another window.
const char kSnapshotFolder[] = "TmpWindowSnapshot";
const char kDesktopTitle[] = "\xE6\xA1\x8C\xE9\x9D\xA2";  // 桌面
// TITLE_MAX counts bytes, not characters. MIC_CONTROL_MAX is the top step of the scale in which
// the volume methods count.
enum { TITLE_MAX = 254, MIC_CONTROL_MAX = 65535 };

// Judges by the bit patterns of lead and following bytes; ConvertText leaves a text alone when
// this is true. An empty text passes.
bool IsValidUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The number of bytes after the lead byte: 0xE6 shifted right by 4 is 14, so two follow.
        // The value 4 marks a byte that can't start a character, such as a lone 0x80.
        const size_t follow = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        // Makes sure the last following byte lies inside the text before the loop below reads it.
        // For a single-byte character the bound is one higher, so the test doesn't reject it.
        if (follow == 4 || i + follow >= s.size() + (follow ? 0 : 1))
            return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += follow + 1;
    }
    return true;
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string CutUtf8(const std::string &s, size_t max)
{
    if (s.size() <= max)
        return s;
    size_t end = max;
    // s[end] is the first byte left out; while it is a following byte, the cut would fall inside a
    // character. With two 3-byte characters and max 4, end moves from 4 to 3 and one whole
    // character stays.
    while (end > 0 && (static_cast<unsigned char>(s[end]) >> 6) == 2)
        --end;
    return s.substr(0, end);
}

// ---------------------------------------------------------------- X11

class CXConnection {
public:
    // Owns one display connection until the end of the scope. Intern, Longs and Text need an open
    // display, so callers test Get() for null first.
    CXConnection() : m_pDisplay(orxwin::OpenDisplay()) {}
    ~CXConnection()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    Display *Get() const { return m_pDisplay; }
    Atom Intern(const char *name) { return XInternAtom(m_pDisplay, name, False); }

    // A property's items (32-bit formats as longs, 8-bit as bytes in text).
    std::vector<unsigned long> Longs(Window w, Atom property, Atom type)
    {
        std::vector<unsigned long> items;
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        // Xlib hands 32-bit items back as an array of long, even where long has 64 bits, hence the
        // cast. A missing property, or one of another type, gives an empty list.
        if (XGetWindowProperty(m_pDisplay, w, property, 0, 4096, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data && format == 32)
            items.assign(reinterpret_cast<unsigned long *>(data), reinterpret_cast<unsigned long *>(data) + count);
        if (data)
            XFree(data);
        return items;
    }
    bool Text(Window w, Atom property, Atom type, std::string *text)
    {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        // The type is compared as well, because a property of another type still returns Success,
        // only without its bytes. On false the text stays unchanged, so GetWindowsList can try a
        // second property.
        const bool ok = XGetWindowProperty(m_pDisplay, w, property, 0, 1024, False, type, &actual, &format, &count,
                                           &after, &data) == Success &&
                        data && format == 8 && actual == type;
        if (ok)
            text->assign(reinterpret_cast<char *>(data), count);
        if (data)
            XFree(data);
        return ok;
    }

private:
    Display *m_pDisplay;
};

// Reads the kernel's short name of the process, which is cut to 15 bytes. found becomes false when
// the process is gone or its file can't be read.
std::string ProcessName(unsigned long pid, bool *found)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    *found = static_cast<bool>(std::getline(comm, name));
    return name;
}

// Writes a bottom-up 24-bit BMP of BGRX pixels; the file is created private.
bool WriteBmp(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height, int32_t stride)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (120 + 31) /
    // 32 * 4 gives 16.
    const uint32_t row = static_cast<uint32_t>((width * 24 + 31) / 32 * 4);
    const uint32_t imageBytes = row * static_cast<uint32_t>(height);
    uint8_t head[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            head[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    // 54 is 14 bytes of file header plus 40 of info header. A 2 by 2 picture has rows of 8 bytes,
    // so 16 bytes of pixels and a file of 70.
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    head[26] = 1;   // planes
    head[28] = 24;  // bits per pixel
    put32(34, imageBytes);
    // O_NOFOLLOW makes the call fail when the last part of the path is a symbolic link, so no
    // other file is overwritten through one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Filled with zeros, which leaves the padding at the end of each row defined.
    std::vector<uint8_t> image(54 + imageBytes, 0);
    std::memcpy(image.data(), head, sizeof head);
    for (int32_t y = 0; y < height; ++y) {
        // The positive height in the header means that the bottom row comes first, so file row 0
        // takes source row height - 1. Sign and row order must change together.
        const uint8_t *src = pixels + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(stride);
        uint8_t *dst = image.data() + 54 + static_cast<size_t>(y) * row;
        for (int32_t x = 0; x < width; ++x) {
            dst[x * 3] = src[x * 4];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    // A short write counts as a failure, and SnapshotWindow then returns no path.
    const bool ok = ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    ::close(fd);
    return ok;
}

// The window's picture (0: the screen) as BGRX rows of width * 4 bytes.
bool CaptureWindow(uintptr_t window, std::vector<uint8_t> *pixels, int32_t *width, int32_t *height)
{
    std::shared_ptr<IScapScreen> screen = ScapOpenScreen();
    if (!screen)
        return false;
    // Window 0 selects the whole screen, here for the size and again at the end for the copy.
    // Width and height may be set even on a false return, so they count only on true.
    if (window == 0) {
        if (!screen->GetScreenSize(width, height) || *width <= 0 || *height <= 0)
            return false;
    } else {
        OrxRect rect;
        if (!screen->GetWindowRect(window, &rect))
            return false;
        *width = rect.right - rect.left;
        *height = rect.bottom - rect.top;
        if (*width <= 0 || *height <= 0)
            return false;
    }
    // Sized before the canvas takes its pointer; resizing pixels after that would leave
    // canvas.pixels dangling. A 1920 by 1080 picture takes 8294400 bytes.
    pixels->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4, 0);
    ScapCanvas canvas;
    canvas.pixels = pixels->data();
    canvas.width = *width;
    canvas.height = *height;
    canvas.stride = *width * 4;
    return window == 0 ? screen->CopyScreen(canvas, 0, 0) : screen->CopyWindow(window, canvas);
}

}  // namespace

// ---------------------------------------------------------------- construction

CSysCaller::CSysCaller(CTTask *task, bool installCrashHandler) : m_pTask(task)
{
    if (installCrashHandler) {
        std::string logDir = COrxNodeState::LogDir();
        if (logDir.empty()) {
            // No node yet: the log folder beside the program's folder, as the work root lays it out.
            std::string program = GetProgramDir();
            // GetProgramDir ends in a slash, which has to go before the last folder can be cut
            // off: "/opt/app/bin/" becomes "/opt/app/bin", then "/opt/app/" and at last
            // "/opt/app/log".
            program.pop_back();
            logDir = program.substr(0, program.find_last_of('/') + 1) + "log";
        }
        // A failure is only logged; the object is built all the same.
        if (!CrashDumpInstall(GetProgramDir(), logDir))
            ORX_LOG_WARNING("crash dump handler not installed");
    }
    // The default device first, as the primary sound driver: no GUID.
    m_lstAudioOutputs.emplace_back(std::string(), "default");
    for (const SPcmOutDeviceInfo &d : PcmOutListDevices())
        m_lstAudioOutputs.emplace_back(d.guid, d.description.empty() ? d.name : d.description);
    GetCameraList();
    // Called for its side effect: it fills m_listMicDevices, so MicDevice can resolve a number
    // before a caller has asked for the list.
    GetMicList();
    GetAudioOutputList();
}

CSysCaller::~CSysCaller() {}

// ---------------------------------------------------------------- texts and lists

std::string CSysCaller::ConvertText(const std::string &text) const
{
    // Text that passes as UTF-8 is returned as it is, and so is all text when there is no task to
    // convert it. Only the rest is taken as GBK.
    if (!m_pTask || IsValidUtf8(text))
        return text;
    return m_pTask->GbkToUtf8(text);
}

std::string CSysCaller::DeviceListJson(const std::vector<std::string> &names) const
{
    CCaptureDeviceList list;
    for (size_t i = 0; i < names.size(); ++i) {
        CCaptureDeviceInfo info;
        // The number is the position in the list. For microphones it is the same index that
        // MicDevice looks up.
        info.nID = static_cast<int32_t>(i);
        info.strName = ConvertText(names[i]).c_str();
        list.deviceList.push_back(info);
    }
    COrxString json;
    EncodeMsgToJson(list, json);
    return json.c_str();
}

std::string CSysCaller::GetCameraList()
{
    std::vector<orxcam::SCameraInfo> cameras;
    orxcam::CameraList(&cameras);
    std::vector<std::string> names;
    for (const orxcam::SCameraInfo &c : cameras)
        names.push_back(c.name);
    return DeviceListJson(names);
}

std::string CSysCaller::GetMicList()
{
    std::vector<MicEntry> mics;
    std::vector<std::string> names;
    for (const SPcmInDeviceInfo &d : PcmInListDevices()) {
        // ALSA descriptions run over lines ("card, device\nuse"): one line for a list.
        std::string name = d.description.empty() ? d.name : d.description;
        for (char &c : name)
            if (c == '\n')
                c = ' ';
        // Keeps two names: the readable one for the list and d.name, which the capture level calls
        // need.
        mics.push_back({static_cast<int>(mics.size()), name, d.name});
        names.push_back(name);
    }
    {
        // The devices are queried before the lock is taken, so a slow query doesn't hold up
        // MicDevice; the lock covers only the replacement of the list.
        std::lock_guard<std::mutex> g(m_micMutex);
        m_listMicDevices = mics;
    }
    return DeviceListJson(names);
}

std::string CSysCaller::GetAudioOutputList()
{
    std::vector<std::string> names;
    // Uses the entries stored by the constructor without a new device query. Entry 0 is "default",
    // so the first listed device has number 1.
    for (const auto &d : m_lstAudioOutputs)
        names.push_back(d.second);
    return DeviceListJson(names);
}

// ---------------------------------------------------------------- MAC address

bool CSysCaller::GetMac(char *mac)
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    // Twelve hex digits and the closing zero. The caller's buffer must hold all 13 bytes.
    char text[13] = {0};
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next) {
        // An interface can appear once per address family, and some entries have no address at
        // all; only the AF_PACKET entry carries the hardware address.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET)
            continue;
        const sockaddr_ll *ll = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
        // Leaves out loopback and other link types, so the first Ethernet interface in the list
        // wins.
        if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6)
            continue;
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", ll->sll_addr[0], ll->sll_addr[1],
                      ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        found = true;
    }
    ::freeifaddrs(list);
    // A null mac only asks whether there is an address. On false the caller's buffer stays
    // untouched.
    if (found && mac)
        std::memcpy(mac, text, sizeof text);
    return found;
}

// ---------------------------------------------------------------- windows

std::vector<CWindowInfo> CSysCaller::GetWindowsList()
{
    std::vector<CWindowInfo> list;
    CXConnection x;
    if (Display *d = x.Get()) {
        const Window root = DefaultRootWindow(d);
        const Atom typeAtom = x.Intern("_NET_WM_WINDOW_TYPE"), normal = x.Intern("_NET_WM_WINDOW_TYPE_NORMAL");
        const Atom pidAtom = x.Intern("_NET_WM_PID"), netName = x.Intern("_NET_WM_NAME");
        const Atom utf8 = x.Intern("UTF8_STRING");
        orxwin::TakeXError(d);
        for (unsigned long w : x.Longs(root, x.Intern("_NET_CLIENT_LIST"), XA_WINDOW)) {
            XWindowAttributes attrs;
            // IsViewable requires the window and all its ancestors to be mapped, so hidden windows
            // are passed over.
            if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable)
                continue;
            // Normal windows only: the desktop shell's (desktop, dock) and the others are left out.
            const std::vector<unsigned long> types = x.Longs(w, typeAtom, XA_ATOM);
            // A window that states no type is kept; otherwise its first type decides.
            if (!types.empty() && types[0] != normal)
                continue;
            const std::vector<unsigned long> pid = x.Longs(w, pidAtom, XA_CARDINAL);
            bool found = false;
            const std::string process = pid.empty() ? std::string() : ProcessName(pid[0], &found);
            // Also covers a window without a process id: found is then still false, so pid[0]
            // below is read only when it exists.
            if (!found)
                continue;
            std::string title;
            // The UTF-8 title is preferred, and the older WM_NAME serves windows that don't set
            // it. With neither, the title stays empty.
            if (!x.Text(w, netName, utf8, &title))
                x.Text(w, XA_WM_NAME, XA_STRING, &title);
            CWindowInfo info;
            info.nHwnd = static_cast<long long>(w);
            info.nProcessId = static_cast<int32_t>(pid[0]);
            info.strProcessName = ConvertText(process).c_str();
            info.strWindowText = ConvertText(CutUtf8(title, TITLE_MAX)).c_str();
            list.push_back(info);
        }
        orxwin::TakeXError(d);
    }
    // Added after the windows and even when no display could be opened, so the list is never
    // empty.
    CWindowInfo screen;
    screen.strProcessName = "screen";
    screen.strWindowText = kDesktopTitle;
    list.push_back(screen);
    return list;
}

std::string CSysCaller::EnumTopWindows(bool snapshot)
{
    CWindowList list;
    list.windowsList = GetWindowsList();
    const std::string root = COrxNodeState::WorkRoot();
    if (snapshot && !root.empty()) {
        const std::string folder = root + "/" + kSnapshotFolder + "/";
        // Clears the pictures of the previous call, so file names returned earlier stop being
        // valid. It also has to come before mkdir, which fails if the folder exists; the list is
        // then returned without pictures.
        RemoveFolder(folder);
        struct stat st;
        // Private, and a real folder of ours (not a link someone put in its place).
        if (::mkdir(folder.c_str(), 0700) == 0 && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (size_t i = 0; i < list.windowsList.size(); ++i)
                list.windowsList[i].strFilename =
                    SnapshotWindow(static_cast<uintptr_t>(list.windowsList[i].nHwnd), static_cast<int>(i), folder)
                        .c_str();
        }
    }
    COrxString json;
    EncodeMsgToJson(list, json);
    return json.c_str();
}

std::string CSysCaller::SnapshotWindow(uintptr_t window, int index, const std::string &folder)
{
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    if (!CaptureWindow(window, &pixels, &width, &height))
        return std::string();
    // The name carries list position and size: the first window at 800 by 600 becomes
    // "0_800_600_.bmp".
    const std::string path = folder + std::to_string(index) + "_" + std::to_string(width) + "_" +
                             std::to_string(height) + "_.bmp";
    return WriteBmp(path, pixels.data(), width, height, width * 4) ? path : std::string();
}

void CSysCaller::CopyWndImage(uintptr_t source, uintptr_t target)
{
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    // A source of 0 is turned away here, although CaptureWindow would take it as the screen.
    if (source == 0 || !CaptureWindow(source, &pixels, &width, &height) || target == 0)
        return;
    CXConnection x;
    Display *d = x.Get();
    XWindowAttributes attrs;
    // The order matters: attrs is filled only if there is a display and the call succeeds. A depth
    // under 24 is refused because the image below is built with 32 bits per pixel.
    if (!d || !XGetWindowAttributes(d, static_cast<Window>(target), &attrs) || attrs.width <= 0 ||
        attrs.height <= 0 || attrs.depth < 24) {
        if (d)
            orxwin::TakeXError(d);
        return;
    }
    // The picture is stretched to the full size of the target; its proportions are not kept.
    std::vector<uint8_t> scaled(static_cast<size_t>(attrs.width) * static_cast<size_t>(attrs.height) * 4);
    libyuv::ARGBScale(pixels.data(), width * 4, width, height, scaled.data(), attrs.width * 4, attrs.width,
                      attrs.height, libyuv::kFilterBox);
    // XCreateImage doesn't copy the rows, so scaled must live until XPutImage is done.
    XImage *image = XCreateImage(d, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, 0,
                                 reinterpret_cast<char *>(scaled.data()), static_cast<unsigned>(attrs.width),
                                 static_cast<unsigned>(attrs.height), 32, attrs.width * 4);
    if (!image)
        return;
    GC gc = XCreateGC(d, static_cast<Window>(target), 0, nullptr);
    XPutImage(d, static_cast<Window>(target), gc, image, 0, 0, 0, 0, static_cast<unsigned>(attrs.width),
              static_cast<unsigned>(attrs.height));
    XFreeGC(d, gc);
    // XDestroyImage would otherwise free memory that belongs to the vector, which frees it again
    // itself.
    image->data = nullptr;  // the rows are ours
    XDestroyImage(image);
    // Waits until the server has handled the requests, so an error they cause has arrived before
    // TakeXError runs.
    XSync(d, False);
    orxwin::TakeXError(d);
}

void CSysCaller::ActiveWindowShow(uintptr_t window)
{
    if (window == 0)
        return;
    CXConnection x;
    Display *d = x.Get();
    if (!d)
        return;
    const Window w = static_cast<Window>(window);
    // Maps the window if it was hidden and puts it on top; the input focus is asked for separately
    // by the message below.
    XMapRaised(d, w);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = x.Intern("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: the request of the user
    e.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with these two masks, the message reaches the window manager, which
    // decides whether to activate the window.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
    orxwin::TakeXError(d);
}

void CSysCaller::DisableWindowsAero(bool) {}

// ---------------------------------------------------------------- microphone volume

// The capture device of a microphone number; a number past the list is the default device.
std::string CSysCaller::MicDevice(int nID)
{
    // The name is returned as a copy, so it stays usable after the lock is released, even if
    // GetMicList replaces the list. A number refers to the latest list.
    std::lock_guard<std::mutex> g(m_micMutex);
    if (nID < 0 || static_cast<size_t>(nID) >= m_listMicDevices.size())
        return "default";
    return m_listMicDevices[static_cast<size_t>(nID)].device;
}

// The capture control is set as a 0..65535 mixer value (truncated, as the mixer took it) and
// read back rounded, so a volume written reads back as written.
int CSysCaller::GetMicVolume(int nID)
{
    double scalar = 0;
    // A failed read gives 0, the same value as a microphone turned fully down.
    if (!PcmInGetDeviceCaptureLevel(MicDevice(nID), &scalar))
        return 0;
    const long value = std::lround(scalar * MIC_CONTROL_MAX);
    return static_cast<int>((value * 100 + MIC_CONTROL_MAX / 2) / MIC_CONTROL_MAX);
}

bool CSysCaller::SetMicVolume(int nID, int volume)
{
    volume = std::max(0, std::min(100, volume));
    // Volume 50 becomes 6553500 * 0.5 / 100 = 32767 steps after truncation. GetMicVolume turns
    // 32767 back into (3276700 + 32767) / 65535 = 50, where plain division would give 49.
    const long value = static_cast<long>(MIC_CONTROL_MAX) * volume / 100;
    return PcmInSetDeviceCaptureLevel(MicDevice(nID), static_cast<double>(value) / MIC_CONTROL_MAX);
}

// ---------------------------------------------------------------- overlay font

std::string CSysCaller::GetOsdFilter(const std::string &osd)
{
    ORX_LOG_INFO("%p, osd: %s", static_cast<void *>(this), osd.c_str());
    const SKvSdkMedia *media = kvsdk::MediaModule();
    // Without a media module the result is an empty text.
    return media ? media->osdFilter(osd) : std::string();
}

// ---------------------------------------------------------------- files

void CSysCaller::RemoveFolder(const std::string &folder)
{
    std::string path = folder;
    // Drops closing slashes, such as the one EnumTopWindows passes. An empty path is ignored.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!path.empty())
        PlatformRemoveTree(path.c_str());
}

std::string CSysCaller::GetProgramDir()
{
    char buf[PATH_MAX + 1];
    // readlink writes no closing zero, so the text is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return "./";
    std::string path(buf, static_cast<size_t>(n));
    // Keeps the slash, as the "./" fallback does; the constructor depends on it when it removes
    // the last character.
    return path.substr(0, path.find_last_of('/') + 1);
}

const char *CSysCaller::GetNoPathFileName(const char *path, unsigned length)
{
    // The leading :: picks the global function; without it the name would mean this method, which
    // would call itself without end.
    return ::GetNoPathFileName(path, length);
}
