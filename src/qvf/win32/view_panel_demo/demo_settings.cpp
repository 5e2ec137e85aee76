/*
 * Keeps the demo's settings in an ini file and turns them into the values a capture and its text
 * overlay need. One table gives each known key two texts, a default for reading and a value for a
 * new file; reads go through FindKey and Expand to the profile functions, and WriteDefaultSettings
 * walks the same table. No value is cached, so each read asks the profile functions again and sees
 * what was last written. The free functions at the end split list and address text, gather the
 * capture settings and build the overlay's option string.
 */
#include "qvf/win32/view_panel_demo/demo_settings.h"

#include "platform/profile/profile.h"
#include "qvf/lib/overlay/osd_filter.h"

#include <cctype>
#include <cstdio>
#include <sys/stat.h>

namespace demo {

const char *const kDefaultServer = "127.0.0.1";
const char *const kDefaultPassword = "90902424";

namespace {

const char kFileName[] = "view_panel_demo.ini";

// A key: its default when missing, and whether and what the new file holds.
struct Key {
    // Section and key are compared without regard to case, by SameText.
    const char *section;
    const char *key;
    // The two texts may differ for one key: "Publish" "Height" reads as 640 when its line is
    // absent, yet a new file holds 480. Changing one does not change the other.
    const char *missing;  // text of the default ("" for none); "@server" stands for kDefaultServer
    const char *creation; // nullptr: not written at creation
};

// The table in creation order ("Capturer" "SessionID", "Saved Urls" "Count" and "Encrypt"
// "DeviceID" are written by WriteDefaultSettings around it, as their values are drawn).
const Key kKeys[] = {
    {"Exe", "AutoStart", "0", nullptr},
    {"Player", "Layout", "4", "4"},
    {"Player", "ip_port", "@server:9012", "@server:9012"},
    {"Player", "TranscodingScale", "0", "0"},
    {"Player", "TranscodingOption", "0", nullptr},
    {"Capturer", "SessionID", "1236", nullptr},
    {"Saved Urls", "Count", "0", nullptr},
    {"Capturer", "CaptureType", "tcp", "tcp"},
    {"Capturer", "EnableQos", "1", "1"},
    {"Capturer", "EnableDualStream", "0", nullptr},
    {"Capturer", "CaptureFromFile", "0", nullptr},
    {"Capturer", "EnableFaceDetection", "0", "0"},
    {"Capturer", "CameraID", "0", "0"},
    {"Capturer", "MicID", "0", "0"},
    {"Capturer", "Width", "1280", "1280"},
    {"Capturer", "Height", "720", "720"},
    {"Capturer", "FPS", "15", "15"},
    {"Capturer", "EnableFR", "0", nullptr},
    {"Capturer", "AudioType", "OPUS", "OPUS"},
    {"Capturer", "AudioSample", "16000", "16000"},
    {"Capturer", "AudioChannel", "1", "1"},
    {"Capturer", "AudioRate", "32000", "32000"},
    {"Capturer", "AudioFec", "0", "0"},
    {"Capturer", "OSDFontSize", "30", nullptr},
    {"Capturer", "OSDText", "Test", nullptr},
    {"Capturer", "EnableDualChain", "0", nullptr},
    {"Publish", "Enable", "1", "1"},
    {"Publish", "ServerIP", "@server", "@server"},
    {"Publish", "ServerPort", "9012", "9012"},
    {"Publish", "NatServerIP", "@server", "@server"},
    {"Publish", "NatServerPort", "19010", "19010"},
    {"Publish", "Width", "640", "640"},
    {"Publish", "Height", "640", "480"},
    {"Publish", "Bitrate", "1024", "1024"},
    {"Publish", "FPS", "25", "25"},
    {"Record", "Enable", "1", "0"},
    {"Record", "Width", "640", "640"},
    {"Record", "Height", "640", "480"},
    {"Record", "Bitrate", "1024", "1024"},
    {"Record", "Path", "@records", ""},
    {"Encrypt", "FilePath", "", nullptr},
    // Never the password itself: empty stands for the default.
    {"Encrypt", "Password", "", ""},
    {"Encrypt", "KdcServerIP", "", "@server"},
    {"Encrypt", "KdcServerPort", "9001", "9001"},
    {"Encrypt", "DcmServerIP", "", "@server"},
    {"Encrypt", "DcmServerPort", "3000", "3000"},
    {"Encrypt", "DeviceType", "2", "2"},
    {"Encrypt", "NetworkMode", "1", "1"},
    {"Encrypt", "CallType", "1", "1"},
    {"Encrypt", "IsCaller", "1", "1"},
    {"Encrypt", "DeviceID", "", nullptr},
    {"Debug", "SessionID", "-1", nullptr},
};

// Compares byte by byte after lowering both copies. The casts to unsigned char are needed because
// tolower is undefined for a negative char, which a byte above 127 can be.
bool SameText(const std::string &a, const char *b)
{
    std::string x = a, y = b;
    for (char &c : x)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : y)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x == y;
}

// The result points into the static table and stays valid; null means an unknown key, for which
// the readers fall back to "" or 0.
const Key *FindKey(const std::string &section, const std::string &key)
{
    for (const Key &k : kKeys)
        if (SameText(section, k.section) && SameText(key, k.key))
            return &k;
    return nullptr;
}

// Resolves the table's markers; values read from the file do not pass through here. The value must
// not be null, so callers test creation first.
std::string Expand(const char *value, const std::string &folder)
{
    std::string v = value;
    // Only the first 7 characters are compared, so a suffix survives: "@server:9012" becomes the
    // default server followed by ":9012". "@records" must match as a whole.
    if (v.compare(0, 7, "@server") == 0)
        return kDefaultServer + v.substr(7);
    if (v == "@records")
        return folder + "/records.dat";
    return v;
}

} // namespace

