// The X screen: the root by MIT-SHM (plain XGetImage without it), windows from their composite
// pixmaps under automatic redirection, which keeps what other clients see unchanged.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/screencap/screencap.h"

std::shared_ptr<IScapScreen> ScapOpenXScreen();

namespace {

// Rectangles that are apart or only touch, such as 0 to 10 and 10 to 20, give a default rectangle
// instead of an inverted one.
OrxRect Intersect(const OrxRect &a, const OrxRect &b)
{
    OrxRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return OrxRect{};
    return r;
}

bool Empty(const OrxRect &r) { return r.right <= r.left || r.bottom <= r.top; }

// One shared-memory image of a fixed size and depth, reused while they stay the same.
struct ShmSlot {
    // The XImage made by XShmCreateImage keeps a pointer to this struct, so a slot must stay at
    // its address while it has an image.
    XShmSegmentInfo info{};
    XImage *image = nullptr;
    // Set only once the server has attached the segment, so a non-zero width also tells DropSlot
    // that there is something to detach.
    int width = 0;
    int height = 0;
    int depth = 0;
};

class CScapXScreen : public IScapScreen {
public:
    // Takes over the connection, which the destructor closes.
    explicit CScapXScreen(Display *display) : m_pDisplay(display)
    {
        m_root = DefaultRootWindow(display);
        int major = 0, minor = 0;
        Bool pixmaps = False;
        m_bShm = XShmQueryVersion(display, &major, &minor, &pixmaps);
        int event = 0, error = 0;
        // XCompositeNameWindowPixmap, which every window copy needs, came with Composite 0.2.
        m_bComposite = XCompositeQueryExtension(display, &event, &error) &&
                       XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
        m_atomWmState = XInternAtom(display, "WM_STATE", False);
        m_atomNetState = XInternAtom(display, "_NET_WM_STATE", False);
        m_atomHidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    }

    ~CScapXScreen() override
    {
        // The slots go first because detaching them still sends requests on this connection.
        DropSlot(m_rootSlot);
        DropSlot(m_windowSlot);
        XCloseDisplay(m_pDisplay);  // also ends this connection's redirections
    }

