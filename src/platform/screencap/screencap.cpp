/*
 * Gives callers a screen to capture from, paints an in-memory one out of single-colour rectangles,
 * renders magnifier pictures and looks up a display adapter in sysfs. An installed screen wins
 * over a fresh X connection. A magnifier has its screen compose the source rectangle into a buffer
 * it owns and then runs the callback on that buffer, so callback and filter must be set before the
 * source. One process-wide mutex guards the installed screen and the adapter folder, while each
 * memory screen guards its windows and counters with its own.
 */
#include "platform/screencap/screencap.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>

// Made in screencap_x11.cpp; null without a display.
std::shared_ptr<IScapScreen> ScapOpenXScreen();

namespace {

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a working mutex.
std::mutex &InstallLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IScapScreen> &Installed()
{
    static std::shared_ptr<IScapScreen> screen;
    return screen;
}

// Empty stands for the default folder. Read and written only with InstallLock held.
std::string &DrmFolder()
{
    static std::string folder;
    return folder;
}

// Atomic because magnifiers may be created and destroyed on different threads.
std::atomic<int> g_nMagnifiers{0};

// Right and bottom are exclusive: a window from 0 to 10 holds x = 9 but not x = 10, so two windows
// side by side never share a pixel.
bool Contains(const OrxRect &r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The first line of a small sysfs file, trimmed.
std::string ReadLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened leaves the line empty, so callers see "" rather than an error.
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// "card" followed by digits only (card0-HDMI-A-1 and the like are connectors, not adapters).
bool IsCardName(const char *name)
{
    // name[4] is looked at only after four characters matched, so a shorter name is not read past
    // its end. The test turns away a bare "card".
    if (std::strncmp(name, "card", 4) != 0 || !name[4])
        return false;
    for (const char *p = name + 4; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

}  // namespace

std::shared_ptr<IScapScreen> ScapOpenScreen()
{
    {
        // The lock ends with this block, so connecting to the X server does not hold up other
        // users of it.
        std::lock_guard<std::mutex> g(InstallLock());
        if (Installed())
            return Installed();
    }
    return ScapOpenXScreen();
}

void ScapInstallScreen(std::shared_ptr<IScapScreen> screen)
{
    std::lock_guard<std::mutex> g(InstallLock());
    // Callers that already opened the previous screen keep it alive through their own pointers.
    Installed() = std::move(screen);
}

// ---------------------------------------------------------------- memory screen

CScapMemoryScreen::CScapMemoryScreen(int32_t width, int32_t height, uint32_t background)
    : m_nWidth(width), m_nHeight(height), m_nBackground(background & 0xFFFFFFu)
{
}

OrxHwnd CScapMemoryScreen::AddWindow(const OrxRect &rect, uint32_t xrgb)
{
    std::lock_guard<std::mutex> g(m_lock);
    OrxHwnd id = m_nNextId++;
    // The top byte is cleared, so 0xFF102030 is kept as 0x102030. Appending puts the window on
    // top, as the vector's order is the stacking order.
    m_windows.push_back(Window{id, rect, xrgb & 0xFFFFFFu, false});
    return id;
}

void CScapMemoryScreen::RemoveWindow(OrxHwnd window)
{
    std::lock_guard<std::mutex> g(m_lock);
    // remove_if keeps the order of the remaining windows, and with it their stacking.
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), [&](const Window &w) { return w.id == window; }),
                    m_windows.end());
}

void CScapMemoryScreen::FillWindow(OrxHwnd window, uint32_t xrgb)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (Window *w = Find(window))
        w->xrgb = xrgb & 0xFFFFFFu;
}

void CScapMemoryScreen::SetIconic(OrxHwnd window, bool iconic)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (Window *w = Find(window))
        w->iconic = iconic;
}

void CScapMemoryScreen::SetScreenSize(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_nWidth = width;
    m_nHeight = height;
}

int CScapMemoryScreen::Grabs() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nGrabs;
}

int CScapMemoryScreen::Queries() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nQueries;
}

// Call with m_lock held. The pointer is good only until m_windows changes, since adding or erasing
// may move the elements.
CScapMemoryScreen::Window *CScapMemoryScreen::Find(OrxHwnd window)
{
    for (Window &w : m_windows)
        if (w.id == window)
            return &w;
    return nullptr;
}

// Call with m_lock held. Walks from the top window down and takes the first one that is neither
// minimised nor excluded. With A below an excluded B, a point in both gets A's colour, a point in
// B alone gets 0, and a point in neither gets the background.
uint32_t CScapMemoryScreen::PixelAt(int32_t x, int32_t y, const OrxHwnd *excluded, int32_t count) const
{
    bool underExcluded = false;
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (it->iconic || !Contains(it->rect, x, y))
            continue;
        // With a null list and count 0 the search range is empty, so no window counts as excluded.
        if (std::find(excluded, excluded + count, it->id) == excluded + count)
            return it->xrgb;
        underExcluded = true;
    }
    return underExcluded ? 0 : m_nBackground;
}

bool CScapMemoryScreen::GetScreenSize(int32_t *width, int32_t *height)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nQueries;
    *width = m_nWidth;
    *height = m_nHeight;
    return true;
}

bool CScapMemoryScreen::GetWindowRect(OrxHwnd window, OrxRect *rect)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nQueries;
    const Window *w = Find(window);
    if (w)
        *rect = w->rect;
    return w != nullptr;
}

bool CScapMemoryScreen::IsIconic(OrxHwnd window)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nQueries;
    const Window *w = Find(window);
    return w && w->iconic;
}