// The folder comes without a trailing slash, as one is added here; m_folder is kept for expanding
// "@records" later.
CIniFile::CIniFile(const std::string &folder) : m_folder(folder), m_path(folder + "/" + kFileName) {}

// False means that stat failed for whatever reason, not only that the file is absent.
bool CIniFile::exists() const
{
    struct stat st;
    return ::stat(m_path.c_str(), &st) == 0;
}

std::string CIniFile::ReadString(const std::string &section, const std::string &key) const
{
    const Key *k = FindKey(section, key);
    return profile::GetString(m_path, section, key, k ? Expand(k->missing, m_folder) : std::string());
}

int CIniFile::ReadInt(const std::string &section, const std::string &key) const
{
    const Key *k = FindKey(section, key);
    // The default is converted without Expand, so this reader suits keys whose default is a plain
    // number.
    return profile::GetInt(m_path, section, key, k ? profile::ToInt(k->missing) : 0);
}

bool CIniFile::Write(const std::string &section, const std::string &key, const std::string &value) const
{
    return profile::WriteString(m_path, section, key, value);
}

bool CIniFile::Write(const std::string &section, const std::string &key, int value) const
{
    return Write(section, key, std::to_string(value));
}

bool CIniFile::DeleteSection(const std::string &section) const { return profile::DeleteSection(m_path, section); }

// The random callable must not be empty, as calling an empty std::function throws. It is called
// twice, with 10000 for the session id and 100000 for the device id.
void CIniFile::WriteDefaultSettings(const std::function<int(int)> &random) const
{
    for (const Key &k : kKeys)
        if (k.creation && SameText(k.section, "Player"))
            Write(k.section, k.key, Expand(k.creation, m_folder));
    Write("Capturer", "SessionID", random(10000));
    Write("Saved Urls", "Count", 0);
    // Keys with a null creation text are skipped, which keeps the session id drawn above from
    // being overwritten by the table's "1236".
    for (const char *section : {"Capturer", "Publish", "Record", "Encrypt"})
        for (const Key &k : kKeys)
            if (k.creation && SameText(k.section, section))
                Write(k.section, k.key, Expand(k.creation, m_folder));
    Write("Encrypt", "DeviceID", "Dev#" + std::to_string(random(100000)));
}

// A zero or negative count gives an empty list. Empty entries are dropped and the rest move up: a
// count of 3 with Url[1] empty returns two URLs, which the next SaveUrls numbers 0 and 1.
std::vector<std::string> CIniFile::LoadUrls() const
{
    std::vector<std::string> urls;
    const int count = ReadInt("Saved Urls", "Count");
    // A count from the file bounds nothing by itself: the list stops at a sane size.
    for (int i = 0; i < count && i < 1000; ++i) {
        // The numbered keys are not in the table, so the profile is asked directly with its own
        // default.
        const std::string url = profile::GetString(m_path, "Saved Urls", "Url[" + std::to_string(i) + "]", "");
        if (!url.empty())
            urls.push_back(url);
    }
    return urls;
}

