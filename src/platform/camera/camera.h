// Cameras: the layer video capture devices are reached through, in place of DirectShow's device
// enumerator and capture filters. Two kinds of device:
//   - V4L2 nodes (/dev/video*) with video capture and streaming, in node order, driven by raw
//     ioctls (no libv4l2: its format emulation would hide the camera's own formats);
//   - file cameras of our own (CFileCamera), for places without a camera: a folder with a
//     capability table and the samples of each format, served on the same kind of streaming
//     thread when the test says so, able to vanish and come back on command.
//   - folder cameras: file cameras a work root names in its settings (conf/cameras.txt), for a
//     machine without a camera; they serve their samples on their own at the rate taken, as a
//     camera does.
// The list is the V4L2 nodes, then the folder cameras, then the file cameras in the order they
// were made.
//
// Formats are V4L2 fourcc values (linux/videodev2.h numbers), sizes in pixels, rates in whole
// frames per second. A capability's frame durations are in 100-ns units (V4L2 intervals turned
// into durations; a stepwise interval range gives its two bounds, a stepwise size range its two
// bounds as two capabilities).
//
// Streaming: Start maps the buffers and starts one streaming thread that calls the sample
// function for every sample (the bytes are valid during the call only) and the event function
// when the camera is lost (ENODEV, POLLERR) and when its node shows up again (inotify on /dev).
// Stop joins the thread; no function runs once it returns. Neither may be called from the
// functions themselves.
//
// Results: 0, or a negative errno.
//
// Keep-awake: CameraKeepDisplayAwake suspends the X screen saver (XScreenSaverSuspend on a
// connection of this layer's own, kept for the process) and resets its timer; nothing without
// a display.
//
// Threads: a device is driven by one thread at a time; the list, the file cameras and the
// keep-awake may be used from any thread.
#ifndef PLATFORM_CAMERA_CAMERA_H_
#define PLATFORM_CAMERA_CAMERA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orxcam {

constexpr uint32_t Fourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

enum : uint32_t {
    CAM_FMT_YUYV = Fourcc('Y', 'U', 'Y', 'V'),
    CAM_FMT_UYVY = Fourcc('U', 'Y', 'V', 'Y'),
    CAM_FMT_YVU420 = Fourcc('Y', 'V', '1', '2'),  // Y, then V, then U
    CAM_FMT_YUV420 = Fourcc('Y', 'U', '1', '2'),  // Y, then U, then V
    CAM_FMT_BGR24 = Fourcc('B', 'G', 'R', '3'),   // B, G, R bytes, rows top-down
    CAM_FMT_RGB565 = Fourcc('R', 'G', 'B', 'P'),
    CAM_FMT_MJPEG = Fourcc('M', 'J', 'P', 'G')
};

// The four characters of a fourcc ("????" for unprintable bytes).
std::string FourccText(uint32_t fourcc);

// Longest camera name kept (the rest is cut).
enum { CAMERA_NAME_MAX = 259 };

struct SCameraInfo {
    std::string name;  // V4L2 card, or the file camera's name
    std::string path;  // /dev/videoN, or the file camera's folder
    bool file = false;
};

struct SCameraCap {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int64_t> durations;  // frame durations in 100 ns, as listed; empty: none listed
};

struct SCameraFormat {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rate = 0;  // frames per second; 0: as the device likes
};

enum ECameraEvent { CAMERA_EVENT_LOST = 1, CAMERA_EVENT_RETURNED = 2 };

typedef std::function<void(const uint8_t *data, size_t length)> CameraSampleFn;
typedef std::function<void(ECameraEvent event)> CameraEventFn;

class ICameraDevice {
public:
    virtual ~ICameraDevice() {}
    virtual const SCameraInfo &Info() const = 0;
    // Capabilities are read one by one, as the device reports them.
    virtual int CapabilityCount(int *count) = 0;
    virtual int GetCapability(int index, SCameraCap *cap) = 0;
    // The format in use now.
    virtual int GetFormat(SCameraFormat *format) = 0;
    // Asks for the format and rate (S_FMT, S_PARM); *taken is what the device answered, which
    // may differ from what was asked.
    virtual int SetFormat(const SCameraFormat &want, SCameraFormat *taken) = 0;
    virtual int Start(CameraSampleFn onSample, CameraEventFn onEvent) = 0;
    virtual void Stop() = 0;
    virtual bool IsStreaming() const = 0;
};

