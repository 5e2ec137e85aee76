// CSysCaller: the SDK's system helpers, which have nothing to do with the platform node: the
// camera, microphone and audio output lists as JSON, the MAC address, the top-level windows
// with optional snapshots, copying one window's picture into another, the microphone volume,
// bringing a window to the front, the font part of a text-overlay filter, folder removal and
// the program folder. Constructing it installs the crash-dump handler (platform/crashdump/).
//
// Backing: cameras from the camera layer, microphones from the ALSA capture layer, outputs from
// the PCM output layer's name-to-GUID table, windows from the X display ($DISPLAY) through
// EWMH (_NET_CLIENT_LIST, _NET_WM_PID, _NET_WM_NAME), pictures through the screen capture
// layer, fonts through fontconfig. Window handles are X window ids.
//
// Texts are UTF-8. With an SDK task set, a text that is not valid UTF-8 is read as GBK and
// converted; without one texts pass unchanged.
//
// Threads: every call runs on the caller's thread. The microphone list is written by
// GetMicList and read by the volume calls under m_micMutex; the output list is the object's own,
// filled at construction.
#ifndef QVF_SDK_KVPLAYER_SDK_SYSCALLER_WIN32_H_
#define QVF_SDK_KVPLAYER_SDK_SYSCALLER_WIN32_H_

#include "qvf/message/qvf_media_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_export.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CTTask;

class KVP_SDK_API CSysCaller {
public:
    // installCrashHandler: false leaves the process's signal handlers alone (tests).
    explicit CSysCaller(CTTask *task, bool installCrashHandler = true);
    ~CSysCaller();
    CSysCaller(const CSysCaller &) = delete;
    CSysCaller &operator=(const CSysCaller &) = delete;

    // Device lists as {"deviceList":[{"nID":..,"strName":..}]}, nID counted from 0.
    std::string GetCameraList();
    // Rebuilds the microphone list the volume calls use.
    std::string GetMicList();
    // The output list made at construction: "default" first under an empty id.
    std::string GetAudioOutputList();
    // (device id, description) of the outputs, in list order: the GUID texts of the PCM output
    // layer, the empty id for the default device.
    std::vector<std::pair<std::string, std::string>> AudioOutputDevices() const { return m_lstAudioOutputs; }

    // The first Ethernet interface's address as 12 upper-case hex digits and a zero, copied into
    // mac (at least 13 bytes) when it is not null. False, mac untouched, when there is none.
    bool GetMac(char *mac);

    // The mapped normal windows of the window manager's client list with process name and title
    // (desktop and dock windows left out), then the desktop entry "screen".
    std::vector<CWindowInfo> GetWindowsList();
    // The list as JSON; with snapshots each window's picture is saved under the work root's
    // "TmpWindowSnapshot/" (emptied first) and named in strFilename.
    std::string EnumTopWindows(bool snapshot);
    // Saves the window (0: the screen) as a 24-bit BMP "<folder><index>_<w>_<h>_.bmp"; the path,
    // or "" on failure.
    std::string SnapshotWindow(uintptr_t window, int index, const std::string &folder);
    // Draws the source window's picture into the target, scaled to the target's size.
    void CopyWndImage(uintptr_t source, uintptr_t target);
    // Maps the window and asks the window manager to activate it; nothing for 0.
    void ActiveWindowShow(uintptr_t window);
    // Desktop composition is the window manager's business here: nothing is done.
    void DisableWindowsAero(bool disable);

    // Volume 0..100 of the capture control of the microphone nID's card (nID from the last list;
    // past it: the default card); 0 / false when the control cannot be reached.
    int GetMicVolume(int nID);
    bool SetMicVolume(int nID, int volume);

    // The drawtext filter description of an overlay description with its font found ("" stays "").
    std::string GetOsdFilter(const std::string &osd);

    // Removes the folder and everything in it, never following a link.
    static void RemoveFolder(const std::string &folder);
    // The folder of the running program with a trailing '/'.
    static std::string GetProgramDir();
    // The text after the last '/' or '\' of path[0, length].
    static const char *GetNoPathFileName(const char *path, unsigned length);

private:
    struct MicEntry {
        int nID;
        std::string name;
        std::string device;  // the capture layer's device name
    };

    std::string ConvertText(const std::string &text) const;
    std::string MicDevice(int nID);
    std::string DeviceListJson(const std::vector<std::string> &names) const;

    CTTask *m_pTask;
    std::vector<std::pair<std::string, std::string>> m_lstAudioOutputs;

    std::mutex m_micMutex;
    std::vector<MicEntry> m_listMicDevices;  // guarded by m_micMutex
};

#endif  // QVF_SDK_KVPLAYER_SDK_SYSCALLER_WIN32_H_
