// File cameras: a capability table and the samples of each format from a folder, served on a
// streaming thread of their own when the owner of the camera asks, or at the taken rate for the
// folder cameras a work root names.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/camera/camera.h"
#include "platform/camera/camera_internal.h"

namespace orxcam {

namespace {

// Samples larger than this are not read from the folder.
const std::streamoff kMaxSampleBytes = 64 << 20;
// Capabilities past this many are not read from caps.txt.
const size_t kMaxCaps = 64;
// A folder camera's rate when its format names none, and the bounds of a taken rate.
const uint32_t kDefaultRate = 25;
const uint32_t kMaxRate = 120;

// Text that is not exactly four characters long gives 0, a fourcc for which PictureBytes knows no
// picture size.
uint32_t FourccOfText(const std::string &t)
{
    return t.size() == 4 ? Fourcc(t[0], t[1], t[2], t[3]) : 0;
}

}  // namespace

// Shared through shared_ptr by the CFileCamera, the registry and the open devices, so a device can
// outlive the object that made its camera. The mutex guards the counters and flags. For a camera
// served by hand, served <= handed <= asked holds: after Serve(3), with the first sample still
// inside its sample function, they read 0, 1 and 3.
struct CFileCamera::State {
    std::string name;
    std::string folder;
    std::mutex mutex;
    // Works in both directions: it wakes the streaming thread for a request, a change of presence
    // or a stop, and wakes WaitServed when the counters move. The waiters differ, so it is
    // signalled with notify_all.
    std::condition_variable changed;
    bool present = true;
    int asked = 0;   // samples asked for by Serve
    int handed = 0;  // samples the streaming thread took
    int served = 0;  // samples whose sample function returned
    int open = 0;
    bool streaming = false;  // a device of this camera streams (and has not lost it)
    bool paced = false;      // a folder camera: serves at its rate, not by hand
    SCameraFormat last;
};

namespace {

// Lock order: the registry's mutex is taken before a camera's mutex, as FolderCameras and
// FileCameraList do. Code that holds a camera's mutex must not enter the registry, or the two
// could deadlock.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<CFileCamera::State>> cameras;  // in the order made
    // Folder cameras by folder, kept once met so that their state outlives a listing.
    std::map<std::string, std::shared_ptr<CFileCamera::State>> folders;
    bool settingsSet = false;
    std::string settings;  // the settings file a test named
};

Registry &TheRegistry()
{
    // Not being destroyed at exit, it can still be used by a CFileCamera whose own destructor runs
    // during static destruction.
    static Registry *r = new Registry;  // lives as long as the process
    return *r;
}

// The parsed caps.txt. failAt is the capability index that GetCapability answers with -EIO; the
// default -1 matches nothing, because negative indexes are refused first. With take set, SetFormat
// reports takeWidth x takeHeight in place of the size of the chosen capability.
struct SCapsTable {
    std::string name;
    std::vector<SCameraCap> caps;
    int failAt = -1;
    bool take = false;
    int32_t takeWidth = 0;
    int32_t takeHeight = 0;
};

// Reads the table line by line: text after '#' is dropped, the first word selects a keyword, and
// other first words start a capability. A missing file is no error here but gives an empty table,
// which makes FolderCameras mark the camera as not present.
SCapsTable ReadCaps(const std::string &folder)
{
    SCapsTable t;
    std::ifstream in(folder + "/caps.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (first == "name") {
            // The name is the rest of the line, so it may contain spaces. Trailing white space is
            // trimmed, including the '\r' of a line that ends in CRLF.
            std::getline(words >> std::ws, t.name);
            while (!t.name.empty() && std::isspace(static_cast<unsigned char>(t.name.back())))
                t.name.pop_back();
        } else if (first == "fail-at") {
            words >> t.failAt;
        } else if (first == "take") {
            // True only when both numbers could be read, so a half-written line leaves the sizes
            // of the capabilities in force.
            t.take = static_cast<bool>(words >> t.takeWidth >> t.takeHeight);
        } else if (t.caps.size() < kMaxCaps) {
            SCameraCap cap;
            cap.fourcc = FourccOfText(first);
            if (!(words >> cap.width >> cap.height))
                continue;
            std::string rates;
            // The rates are optional and form one word, separated by commas without spaces.
            // "30,15" gives the durations 333333 and 666666 in units of 100 ns; entries that are
            // zero, negative or not a number are skipped, which also avoids a division by zero.
            if (words >> rates) {
                std::istringstream list(rates);
                std::string rate;
                while (std::getline(list, rate, ','))
                    if (std::atoi(rate.c_str()) > 0)
                        cap.durations.push_back(10000000 / std::atoi(rate.c_str()));
            }
            t.caps.push_back(cap);
        }
    }
    return t;
}

