// V4L2 capture nodes through raw ioctls: the node list, capabilities from ENUM_FMT,
// ENUM_FRAMESIZES and ENUM_FRAMEINTERVALS, S_FMT and S_PARM, memory-mapped streaming on a
// thread of its own, and the wait for a lost node to come back (inotify on /dev).
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/camera/camera.h"
#include "platform/camera/camera_internal.h"

namespace orxcam {

namespace {

// BUFFER_COUNT is a request the driver may change. MAX_ENUM bounds the enumeration loops in case a
// driver does not end its list with an error.
enum { BUFFER_COUNT = 4, MAX_ENUM = 256 };

// Turns the errno convention into a negative return value and repeats calls interrupted by a
// signal, so callers can compare the result with -EINVAL or -EAGAIN directly.
int Xioctl(int fd, unsigned long request, void *arg)
{
    int rc;
    do {
        rc = ::ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? -errno : 0;
}

// The node number of "videoN", or -1.
int NodeNumber(const char *name)
{
    if (std::strncmp(name, "video", 5) != 0 || !name[5])
        return -1;
    int n = 0;
    for (const char *p = name + 5; *p; ++p) {
        // The bound is checked before the multiplication, so n stays at or below 1000009 and
        // cannot overflow. "video12" gives 12, while "video" and "video1a" give -1.
        if (*p < '0' || *p > '9' || n > 100000)
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

uint32_t CapsOf(const v4l2_capability &c)
{
    // A device with several nodes reports the union of their abilities in capabilities;
    // device_caps describes the opened node alone and is valid only when the flag is set.
    return (c.capabilities & V4L2_CAP_DEVICE_CAPS) ? c.device_caps : c.capabilities;
}

std::string CardName(const v4l2_capability &c)
{
    const char *card = reinterpret_cast<const char *>(c.card);
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // not read past its end.
    return std::string(card, strnlen(card, sizeof c.card)).substr(0, CAMERA_NAME_MAX);
}

// 100-ns duration of an interval of num/den seconds.
int64_t DurationOf(const v4l2_fract &f)
{
    // Widened first, as the product exceeds 32 bits: 1001/30000 gives 10010000000 / 30000 =
    // 333666. A zero denominator gives 0, which RateOfDuration turns into rate 0.
    return f.denominator ? static_cast<int64_t>(f.numerator) * 10000000 / f.denominator : 0;
}

// Stops at the first error, which is how the driver marks the end of the list. A driver without
// interval enumeration thus leaves the list empty, and the capability simply has no durations.
void ReadDurations(int fd, uint32_t fourcc, uint32_t width, uint32_t height, std::vector<int64_t> *out)
{
    for (uint32_t i = 0; i < MAX_ENUM; ++i) {
        v4l2_frmivalenum iv{};
        iv.index = i;
        iv.pixel_format = fourcc;
        iv.width = width;
        iv.height = height;
        if (Xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0)
            return;
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            out->push_back(DurationOf(iv.discrete));
        } else {
            // A range has a single entry, so only its ends are kept; the shortest duration, the
            // highest rate, comes first.
            out->push_back(DurationOf(iv.stepwise.min));
            out->push_back(DurationOf(iv.stepwise.max));
            return;
        }
    }
}

void AddCap(int fd, uint32_t fourcc, uint32_t width, uint32_t height, std::vector<SCameraCap> *caps)
{
    SCameraCap cap;
    cap.fourcc = fourcc;
    cap.width = static_cast<int32_t>(width);
    cap.height = static_cast<int32_t>(height);
    ReadDurations(fd, fourcc, width, height, &cap.durations);
    caps->push_back(cap);
}

// Walks formats, then sizes, then intervals. -EINVAL marks the end of the formats and counts as
// success, while another error is returned. A format whose sizes cannot be enumerated adds no
// capability.
int ReadCaps(int fd, std::vector<SCameraCap> *caps)
{
    for (uint32_t f = 0; f < MAX_ENUM; ++f) {
        v4l2_fmtdesc desc{};
        desc.index = f;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        int rc = Xioctl(fd, VIDIOC_ENUM_FMT, &desc);
        if (rc == -EINVAL)
            break;
        if (rc < 0)
            return rc;
        for (uint32_t s = 0; s < MAX_ENUM; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (Xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                AddCap(fd, desc.pixelformat, size.discrete.width, size.discrete.height, caps);
            } else {
                // A stepwise or continuous range is represented by its smallest and largest size;
                // the sizes between are not listed, though SetFormat still passes them on to the
                // driver.
                AddCap(fd, desc.pixelformat, size.stepwise.min_width, size.stepwise.min_height, caps);
                AddCap(fd, desc.pixelformat, size.stepwise.max_width, size.stepwise.max_height, caps);
                break;
            }
        }
    }
    return 0;
}

// Owns the descriptor, the mapped buffers and the streaming thread. The buffers exist from Start
// to Stop, and while the thread runs it alone queues and dequeues them.
class CV4l2Device : public ICameraDevice {
public:
    CV4l2Device(const SCameraInfo &info, int fd) : m_info(info), m_fd(fd) {}
    ~CV4l2Device() override
    {
        Stop();
        ::close(m_fd);
    }

    // Appends to m_caps, so it is meant to run once, right after construction, as V4l2Open does.
    int Load() { return ReadCaps(m_fd, &m_caps); }

    const SCameraInfo &Info() const override { return m_info; }
    int CapabilityCount(int *count) override
    {
        *count = static_cast<int>(m_caps.size());
        return 0;
    }
    int GetCapability(int index, SCameraCap *cap) override
    {
        if (index < 0 || index >= static_cast<int>(m_caps.size()))
            return -EINVAL;
        *cap = m_caps[static_cast<size_t>(index)];
        return 0;
    }
    int GetFormat(SCameraFormat *format) override
    {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        int rc = Xioctl(m_fd, VIDIOC_G_FMT, &f);
        if (rc < 0)
            return rc;
        format->fourcc = f.fmt.pix.pixelformat;
        format->width = static_cast<int32_t>(f.fmt.pix.width);
        format->height = static_cast<int32_t>(f.fmt.pix.height);
        format->rate = ReadRate();
        return 0;
    }
    int SetFormat(const SCameraFormat &want, SCameraFormat *taken) override
    {
        if (m_thread.joinable())
            return -EBUSY;
        // Starts from the current format so that fields not set here keep the driver's values.
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        int rc = Xioctl(m_fd, VIDIOC_G_FMT, &f);
        if (rc < 0)
            return rc;
        f.fmt.pix.pixelformat = want.fourcc;
        // A negative size would become a huge unsigned one, so it is raised to 0 and the driver
        // picks the nearest size it supports.
        f.fmt.pix.width = static_cast<uint32_t>(std::max(want.width, 0));
        f.fmt.pix.height = static_cast<uint32_t>(std::max(want.height, 0));
        f.fmt.pix.field = V4L2_FIELD_ANY;
        // Zero lets the driver work out line length and image size for the new format instead of
        // keeping those of the old one.
        f.fmt.pix.bytesperline = 0;
        f.fmt.pix.sizeimage = 0;
        rc = Xioctl(m_fd, VIDIOC_S_FMT, &f);
        if (rc < 0)
            return rc;
        // Set after the format, as the available intervals depend on pixel format and size. The
        // driver expects a duration, so 30 frames per second is written as 1/30 second.
        if (want.rate > 0) {
            v4l2_streamparm p{};
            p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            p.parm.capture.timeperframe.numerator = 1;
            p.parm.capture.timeperframe.denominator = want.rate;
            Xioctl(m_fd, VIDIOC_S_PARM, &p);  // a camera without rate control keeps its own
        }
        // S_FMT changes its argument to what the driver accepted, and the rate is read back, so
        // the caller sees the real values rather than its wishes.
        if (taken) {
            taken->fourcc = f.fmt.pix.pixelformat;
            taken->width = static_cast<int32_t>(f.fmt.pix.width);
            taken->height = static_cast<int32_t>(f.fmt.pix.height);
            taken->rate = ReadRate();
        }
        return 0;
    }
    int Start(CameraSampleFn onSample, CameraEventFn onEvent) override
    {
        if (m_thread.joinable())
            return -EBUSY;
        // Created before the thread, which polls it from its first round on.
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        if (m_stopFd < 0)
            return -errno;
        int rc = MapBuffers();
        if (rc == 0) {
            // Buffers are mapped and queued before streaming is switched on, so the driver has
            // somewhere to put the first frame.
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            rc = Xioctl(m_fd, VIDIOC_STREAMON, &type);
        }
        if (rc < 0) {
            // Also covers a MapBuffers that failed halfway, since it leaves the buffers mapped so
            // far in m_buffers.
            UnmapBuffers();
            ::close(m_stopFd);
            m_stopFd = -1;
            return rc;
        }
        m_thread = std::thread(&CV4l2Device::Stream, this, std::move(onSample), std::move(onEvent));
        return 0;
    }
    void Stop() override
    {
        if (!m_thread.joinable())
            return;
        const uint64_t one = 1;
        // The thread polls this descriptor but does not read it, so it stays readable and ends
        // whichever wait the thread is in or enters next.
        if (::write(m_stopFd, &one, sizeof one) < 0) {
            // the counter cannot be full here
        }
        // The join comes first, as the thread may still be reading a mapped buffer or polling
        // m_stopFd; only then are the descriptor closed and the buffers unmapped.
        m_thread.join();
        ::close(m_stopFd);
        m_stopFd = -1;
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        UnmapBuffers();
    }
    bool IsStreaming() const override { return m_thread.joinable(); }

private:
    struct Buffer {
        void *start = MAP_FAILED;
        size_t length = 0;
    };

    uint32_t ReadRate()
    {
        v4l2_streamparm p{};
        p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(m_fd, VIDIOC_G_PARM, &p) < 0 || p.parm.capture.timeperframe.numerator == 0)
            return 0;
        const v4l2_fract &t = p.parm.capture.timeperframe;
        // Rounded to the nearest whole rate: 1001/30000 gives (30000 + 500) / 1001 = 30, where
        // plain division would give 29.
        return (t.denominator + t.numerator / 2) / t.numerator;
    }

    int MapBuffers()
    {
        v4l2_requestbuffers req{};
        req.count = BUFFER_COUNT;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        int rc = Xioctl(m_fd, VIDIOC_REQBUFS, &req);
        if (rc < 0)
            return rc;
        if (req.count == 0)
            return -ENOMEM;
        // Uses the count the driver granted, which may differ from BUFFER_COUNT.
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if ((rc = Xioctl(m_fd, VIDIOC_QUERYBUF, &b)) < 0)
                return rc;
            Buffer buf;
            buf.length = b.length;
            buf.start = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
            if (buf.start == MAP_FAILED)
                return -errno;
            // Recorded before it is queued, so that UnmapBuffers releases it if queuing fails.
            m_buffers.push_back(buf);
            if ((rc = Xioctl(m_fd, VIDIOC_QBUF, &b)) < 0)
                return rc;
        }
        return 0;
    }

    void UnmapBuffers()
    {
        // Unmapped before the request for zero buffers, because a driver may refuse to free
        // buffers that are still mapped.
        for (const Buffer &b : m_buffers)
            ::munmap(b.start, b.length);
        if (!m_buffers.empty()) {
            v4l2_requestbuffers req{};
            req.count = 0;
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            Xioctl(m_fd, VIDIOC_REQBUFS, &req);
        }
        m_buffers.clear();
    }

    // Runs through phases: samples until the camera is lost, the loss event, the wait for the
    // node, the return event, then idling until Stop. Samples do not resume after a return, as
    // m_fd still belongs to the lost node; the owner has to open the camera again.
    void Stream(CameraSampleFn onSample, CameraEventFn onEvent)
    {
        if (!StreamSamples(onSample))
            return;
        if (onEvent)
            onEvent(CAMERA_EVENT_LOST);
        if (WaitReturn() && onEvent)
            onEvent(CAMERA_EVENT_RETURNED);
        pollfd stop{m_stopFd, POLLIN, 0};
        while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
        }
    }