// V4L2 capture nodes, then the folder cameras, then the file cameras that are present. False when /dev cannot be read
// (the list is then the file cameras alone).
bool CameraList(std::vector<SCameraInfo> *list);
// Opens a camera of the list; null with *result set.
std::unique_ptr<ICameraDevice> CameraOpen(const SCameraInfo &info, int *result);

// Suspends the screen saver and resets its timer (see the head of the file).
void CameraKeepDisplayAwake();
// Times CameraKeepDisplayAwake reached a display (tests).
int CameraKeepAwakeCalls();

// ---------------------------------------------------------------- folder cameras

// The settings file naming the folder cameras: one folder a line (absolute, or from the work
// root), "#" starts a comment; at most CAMERA_FOLDERS_MAX folders, lines past
// CAMERA_FOLDER_LINE_MAX bytes are skipped. The work root is the parent of the program's folder
// (where the node boots), so the file is <work root>/conf/cameras.txt; it is read at every
// listing. Each folder is laid out as a file camera's (below); its caps.txt may name the camera
// ("name <text>", else the folder's last part). Its device serves the samples of the taken
// format at the taken rate (the highest listed, 25 when none is) on its streaming thread.
enum { CAMERA_FOLDERS_MAX = 16, CAMERA_FOLDER_LINE_MAX = 4096 };
std::string CameraFolderSettingsPath();
// Reads another settings file in place of the work root's (tests; "" goes back to the work
// root's).
void CameraUseFolderSettings(const std::string &path);

// ---------------------------------------------------------------- file cameras

// A camera served from a folder:
//   caps.txt: one capability a line, "<FOURCC> <width> <height> [rate,rate,...]" (rates in frames
//     per second, listed as durations of 10000000 / rate); "#" starts a comment; two directives:
//     "fail-at <n>" (reading capability n fails with -EIO) and "take <width> <height>" (the
//     device takes that size whatever is asked, as a driver that adjusts the request); "name"
//     names a folder camera (above). At most 64 capabilities are read.
//   <FOURCC>-<width>x<height>: the sample served in that format, as it would come from the camera
//     (a missing file gives empty samples). For an uncompressed format a file of several whole
//     pictures back to back holds that many samples, served in turn from the first (again after
//     the last, and from the first after each SetFormat).
// Asked formats: a listed fourcc and size are taken as asked, else the first listed size of the
// fourcc, else the first capability; a listed rate of the taken size as asked, else its highest.
class CFileCamera {
public:
    CFileCamera(const std::string &name, const std::string &folder);
    ~CFileCamera();  // unregisters; no device may still be open on it
    CFileCamera(const CFileCamera &) = delete;
    CFileCamera &operator=(const CFileCamera &) = delete;

    const std::string &Name() const { return m_name; }
    // Gone: left out of the list, opens fail with -ENODEV, a streaming device reports the loss
    // and serves nothing more. Back: listed again, a streaming device reports the return.
    void SetPresent(bool present);
    // Serves count more samples on the streaming device (hand-driven pacing); dropped while no
    // device streams or the camera is gone.
    void Serve(int count);
    // Waits (at most timeoutMs) until every sample asked for has been handed to the device's
    // sample function and that function has returned.
    bool WaitServed(int timeoutMs);
    // Samples handed out since the streaming device started.
    int Served();
    int OpenDevices();
    // The format the last SetFormat took.
    SCameraFormat LastFormat();

    struct State;
    std::shared_ptr<State> GetState() const { return m_state; }

private:
    std::string m_name;
    std::shared_ptr<State> m_state;
};

}  // namespace orxcam

#endif  // PLATFORM_CAMERA_CAMERA_H_