// Bytes of one picture of an uncompressed format; 0 for a compressed one (MJPEG) or an unknown.
uint64_t PictureBytes(uint32_t fourcc, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Widened before multiplying, as the product of two 32-bit sizes can exceed 32 bits.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    switch (fourcc) {
    case CAM_FMT_YUYV:
    case CAM_FMT_UYVY:
    case CAM_FMT_RGB565:
        return pixels * 2;
    case CAM_FMT_BGR24:
        return pixels * 3;
    case CAM_FMT_YUV420:
    case CAM_FMT_YVU420:
        // The chroma planes are halved in both directions, so an odd size has no whole picture
        // size here. The 0 makes SplitSamples keep such a file as one sample.
        return (width % 2 || height % 2) ? 0 : pixels * 3 / 2;
    default:
        return 0;
    }
}

// The samples a file holds: several whole pictures of an uncompressed format back to back are
// served in turn; anything else is one sample.
std::vector<std::string> SplitSamples(std::string bytes, const SCameraFormat &format)
{
    std::vector<std::string> samples;
    const uint64_t picture = PictureBytes(format.fourcc, format.width, format.height);
    // The result has at least one element even for empty input, and the streaming threads rely on
    // that when they index and take the remainder by the size. For YUYV at 640x480 a picture is
    // 614400 bytes: a file of 1228800 bytes gives two samples, one of 1000000 bytes stays whole.
    if (picture == 0 || bytes.size() <= picture || bytes.size() % picture != 0) {
        samples.push_back(std::move(bytes));
        return samples;
    }
    for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(picture))
        samples.push_back(bytes.substr(at, static_cast<size_t>(picture)));
    return samples;
}

// A missing, empty, oversized or only partly readable file comes back as an empty string, so
// callers cannot tell these cases apart.
std::string ReadSample(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which the check for size <= 0 catches before the value is turned
    // into a size_t.
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxSampleBytes)
        return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    in.read(&bytes[0], size);
    return in ? bytes : std::string();
}

// One opened camera. SetFormat loads the samples, Start launches a thread that hands them out and
// Stop joins it. The format and the samples are used by that thread without copying, which works
// because SetFormat refuses while the thread is joinable.
class CFileCameraDevice : public ICameraDevice {
public:
    // m_table is read from m_info.path, so m_info must stay declared before m_table. The first
    // capability becomes the initial format, but its samples are not loaded: until SetFormat is
    // called, streaming hands out one empty sample.
    CFileCameraDevice(const SCameraInfo &info, std::shared_ptr<CFileCamera::State> s)
        : m_info(info), m_s(std::move(s)), m_table(ReadCaps(m_info.path))
    {
        std::lock_guard<std::mutex> g(m_s->mutex);
        ++m_s->open;
        if (!m_table.caps.empty()) {
            m_format.fourcc = m_table.caps[0].fourcc;
            m_format.width = m_table.caps[0].width;
            m_format.height = m_table.caps[0].height;
        }
    }
    ~CFileCameraDevice() override
    {
        // Must come before the lock below: Stop takes the same mutex, and the thread needs it to
        // finish.
        Stop();
        std::lock_guard<std::mutex> g(m_s->mutex);
        --m_s->open;
    }