    // False when asked to stop; true when the camera went away.
    bool StreamSamples(const CameraSampleFn &onSample)
    {
        for (;;) {
            pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return true;
            }
            // Checked before the camera's descriptor, so a steady flow of frames cannot delay a
            // stop.
            if (fds[0].revents)
                return false;
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
                return true;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            int rc = Xioctl(m_fd, VIDIOC_DQBUF, &b);
            // The descriptor is non-blocking, so a wake-up without a finished frame ends here and
            // the thread goes back to poll.
            if (rc == -EAGAIN)
                continue;
            if (rc < 0)
                return true;  // ENODEV and the like: the camera is gone
            // A frame the driver marks as damaged is not handed on, but its buffer is still queued
            // again below; otherwise the driver would run out of buffers.
            if (b.index < m_buffers.size() && !(b.flags & V4L2_BUF_FLAG_ERROR) && onSample) {
                const size_t used = std::min<size_t>(b.bytesused, m_buffers[b.index].length);
                onSample(static_cast<const uint8_t *>(m_buffers[b.index].start), used);
            }
            // From here on the driver may overwrite the buffer, so the pointer given to onSample
            // is good only until that function returns.
            if (Xioctl(m_fd, VIDIOC_QBUF, &b) < 0)
                return true;
        }
    }