    bool GetScreenSize(int32_t *width, int32_t *height) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(m_pDisplay, m_root, &attrs))
            return false;
        *width = attrs.width;
        *height = attrs.height;
        return true;
    }

    bool GetWindowRect(OrxHwnd window, OrxRect *rect) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        XWindowAttributes attrs;
        return Attributes(window, &attrs, rect);
    }

    bool IsIconic(OrxHwnd window) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Drops an error left by an earlier request, so that it is not taken for one of these.
        orxwin::TakeXError(m_pDisplay);
        // WM_STATE is a property whose type is the atom of the same name, and its first value is
        // the state. A window without it gives an empty list and is judged by _NET_WM_STATE alone.
        std::vector<unsigned long> state = Property(window, m_atomWmState, m_atomWmState);
        if (!state.empty() && state[0] == IconicState)
            return true;
        std::vector<unsigned long> net = Property(window, m_atomNetState, XA_ATOM);
        orxwin::TakeXError(m_pDisplay);
        return std::find(net.begin(), net.end(), m_atomHidden) != net.end();
    }

    bool CopyScreen(const ScapCanvas &to, int32_t x, int32_t y) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        XWindowAttributes attrs;
        orxwin::TakeXError(m_pDisplay);
        if (!XGetWindowAttributes(m_pDisplay, m_root, &attrs))
            return false;
        // The whole root is grabbed and then clipped to the canvas, so the slot's size changes
        // only when the screen's does.
        return Grab(m_root, attrs.visual, attrs.depth, OrxRect{0, 0, attrs.width, attrs.height}, &m_rootSlot, to, x, y);
    }

    bool CopyWindow(OrxHwnd window, const ScapCanvas &to) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        XWindowAttributes attrs;
        OrxRect rect;
        // A window that is not viewable has no pixmap to name.
        if (!m_bComposite || !Attributes(window, &attrs, &rect) || attrs.map_state != IsViewable)
            return false;
        // insert reports true only for a new handle, so each window is redirected once per
        // connection. Automatic redirection gives it storage of its own while the server goes on
        // showing it on the screen.
        if (m_redirected.insert(window).second) {
            XCompositeRedirectWindow(m_pDisplay, static_cast<::Window>(window), CompositeRedirectAutomatic);
            XSync(m_pDisplay, False);
        }
        // Named afresh for each copy, because a resized window gets a new pixmap and an old name
        // would go on showing the old one.
        Pixmap pixmap = XCompositeNameWindowPixmap(m_pDisplay, static_cast<::Window>(window));
        // Errors arrive asynchronously. The round trip makes sure that a failure to name the
        // pixmap, say because the window has just gone, is there for the check below.
        XSync(m_pDisplay, False);
        if (orxwin::TakeXError(m_pDisplay) != 0)
            return false;
        // The pixmap includes the border, and so does rect: a 100 x 50 window with a border of 2
        // gives 104 x 54.
        const int32_t width = std::min(to.width, rect.right - rect.left);
        const int32_t height = std::min(to.height, rect.bottom - rect.top);
        bool ok = Grab(pixmap, attrs.visual, attrs.depth, OrxRect{0, 0, width, height}, &m_windowSlot, to, 0, 0);
        XFreePixmap(m_pDisplay, pixmap);
        return ok;
    }

    bool ComposeScreen(const OrxRect &source, const OrxHwnd *excluded, int32_t count, const ScapCanvas &to) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        const int32_t width = source.right - source.left, height = source.bottom - source.top;
        XWindowAttributes rootAttrs;
        orxwin::TakeXError(m_pDisplay);
        // The plain root picture goes straight into the canvas as the base for the repairs below.
        // A source that leaves the root makes the server refuse the grab, and the call returns
        // false.
        if (width <= 0 || height <= 0 || to.width < width || to.height < height ||
            !XGetWindowAttributes(m_pDisplay, m_root, &rootAttrs) ||
            !Grab(m_root, rootAttrs.visual, rootAttrs.depth, source, &m_rootSlot, to, 0, 0))
            return false;
        if (count <= 0 || !m_bComposite)
            return true;
        // The root shows every window: repaint the places of the excluded ones from the windows
        // beneath and above them, each from its own content.
        std::set<::Window> left;
        // A window manager usually puts a client window inside a frame, and only the root's
        // children are composed here, so each handle is replaced by the top-level window that
        // holds it. Handles that are gone are skipped.
        for (int32_t i = 0; i < count; ++i)
            if (::Window top = TopLevel(excluded[i]))
                left.insert(top);
        std::vector<TopWindow> windows = TopWindows();
        std::vector<OrxRect> holes;
        for (const TopWindow &w : windows)
            if (left.count(w.id)) {
                // Clipped to the source, so that the writes into the canvas below stay inside it.
                OrxRect hole = Intersect(w.rect, source);
                if (!Empty(hole))
                    holes.push_back(hole);
            }
        // The excluded windows are unmapped or outside the source, so the root picture already
        // lacks them.
        if (holes.empty())
            return true;
        // One request covers the root's present and future children, so it is sent once per
        // connection.
        if (!m_bSubwindowsRedirected) {
            XCompositeRedirectSubwindows(m_pDisplay, m_root, CompositeRedirectAutomatic);
            XSync(m_pDisplay, False);
            orxwin::TakeXError(m_pDisplay);
            m_bSubwindowsRedirected = true;
        }
        // Every hole is blackened before any window is painted, so places with no other window
        // stay black. With the source's left edge at 100 and a hole's at 120, a row is cleared
        // from byte 80 on.
        for (const OrxRect &hole : holes)
            for (int32_t row = hole.top; row < hole.bottom; ++row)
                std::memset(to.pixels + static_cast<size_t>(row - source.top) * to.stride +
                                static_cast<size_t>(hole.left - source.left) * 4,
                            0, static_cast<size_t>(hole.right - hole.left) * 4);
        // Goes from bottom to top, so that a higher window overwrites a lower one as on the
        // screen.
        for (const TopWindow &w : windows) {
            if (left.count(w.id))
                continue;
            // Named at the first hole the window touches and kept for the others. Windows clear of
            // all the holes cost no round trip.
            Pixmap pixmap = 0;
            for (const OrxRect &hole : holes) {
                OrxRect part = Intersect(w.rect, hole);
                if (Empty(part))
                    continue;
                if (!pixmap) {
                    pixmap = XCompositeNameWindowPixmap(m_pDisplay, w.id);
                    XSync(m_pDisplay, False);
                    if (orxwin::TakeXError(m_pDisplay) != 0) {
                        pixmap = 0;
                        break;  // gone meanwhile: what lies beneath it stays
                    }
                }
                // Screen coordinates become pixmap coordinates, whose origin is the border's outer
                // corner: for a window at x = 50, a part starting at 120 starts at 70 in the
                // pixmap.
                OrxRect inWindow{part.left - w.rect.left, part.top - w.rect.top, part.right - w.rect.left,
                                 part.bottom - w.rect.top};
                // Without a slot this uses XGetImage, so parts of varying size do not rebuild a
                // shared segment each time. The result is ignored: a part that cannot be read
                // leaves what was painted beneath it.
                Grab(pixmap, w.visual, w.depth, inWindow, nullptr, to, part.left - source.left, part.top - source.top);
            }
            if (pixmap)
                XFreePixmap(m_pDisplay, pixmap);
        }
        orxwin::TakeXError(m_pDisplay);
        return true;
    }