    const SCameraInfo &Info() const override { return m_info; }
    int CapabilityCount(int *count) override
    {
        *count = static_cast<int>(m_table.caps.size());
        return 0;
    }
    int GetCapability(int index, SCameraCap *cap) override
    {
        if (index < 0 || index >= static_cast<int>(m_table.caps.size()))
            return -EINVAL;
        if (index == m_table.failAt)
            return -EIO;
        *cap = m_table.caps[static_cast<size_t>(index)];
        return 0;
    }
    int GetFormat(SCameraFormat *format) override
    {
        *format = m_format;
        return 0;
    }
    // Picks a capability in three steps: an exact match, else the first of the same fourcc, else
    // the first in the table. It therefore fails only while streaming or when the table is empty,
    // and the caller must look at taken to learn what it got.
    int SetFormat(const SCameraFormat &want, SCameraFormat *taken) override
    {
        if (m_thread.joinable())
            return -EBUSY;
        const SCameraCap *chosen = nullptr;
        for (const SCameraCap &c : m_table.caps)
            if (c.fourcc == want.fourcc && c.width == want.width && c.height == want.height) {
                chosen = &c;
                break;
            }
        for (const SCameraCap &c : m_table.caps)
            if (!chosen && c.fourcc == want.fourcc)
                chosen = &c;
        if (!chosen && !m_table.caps.empty())
            chosen = &m_table.caps[0];
        if (!chosen)
            return -EINVAL;
        SCameraFormat f;
        f.fourcc = chosen->fourcc;
        // The overriding size also goes into the file name below, so the samples come from the
        // file of the size reported, not of the size asked for.
        f.width = m_table.take ? m_table.takeWidth : chosen->width;
        f.height = m_table.take ? m_table.takeHeight : chosen->height;
        f.rate = want.rate;
        uint32_t highest = 0;
        bool listed = false;
        for (int64_t d : chosen->durations) {
            const uint32_t r = RateOfDuration(d);
            listed = listed || r == want.rate;
            highest = r > highest ? r : highest;
        }
        // A rate the capability does not list is replaced by its highest one: with 30 and 15
        // listed, asking for 25 gives 30. A capability without rates keeps whatever was asked.
        if (!chosen->durations.empty() && !listed)
            f.rate = highest;
        m_format = f;
        m_samples = SplitSamples(ReadSample(m_info.path + "/" + FourccText(f.fourcc) + "-" + std::to_string(f.width) +
                                            "x" + std::to_string(f.height)),
                                 f);
        m_nNext = 0;
        if (taken)
            *taken = f;
        // Only the shared copy needs the lock, since LastFormat may read it from another thread.
        std::lock_guard<std::mutex> g(m_s->mutex);
        m_s->last = f;
        return 0;
    }
    // A camera streams for one device at a time: m_thread shows whether this device is streaming,
    // m_s->streaming whether another one is. The lock is held while the thread is created, so the
    // thread cannot touch the counters before they are reset and Start is done.
    int Start(CameraSampleFn onSample, CameraEventFn onEvent) override
    {
        if (m_thread.joinable())
            return -EBUSY;
        std::lock_guard<std::mutex> g(m_s->mutex);
        if (!m_s->present)
            return -ENODEV;
        if (m_s->streaming)
            return -EBUSY;
        m_s->streaming = true;
        m_s->asked = m_s->handed = m_s->served = 0;
        m_bStop = false;
        if (m_s->paced)
            m_thread = std::thread(&CFileCameraDevice::StreamPaced, this, std::move(onSample));
        else
            m_thread = std::thread(&CFileCameraDevice::Stream, this, std::move(onSample), std::move(onEvent));
        return 0;
    }
    // Also needed after a loss, because the thread stays joinable and Start keeps answering -EBUSY
    // until it is joined. Call it from outside the sample and event functions, as a thread cannot
    // join itself.
    void Stop() override
    {
        if (!m_thread.joinable())
            return;
        {
            // The lock is released before the join, because the thread must take the mutex again
            // to see m_bStop and leave.
            std::lock_guard<std::mutex> g(m_s->mutex);
            m_bStop = true;
            m_s->changed.notify_all();
        }
        m_thread.join();
    }
    bool IsStreaming() const override { return m_thread.joinable(); }

private:
    // A lost camera serves nothing more: like a V4L2 node that went away, only its return is
    // still reported; the owner opens it anew.
    void Stream(CameraSampleFn onSample, CameraEventFn onEvent)
    {
        std::unique_lock<std::mutex> lk(m_s->mutex);
        bool lost = false, returned = false;
        for (;;) {
            // Each condition matches a branch below, so the thread does not spin. Once the return
            // has been reported nothing but m_bStop can wake it.
            m_s->changed.wait(lk, [&] {
                return m_bStop || (!lost && !m_s->present) || (lost && !returned && m_s->present) ||
                       (!lost && m_s->asked > m_s->handed);
            });
            if (m_bStop)
                break;
            if (!lost && !m_s->present) {
                lost = true;
                // Cleared at the loss, not at Stop, so that another device can start on the camera
                // while this thread still waits for its end.
                m_s->streaming = false;
                // Drops the requests not yet served, so WaitServed returns instead of waiting for
                // samples that will not come.
                m_s->asked = m_s->handed = m_s->served;
                m_s->changed.notify_all();
                lk.unlock();
                if (onEvent)
                    onEvent(CAMERA_EVENT_LOST);
                lk.lock();
            } else if (lost && !returned && m_s->present) {
                returned = true;
                lk.unlock();
                if (onEvent)
                    onEvent(CAMERA_EVENT_RETURNED);
                lk.lock();
            } else if (!lost) {
                ++m_s->handed;
                // The reference stays valid without the lock, as m_samples does not change while
                // the thread is joinable. The lock is released around the call so that a slow
                // consumer does not block Serve, SetPresent or Stop.
                const std::string &sample = m_samples[m_nNext];
                m_nNext = (m_nNext + 1) % m_samples.size();
                lk.unlock();
                if (onSample)
                    onSample(reinterpret_cast<const uint8_t *>(sample.data()), sample.size());
                lk.lock();
                ++m_s->served;
                m_s->changed.notify_all();
            }
        }
        // After a loss the flag and counters may already belong to another device that has started
        // since, so they are left alone.
        if (!lost) {
            m_s->streaming = false;
            m_s->asked = m_s->handed = m_s->served;
            m_s->changed.notify_all();
        }
    }