    // Waits for the node's name to show up in /dev and open again; false when asked to stop.
    bool WaitReturn()
    {
        const std::string &path = m_info.path;
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
        const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (in < 0)
            return false;
        bool back = false;
        if (::inotify_add_watch(in, dir.c_str(), IN_CREATE | IN_ATTRIB) >= 0) {
            while (!back) {
                // Tried after the watch is in place: a node that came back before the watch is
                // found by this try, one that comes later raises an event. The other order could
                // miss it.
                if (Openable(path)) {
                    back = true;
                    break;
                }
                pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {in, POLLIN, 0}};
                // After an interrupted poll both revents are still 0, so the loop goes round and
                // tries the node again.
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    break;
                if (fds[0].revents)
                    break;
                alignas(inotify_event) char events[4096];
                // Every event under /dev leads to a try of the node itself (udev may set its
                // rights after creating it).
                while (::read(in, events, sizeof events) > 0) {
                }
            }
        }
        ::close(in);
        return back;
    }

    // A reused name may belong to a node that does not capture, so opening alone is not enough.
    // The descriptor is closed again; the owner opens its own.
    static bool Openable(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        v4l2_capability c{};
        const bool ok = Xioctl(fd, VIDIOC_QUERYCAP, &c) == 0 && (CapsOf(c) & V4L2_CAP_VIDEO_CAPTURE);
        ::close(fd);
        return ok;
    }

    SCameraInfo m_info;
    int m_fd;
    std::vector<SCameraCap> m_caps;
    std::vector<Buffer> m_buffers;
    // -1 while not streaming; valid from Start until Stop has joined the thread.
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace

bool V4l2List(std::vector<SCameraInfo> *list)
{
    DIR *dir = ::opendir("/dev");
    if (!dir)
        return false;
    std::vector<std::pair<int, std::string>> nodes;
    while (dirent *e = ::readdir(dir)) {
        const int n = NodeNumber(e->d_name);
        if (n >= 0)
            nodes.emplace_back(n, std::string("/dev/") + e->d_name);
    }
    ::closedir(dir);
    // Sorts by number first, so video2 comes before video10, which sorting by name would reverse.
    std::sort(nodes.begin(), nodes.end());
    for (const auto &node : nodes) {
        const int fd = ::open(node.second.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A node that cannot be opened, for instance for lack of rights, is left out without
        // failing the whole list.
        if (fd < 0)
            continue;
        v4l2_capability c{};
        // Streaming is required as well as capture, because Start works with memory-mapped buffers
        // and not with read.
        if (Xioctl(fd, VIDIOC_QUERYCAP, &c) == 0 && (CapsOf(c) & V4L2_CAP_VIDEO_CAPTURE) &&
            (CapsOf(c) & V4L2_CAP_STREAMING)) {
            SCameraInfo info;
            info.name = CardName(c);
            info.path = node.second;
            list->push_back(info);
        }
        ::close(fd);
    }
    return true;
}

std::unique_ptr<ICameraDevice> V4l2Open(const SCameraInfo &info, int *result)
{
    const int fd = ::open(info.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *result = -errno;
        return nullptr;
    }
    // The device owns the descriptor from here on, so when Load fails its destructor closes it.
    std::unique_ptr<CV4l2Device> device(new CV4l2Device(info, fd));
    const int rc = device->Load();
    if (rc < 0) {
        *result = rc;
        return nullptr;
    }
    *result = 0;
    return std::unique_ptr<ICameraDevice>(device.release());
}

}  // namespace orxcam