private:
    struct TopWindow {
        ::Window id;
        OrxRect rect;
        Visual *visual;
        int depth;
    };

    // Attributes and the rectangle (border included, screen coordinates) of a window.
    bool Attributes(OrxHwnd window, XWindowAttributes *attrs, OrxRect *rect)
    {
        // Call with m_lock held. Clearing first means that an error found below belongs to this
        // window.
        orxwin::TakeXError(m_pDisplay);
        const ::Window w = static_cast<::Window>(window);
        if (!w || !XGetWindowAttributes(m_pDisplay, w, attrs)) {
            orxwin::TakeXError(m_pDisplay);
            return false;
        }
        int x = 0, y = 0;
        ::Window child;
        const int bw = attrs->border_width;
        // A window's origin lies inside its border, so the point (-bw, -bw) is the outer corner.
        // With a border of 2 and the inside at 102 on the screen, x is 100, and a width of 50 puts
        // the right edge at 154. attrs->x would not do, as it is relative to the parent, which may
        // be a frame.
        if (!XTranslateCoordinates(m_pDisplay, w, m_root, -bw, -bw, &x, &y, &child) ||
            orxwin::TakeXError(m_pDisplay) != 0)
            return false;
        *rect = OrxRect{x, y, x + attrs->width + 2 * bw, y + attrs->height + 2 * bw};
        return true;
    }

    std::vector<unsigned long> Property(OrxHwnd window, Atom name, Atom type)
    {
        std::vector<unsigned long> out;
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // Reads at most 64 values. A missing property comes back with format 0 and so gives an
        // empty list, as a failed request does.
        if (XGetWindowProperty(m_pDisplay, static_cast<::Window>(window), name, 0, 64, False, type, &actual, &format,
                               &items, &after, &data) == Success &&
            data && format == 32) {
            // Xlib hands over 32-bit items as an array of long, which is 8 bytes each on 64-bit
            // Linux, so reading them as uint32_t would be wrong.
            const unsigned long *values = reinterpret_cast<const unsigned long *>(data);
            out.assign(values, values + items);
        }
        if (data)
            XFree(data);
        return out;
    }

    // The child of the root that holds the window (itself for a top-level window), 0 when gone.
    ::Window TopLevel(OrxHwnd window)
    {
        ::Window w = static_cast<::Window>(window);
        // Climbs until the parent is the root: for a client in a frame the first step moves to the
        // frame, and the second returns it. The root itself has no parent, so passing it ends the
        // loop with 0. The limit of 64 bounds the number of round trips.
        for (int depth = 0; w && depth < 64; ++depth) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(m_pDisplay, w, &root, &parent, &children, &n)) {
                orxwin::TakeXError(m_pDisplay);
                return 0;
            }
            // The list of children is not needed, but Xlib allocated it and the caller must free
            // it.
            if (children)
                XFree(children);
            if (parent == m_root)
                return w;
            w = parent;
        }
        return 0;
    }

    // The root's mapped children, bottom to top.
    std::vector<TopWindow> TopWindows()
    {
        std::vector<TopWindow> out;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(m_pDisplay, m_root, &root, &parent, &children, &n))
            return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes attrs;
            // A window may go between the two requests and is then skipped. InputOnly windows have
            // no pixels to paint.
            if (!XGetWindowAttributes(m_pDisplay, children[i], &attrs) || attrs.map_state != IsViewable ||
                attrs.c_class != InputOutput)
                continue;
            const int bw = attrs.border_width;
            // The parent is the root here, so x and y already are the border's outer corner on the
            // screen and need no translation.
            out.push_back(TopWindow{children[i],
                                    OrxRect{attrs.x, attrs.y, attrs.x + attrs.width + 2 * bw, attrs.y + attrs.height + 2 * bw},
                                    attrs.visual, attrs.depth});
        }
        if (children)
            XFree(children);
        orxwin::TakeXError(m_pDisplay);
        return out;
    }

    // Readies a segment of the given size but reads no pixels. On false the caller falls back to
    // XGetImage.
    bool FillSlot(ShmSlot &slot, Visual *visual, int depth, int width, int height)
    {
        if (slot.image && slot.width == width && slot.height == height && slot.depth == depth)
            return true;
        DropSlot(slot);
        slot.image = XShmCreateImage(m_pDisplay, visual, depth, ZPixmap, nullptr, &slot.info, width, height);
        if (!slot.image)
            return false;
        // The segment is sized after the image is made, because the length of a padded row is
        // known only from bytes_per_line.
        slot.info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(slot.image->bytes_per_line) * height, IPC_CREAT | 0600);
        slot.info.shmaddr = slot.info.shmid >= 0 ? static_cast<char *>(shmat(slot.info.shmid, nullptr, 0)) : nullptr;
        // shmat reports failure as -1, which is turned into null because the checks here and in
        // DropSlot test for null.
        if (slot.info.shmaddr == reinterpret_cast<char *>(-1))
            slot.info.shmaddr = nullptr;
        slot.image->data = slot.info.shmaddr;
        slot.info.readOnly = False;
        bool attached = slot.info.shmaddr && XShmAttach(m_pDisplay, &slot.info);
        // The server must have attached before the id is marked for removal below, and an attach
        // error must have arrived before it is checked.
        XSync(m_pDisplay, False);
        if (slot.info.shmid >= 0)
            shmctl(slot.info.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (!attached || orxwin::TakeXError(m_pDisplay) != 0) {
            DropSlot(slot);
            orxwin::TakeXError(m_pDisplay);
            m_bShm = false;  // a server on another host: plain XGetImage from now on
            return false;
        }
        // The size is recorded last, so a slot that failed halfway is never taken for a match.
        slot.width = width;
        slot.height = height;
        slot.depth = depth;
        return true;
    }

    void DropSlot(ShmSlot &slot)
    {
        if (slot.image && slot.width) {
            XShmDetach(m_pDisplay, &slot.info);
            XSync(m_pDisplay, False);
        }
        if (slot.image) {
            // The pixels belong to the shared segment, which shmdt releases below, so destroying
            // the image must not touch them.
            slot.image->data = nullptr;
            XDestroyImage(slot.image);
        }
        if (slot.info.shmaddr)
            shmdt(slot.info.shmaddr);
        slot = ShmSlot();
    }

    // Copies the area of the drawable into the canvas at (x, y), clipped to the canvas.
    bool Grab(Drawable drawable, Visual *visual, int depth, const OrxRect &area, ShmSlot *slot, const ScapCanvas &to,
              int32_t x, int32_t y)
    {
        const int width = area.right - area.left, height = area.bottom - area.top;
        if (width <= 0 || height <= 0)
            return false;
        XImage *image = nullptr;
        bool own = false;
        // Each step runs only if the one before succeeded; whichever fails, image stays null and
        // the plain path takes over.
        if (m_bShm && slot && FillSlot(*slot, visual, depth, width, height) &&
            XShmGetImage(m_pDisplay, drawable, slot->image, area.left, area.top, AllPlanes))
            image = slot->image;
        if (!image) {
            // Drops the shared-memory error, so that the fallback is judged by its own result.
            orxwin::TakeXError(m_pDisplay);
            image = XGetImage(m_pDisplay, drawable, area.left, area.top, width, height, AllPlanes, ZPixmap);
            own = true;
        }
        // The rows are copied as raw bytes, so only images with 4 bytes per pixel fit the canvas.
        bool ok = image && orxwin::TakeXError(m_pDisplay) == 0 && image->bits_per_pixel == 32;
        if (ok) {
            // Clips in canvas coordinates. With x = -10, a width of 100 and a canvas 50 wide,
            // columns 0 to 49 are filled from image columns 10 to 59.
            const int32_t firstRow = std::max(0, y), lastRow = std::min(to.height, y + height);
            const int32_t firstCol = std::max(0, x), lastCol = std::min(to.width, x + width);
            for (int32_t row = firstRow; row < lastRow && firstCol < lastCol; ++row)
                std::memcpy(to.pixels + static_cast<size_t>(row) * to.stride + static_cast<size_t>(firstCol) * 4,
                            image->data + static_cast<size_t>(row - y) * image->bytes_per_line +
                                static_cast<size_t>(firstCol - x) * 4,
                            static_cast<size_t>(lastCol - firstCol) * 4);
        }
        // A slot's image stays for the next grab; only one made by XGetImage is freed here.
        if (own && image)
            XDestroyImage(image);
        return ok;
    }

    std::mutex m_lock;  // the connection and everything below
    Display *m_pDisplay;
    ::Window m_root = 0;
    bool m_bShm = false;
    bool m_bComposite = false;
    bool m_bSubwindowsRedirected = false;
    // Windows CopyWindow has already redirected on this connection.
    std::set<OrxHwnd> m_redirected;
    // Two slots, so that alternating screen and window copies of different sizes do not rebuild
    // each other's segment.
    ShmSlot m_rootSlot;
    ShmSlot m_windowSlot;
    Atom m_atomWmState = None;
    Atom m_atomNetState = None;
    Atom m_atomHidden = None;
};

}  // namespace

std::shared_ptr<IScapScreen> ScapOpenXScreen()
{
    Display *display = orxwin::OpenDisplay();
    if (!display)
        return nullptr;
    return std::make_shared<CScapXScreen>(display);
}