    // A folder camera: one sample each frame time of the taken rate, until Stop.
    void StreamPaced(CameraSampleFn onSample)
    {
        // Without a taken rate, the highest one listed for the taken format is used, then
        // kDefaultRate. The upper bound also keeps the frame time below from reaching zero: 30
        // gives 33333 microseconds, 120 gives 8333.
        uint32_t rate = m_format.rate;
        if (rate == 0)
            for (const SCameraCap &c : m_table.caps)
                if (c.fourcc == m_format.fourcc && c.width == m_format.width && c.height == m_format.height)
                    for (int64_t d : c.durations)
                        rate = std::max(rate, RateOfDuration(d));
        rate = rate == 0 ? kDefaultRate : std::min(rate, kMaxRate);
        const auto frame = std::chrono::microseconds(1000000 / rate);
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lk(m_s->mutex);
        while (!m_bStop) {
            ++m_s->handed;
            const std::string &sample = m_samples[m_nNext];
            m_nNext = (m_nNext + 1) % m_samples.size();
            lk.unlock();
            if (onSample)
                onSample(reinterpret_cast<const uint8_t *>(sample.data()), sample.size());
            lk.lock();
            ++m_s->served;
            // Nobody asks for samples here, so asked follows served and WaitServed finds nothing
            // outstanding between samples.
            m_s->asked = m_s->served;
            m_s->changed.notify_all();
            // Advanced from the planned time rather than from now, so the time spent in the sample
            // function does not add up to a drift.
            next += frame;
            // Late by more than a frame (a slow consumer): start the count again from now.
            if (next < std::chrono::steady_clock::now() - frame)
                next = std::chrono::steady_clock::now();
            // Stop's notification ends the wait at once instead of after the rest of the frame
            // time.
            m_s->changed.wait_until(lk, next, [&] { return m_bStop; });
        }
        m_s->streaming = false;
        m_s->changed.notify_all();
    }

    SCameraInfo m_info;
    std::shared_ptr<CFileCamera::State> m_s;
    SCapsTable m_table;
    SCameraFormat m_format;
    std::vector<std::string> m_samples{std::string()};  // at least one (empty when the file is missing)
    size_t m_nNext = 0;                                 // the sample served next (streaming thread)
    std::thread m_thread;
    bool m_bStop = false;  // guarded by the camera's mutex
};

// The work root: the parent of the program's folder.
std::string WorkRoot()
{
    // readlink writes no terminating zero, so the path is built from the returned length. Two
    // components are then cut: "/work/bin/app" becomes "/work/bin" and then "/work".
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::string();
    std::string path(self, static_cast<size_t>(n));
    for (int up = 0; up < 2; ++up) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return std::string();
        path.resize(slash);
    }
    return path;
}