void CIniFile::SaveUrls(const std::string &listText) const
{
    const std::vector<std::string> lines = SplitUrlList(listText);
    // The whole section goes first; otherwise saving two URLs over five would leave Url[2] to
    // Url[4] behind.
    DeleteSection("Saved Urls");
    Write("Saved Urls", "Count", static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
        Write("Saved Urls", "Url[" + std::to_string(i) + "]", lines[i]);
}

// An empty entry and an absent one both give the default, so an empty password cannot be expressed
// in the file.
std::string CIniFile::Password() const
{
    const std::string value = ReadString("Encrypt", "Password");
    return value.empty() ? kDefaultPassword : value;
}

// Accepts both line endings and skips blank lines: "a\r\n\r\nb" gives "a" and "b". Spaces are
// kept, so a line holding one space counts as an entry.
std::vector<std::string> SplitUrlList(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            continue;
        }
        line += c;
    }
    // The last line may come without a newline and would be lost without this step.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void ParseIpPort(const std::string &text, std::string &host, int &port)
{
    std::vector<std::string> pieces;
    std::string piece;
    // The added colon flushes the last piece inside the loop. Empty pieces are dropped, so
    // "host:9012" and "host::9012" both give two.
    for (char c : text + ":") {
        if (c == ':') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The outputs are cleared before the check, so text without exactly two pieces, such as "host"
    // alone, leaves an empty host and port 0, never old values.
    host.clear();
    port = 0;
    if (pieces.size() != 2)
        return;
    host = pieces[0];
    port = profile::ToInt(pieces[1]);
}

CaptureSettings ReadCaptureSettings(const CIniFile &ini)
{
    CaptureSettings s;
    s.cameraId = ini.ReadInt("Capturer", "CameraID");
    s.micId = ini.ReadInt("Capturer", "MicID");
    s.width = ini.ReadInt("Capturer", "Width");
    s.height = ini.ReadInt("Capturer", "Height");
    s.fps = ini.ReadInt("Capturer", "FPS");
    s.audioType = ini.ReadString("Capturer", "AudioType");
    s.audioSample = ini.ReadInt("Capturer", "AudioSample");
    s.audioChannel = ini.ReadInt("Capturer", "AudioChannel");
    s.audioRate = ini.ReadInt("Capturer", "AudioRate");
    s.audioFec = ini.ReadInt("Capturer", "AudioFec");
    s.publishIp = ini.ReadString("Publish", "ServerIP");
    s.publishPort = ini.ReadInt("Publish", "ServerPort");
    s.natIp = ini.ReadString("Publish", "NatServerIP");
    s.natPort = ini.ReadInt("Publish", "NatServerPort");
    s.publishWidth = ini.ReadInt("Publish", "Width");
    s.publishHeight = ini.ReadInt("Publish", "Height");
    s.publishFps = ini.ReadInt("Publish", "FPS");
    s.publishBitrate = ini.ReadInt("Publish", "Bitrate");
    s.recordPath = ini.ReadString("Record", "Path");
    s.recordWidth = ini.ReadInt("Record", "Width");
    s.recordHeight = ini.ReadInt("Record", "Height");
    s.recordBitrate = ini.ReadInt("Record", "Bitrate");
    s.qos = ini.ReadInt("Capturer", "EnableQos") != 0;
    s.faceDetection = ini.ReadInt("Capturer", "EnableFaceDetection") != 0;
    // Flags are only added. With no keys in the file both publish and record are set, since each
    // defaults to 1; a newly created file sets publish alone, as it holds 0 for record.
    if (ini.ReadInt("Publish", "Enable") != 0)
        s.flags |= kFlagPublish;
    if (ini.ReadInt("Record", "Enable") != 0)
        s.flags |= kFlagRecord;
    // At most one transport flag is set; "tcp", like an unrecognised word, sets none.
    const std::string type = ini.ReadString("Capturer", "CaptureType");
    if (SameText(type, "udp"))
        s.flags |= kFlagUdp;
    else if (SameText(type, "lan"))
        s.flags |= kFlagLan;
    else if (SameText(type, "bbr"))
        s.flags |= kFlagBbr;
    if (ini.ReadInt("Capturer", "EnableFR") != 0)
        s.flags |= kFlagFaceRecognition;
    if (ini.ReadInt("Capturer", "EnableDualStream") != 0)
        s.flags |= kFlagDualStream;
    if (ini.ReadInt("Capturer", "CaptureFromFile") != 0)
        s.flags |= kFlagFromFile;
    return s;
}

// Escapes for three nested parsers, innermost first. The order matters: each pass must also
// protect the backslashes added by the one before, so the passes cannot be merged or swapped.
std::string EscapeOsdText(const std::string &text)
{
    // drawtext's expansion.
    std::string expand;
    // "50%" becomes "50\%" here, and the next pass doubles that backslash to give "50\\%".
    for (char c : text) {
        if (c == '\\' || c == '%')
            expand += '\\';
        expand += c;
    }
    // The option list.
    std::string option;
    // A colon would end the option, so "12:30" becomes "12\:30". A backslash in the original text
    // is four by the end of this pass.
    for (char c : expand) {
        if (c == '\\' || c == '\'' || c == ':')
            option += '\\';
        option += c;
    }
    // Inside the graph's quotes only a quote is special: close, escape it, reopen.
    std::string quoted;
    // Line breaks turn into spaces, which keeps the overlay on one line.
    for (char c : option) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '\n' || c == '\r')
            quoted += ' ';
        else
            quoted += c;
    }
    return quoted;
}

std::string OsdOptions(const CIniFile &ini)
{
    std::string font = QVF_OVERLAY::FindFontFile("DroidSans.ttf");
    // The bare file name needs no escaping, while a found path may hold characters special to the
    // filter.
    font = font.empty() ? std::string("DroidSans.ttf") : QVF_OVERLAY::EscapeFilterValue(font);
    const int size = profile::ToInt(ini.ReadString("Capturer", "OSDFontSize"));
    // The localtime expansion is appended after escaping, so its percent sign stays active while
    // one in the user's text is shown literally. The quotes around the text are the ones
    // EscapeOsdText closes and reopens, so the two must change together.
    return "fontfile=" + font + ":fontcolor=green:fontsize=" + std::to_string(size) + ":text='" +
           EscapeOsdText(ini.ReadString("Capturer", "OSDText")) + " %{ localtime }':x=10:y=10";
}

} // namespace demo