bool CScapMemoryScreen::CopyScreen(const ScapCanvas &to, int32_t x, int32_t y)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nGrabs;
    // Row and column are canvas positions, and subtracting y and x gives the screen position. With
    // y = -10 the loop starts at canvas row 0 and reads screen row 10; with y = 5 it starts at
    // canvas row 5 and reads screen row 0.
    for (int32_t row = std::max(0, y); row < to.height && row - y < m_nHeight; ++row) {
        uint32_t *out = reinterpret_cast<uint32_t *>(to.pixels + static_cast<size_t>(row) * to.stride);
        for (int32_t col = std::max(0, x); col < to.width && col - x < m_nWidth; ++col)
            out[col] = PixelAt(col - x, row - y, nullptr, 0);
    }
    return true;
}

bool CScapMemoryScreen::CopyWindow(OrxHwnd window, const ScapCanvas &to)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Counted before the lookup, so a copy of an unknown window counts too.
    ++m_nGrabs;
    const Window *w = Find(window);
    if (!w)
        return false;
    const int32_t width = std::min(to.width, w->rect.right - w->rect.left);
    const int32_t height = std::min(to.height, w->rect.bottom - w->rect.top);
    for (int32_t row = 0; row < height; ++row) {
        uint32_t *out = reinterpret_cast<uint32_t *>(to.pixels + static_cast<size_t>(row) * to.stride);
        // The max keeps the end from falling before the start when a width is negative.
        std::fill(out, out + std::max(0, width), w->xrgb);
    }
    return true;
}

bool CScapMemoryScreen::ComposeScreen(const OrxRect &source, const OrxHwnd *excluded, int32_t count,
                                      const ScapCanvas &to)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nGrabs;
    const int32_t width = source.right - source.left, height = source.bottom - source.top;
    // The source is refused rather than clipped: on a screen 100 wide, a right edge of 100 passes
    // and 101 fails.
    if (width <= 0 || height <= 0 || source.left < 0 || source.top < 0 || source.right > m_nWidth ||
        source.bottom > m_nHeight || to.width < width || to.height < height)
        return false;
    for (int32_t row = 0; row < height; ++row) {
        uint32_t *out = reinterpret_cast<uint32_t *>(to.pixels + static_cast<size_t>(row) * to.stride);
        for (int32_t col = 0; col < width; ++col)
            out[col] = PixelAt(source.left + col, source.top + row, excluded, count);
    }
    return true;
}

// ---------------------------------------------------------------- magnifier

CScapMagnifier::CScapMagnifier(std::shared_ptr<IScapScreen> screen) : m_pScreen(std::move(screen)) { ++g_nMagnifiers; }

CScapMagnifier::~CScapMagnifier() { --g_nMagnifiers; }

int CScapMagnifier::LiveCount() { return g_nMagnifiers.load(); }

bool CScapMagnifier::SetImageScalingCallback(ImageCallback callback, void *context)
{
    // A null callback is stored as well, which stops the calls; pictures are still rendered.
    m_pfnCallback = callback;
    m_pContext = context;
    return callback != nullptr;
}

bool CScapMagnifier::SetWindowFilterList(const OrxHwnd *windows, int32_t count)
{
    // A null list with count 0 is valid and empties the filter.
    if (count < 0 || (count > 0 && !windows))
        return false;
    m_filter.assign(windows, windows + count);
    return true;
}

bool CScapMagnifier::SetWindowSource(const OrxRect &rect)
{
    int32_t screenWidth = 0, screenHeight = 0;
    // The size is asked for at each picture, so a resized screen counts from the next call on.
    if (!m_pScreen || !m_pScreen->GetScreenSize(&screenWidth, &screenHeight))
        return false;
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || rect.left < 0 || rect.top < 0 || rect.right > screenWidth ||
        rect.bottom > screenHeight)
        return false;
    // The cast comes first so that the product is computed in size_t. The buffer is reused, so the
    // next call overwrites the pixels the callback saw.
    m_picture.resize(static_cast<size_t>(width) * height * 4);
    ScapCanvas canvas{m_picture.data(), width, height, width * 4};
    if (!m_pScreen->ComposeScreen(rect, m_filter.data(), static_cast<int32_t>(m_filter.size()), canvas))
        return false;
    // The callback's own result is not passed on.
    if (m_pfnCallback)
        m_pfnCallback(m_pContext, m_picture.data(), width, height);
    return true;
}

// ---------------------------------------------------------------- display adapters

void ScapSetDrmFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> g(InstallLock());
    DrmFolder() = folder;
}

bool ScapFindNvidiaAdapter(std::string *description)
{
    std::string folder;
    {
        // The path is copied under the lock, and the directory is then read without it.
        std::lock_guard<std::mutex> g(InstallLock());
        folder = DrmFolder().empty() ? "/sys/class/drm" : DrmFolder();
    }
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> cards;
    while (dirent *e = readdir(dir))
        if (IsCardName(e->d_name))
            cards.push_back(e->d_name);
    closedir(dir);
    // card2 before card10: by number, the order the system enumerates them in.
    std::sort(cards.begin(), cards.end(), [](const std::string &a, const std::string &b) {
        // The names differ only in their digits, so a shorter name is a smaller number, and names
        // of equal length compare correctly as text. Plain text order would put card10 before
        // card2.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string &card : cards) {
        const std::string device = folder + "/" + card + "/device/";
        std::string vendor = ReadLine(device + "vendor");
        // Lower case lets 0x10DE match as well. The unsigned char parameter keeps tolower's
        // argument in its valid range.
        std::transform(vendor.begin(), vendor.end(), vendor.begin(), [](unsigned char c) { return std::tolower(c); });
        if (vendor != "0x10de")
            continue;
        if (description)
            *description = card + " vendor " + vendor + " device " + ReadLine(device + "device");
        return true;
    }
    return false;
}