// The folder cameras the settings name now, present or not; their states are made once and
// kept in the registry (its mutex held).
std::vector<std::shared_ptr<CFileCamera::State>> FolderCameras(Registry &r)
{
    std::vector<std::shared_ptr<CFileCamera::State>> found;
    const std::string root = WorkRoot();
    std::ifstream in(r.settingsSet ? r.settings : root + "/conf/cameras.txt");
    std::string line;
    while (found.size() < CAMERA_FOLDERS_MAX && std::getline(in, line)) {
        // An overlong line is skipped whole, not cut, since a cut path could name a different
        // folder.
        if (line.size() > CAMERA_FOLDER_LINE_MAX)
            continue;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        const size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos)
            continue;
        const size_t end = line.find_last_not_of(" \t\r");
        std::string folder = line.substr(begin, end - begin + 1);
        if (folder[0] != '/')
            folder = root + "/" + folder;
        // "cams/a/" and "cams/a" must give the same key, or one folder would get two states.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        std::shared_ptr<CFileCamera::State> &s = r.folders[folder];
        if (!s) {
            s = std::make_shared<CFileCamera::State>();
            s->folder = folder;
            s->paced = true;
        }
        const SCapsTable caps = ReadCaps(folder);
        // The state may already be in use by an open device, so the name and presence are
        // refreshed under its own mutex.
        std::lock_guard<std::mutex> g(s->mutex);
        s->name = !caps.name.empty() ? caps.name : folder.substr(folder.find_last_of('/') + 1);
        // A folder without a capability table is no camera (yet): left out, as a gone one.
        s->present = !caps.caps.empty();
        found.push_back(s);
    }
    return found;
}

}  // namespace

std::string CameraFolderSettingsPath()
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    return r.settingsSet ? r.settings : WorkRoot() + "/conf/cameras.txt";
}

// Takes effect at the next listing or opening, as the settings are read anew each time. An empty
// path goes back to the file under the work root.
void CameraUseFolderSettings(const std::string &path)
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.settingsSet = !path.empty();
    r.settings = path;
}

// Appends to the list without clearing it: folder cameras first, then those made as CFileCamera
// objects. Cameras that are not present are left out.
void FileCameraList(std::vector<SCameraInfo> *list)
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    std::vector<std::shared_ptr<CFileCamera::State>> all = FolderCameras(r);
    all.insert(all.end(), r.cameras.begin(), r.cameras.end());
    for (const std::shared_ptr<CFileCamera::State> &s : all) {
        std::lock_guard<std::mutex> sg(s->mutex);
        if (!s->present)
            continue;
        SCameraInfo info;
        info.name = s->name.substr(0, CAMERA_NAME_MAX);
        info.path = s->folder;
        info.file = true;
        list->push_back(info);
    }
}

std::unique_ptr<ICameraDevice> FileCameraOpen(const SCameraInfo &info, int *result)
{
    std::shared_ptr<CFileCamera::State> found;
    {
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> g(r.mutex);
        // Cameras made as objects win over a folder camera with the same path; among several
        // objects on one folder the one made last is taken.
        for (const std::shared_ptr<CFileCamera::State> &s : r.cameras)
            if (s->folder == info.path)
                found = s;
        for (const std::shared_ptr<CFileCamera::State> &s : FolderCameras(r))
            if (!found && s->folder == info.path)
                found = s;
    }
    if (!found) {
        *result = -ENOENT;
        return nullptr;
    }
    {
        // The registry's mutex is already released here; found keeps the state alive even if the
        // camera leaves the registry meanwhile.
        std::lock_guard<std::mutex> g(found->mutex);
        if (!found->present) {
            *result = -ENODEV;
            return nullptr;
        }
    }
    *result = 0;
    return std::unique_ptr<ICameraDevice>(new CFileCameraDevice(info, found));
}

CFileCamera::CFileCamera(const std::string &name, const std::string &folder)
    : m_name(name), m_state(std::make_shared<State>())
{
    m_state->name = name;
    m_state->folder = folder;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.cameras.push_back(m_state);
}

// Takes the camera out of listings and further opens. Devices already open hold their own
// reference to the state and are not stopped.
CFileCamera::~CFileCamera()
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (size_t i = 0; i < r.cameras.size(); ++i)
        if (r.cameras[i] == m_state) {
            r.cameras.erase(r.cameras.begin() + static_cast<long>(i));
            break;
        }
}

void CFileCamera::SetPresent(bool present)
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    m_state->present = present;
    m_state->changed.notify_all();
}

void CFileCamera::Serve(int count)
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    // Requests made while nothing streams are dropped rather than saved up, so a later WaitServed
    // does not wait for them.
    if (!m_state->streaming || !m_state->present || count <= 0)
        return;
    m_state->asked += count;
    m_state->changed.notify_all();
}

// True at once when nothing is outstanding, which includes requests dropped by a loss or a stop;
// Served tells how many samples really went out. False means the timeout passed first.
bool CFileCamera::WaitServed(int timeoutMs)
{
    std::unique_lock<std::mutex> lk(m_state->mutex);
    return m_state->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->served >= m_state->asked; });
}

int CFileCamera::Served()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->served;
}

int CFileCamera::OpenDevices()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->open;
}

SCameraFormat CFileCamera::LastFormat()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->last;
}

}  // namespace orxcam
