// The demo's settings file "view_panel_demo.ini" beside the program: every key with the value a
// missing key reads as and the value written when the file is created (the two differ in places
// and both stand), the URL list kept under "Saved Urls", the capture parameters with their flags
// word, and the OSD option list. Keys are read at the moment of use, so edits take effect
// without a restart. The file goes through the private-profile layer (platform/profile).
//
// The device password is never written: the file keeps "Encrypt" "Password" empty, and an empty
// or missing value stands for the built-in default.
//
// Plain values and functions; GUI thread (one writer per file).
#ifndef QVF_WIN32_VIEW_PANEL_DEMO_DEMO_SETTINGS_H_
#define QVF_WIN32_VIEW_PANEL_DEMO_DEMO_SETTINGS_H_

#include <functional>
#include <string>
#include <vector>

namespace demo {

// The test network's server host, for the addresses of a new file and of missing keys.
extern const char *const kDefaultServer;
// What an empty or missing "Encrypt" "Password" stands for.
extern const char *const kDefaultPassword;

class CIniFile {
public:
    // "<folder>/view_panel_demo.ini".
    explicit CIniFile(const std::string &folder);
    const std::string &path() const { return m_path; }
    const std::string &folder() const { return m_folder; }
    bool exists() const;

    // The value, else the key's default (an unknown key: "" or 0).
    std::string ReadString(const std::string &section, const std::string &key) const;
    int ReadInt(const std::string &section, const std::string &key) const;
    bool Write(const std::string &section, const std::string &key, const std::string &value) const;
    bool Write(const std::string &section, const std::string &key, int value) const;
    bool DeleteSection(const std::string &section) const;

    // The creation column, in its order; random(n) gives 0 .. n - 1.
    void WriteDefaultSettings(const std::function<int(int)> &random) const;
    // The saved URLs, empty values skipped.
    std::vector<std::string> LoadUrls() const;
    // The list text's lines (CR dropped, empty lines dropped) as "Count" and "Url[i]".
    void SaveUrls(const std::string &listText) const;
    // The device password for use (never for writing back).
    std::string Password() const;

private:
    std::string m_folder;
    std::string m_path;
};

// The URL list text cut into its lines: CR removed, split at LF, empty lines dropped.
std::vector<std::string> SplitUrlList(const std::string &text);
// "host:port" into its two pieces (split at ':' with empty pieces dropped; exactly two or
// nothing: empty host and port 0).
void ParseIpPort(const std::string &text, std::string &host, int &port);

enum CaptureFlag {
    kFlagPublish = 0x1,
    kFlagRecord = 0x2,
    kFlagUdp = 0x40,
    kFlagLan = 0x80,
    kFlagBbr = 0x100,
    kFlagFaceRecognition = 0x1000,
    kFlagDualStream = 0x2000,
    kFlagFromFile = 0x10000,
};

struct CaptureSettings {
    int cameraId = 0, micId = 0, width = 0, height = 0, fps = 0;
    std::string audioType;
    int audioSample = 0, audioChannel = 0, audioRate = 0, audioFec = 0;
    std::string publishIp;
    int publishPort = 0;
    std::string natIp;
    int natPort = 0;
    int publishWidth = 0, publishHeight = 0, publishFps = 0, publishBitrate = 0;
    std::string recordPath;
    int recordWidth = 0, recordHeight = 0, recordBitrate = 0;
    bool qos = false, faceDetection = false;
    int flags = 0;
};
CaptureSettings ReadCaptureSettings(const CIniFile &ini);

// The capture's OSD option list: the font file found for "DroidSans.ttf" (else that name), green,
// the "OSDFontSize", and "OSDText" followed by the local time, at (10, 10). The text is escaped
// for the three levels that read it (the filter graph's quotes, the option list, drawtext's own
// expansion), so whatever the file holds is shown as text.
std::string OsdOptions(const CIniFile &ini);
// The text escaped for the inside of a quoted drawtext text value.
std::string EscapeOsdText(const std::string &text);

} // namespace demo

#endif // QVF_WIN32_VIEW_PANEL_DEMO_DEMO_SETTINGS_H_
